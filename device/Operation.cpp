#include "Operation.h"

namespace device {

const Operation* OperationTable::Find(const QString& name) const
{
    for (const Operation& o : operations) {
        if (o.name == name) {
            return &o;
        }
    }
    return nullptr;
}

Change Command::Changes() const
{
    if (operation == nullptr || !operation->changes) {
        return Writing(0);
    }
    return operation->changes(args);
}

QString Command::Text() const
{
    return (QStringList{operation != nullptr ? operation->name : QString()} + args).join(QLatin1Char(' '));
}

Failure Misused(const Operation& operation, const QString& what)
{
    return BadArguments(QStringLiteral("%1; usage: %2").arg(what, operation.usage.join(QStringLiteral(" | "))));
}

QString NameOf(Effect effect)
{
    switch (effect) {
    case Effect::Reads: break;
    case Effect::Switches: return QStringLiteral("switch");
    case Effect::Writes: return QStringLiteral("write");
    }
    return QStringLiteral("read");
}

Change NoChange(const QStringList&)
{
    return {};
}

Change Switching(const QString& action, int unit, int outlet)
{
    return Change{Effect::Switches, action, unit, outlet, 0};
}

Change Writing(int unit)
{
    return Change{Effect::Writes, QStringLiteral("written"), unit, 0, 0};
}

int NumberAt(const QStringList& args, int i)
{
    return args.value(i).toInt();
}

void RefuseNoWait(const Options& options, const QString& operation)
{
    if (options.noWait) {
        throw BadArguments(
            QStringLiteral("--no-wait goes with commands that only switch or store, not with %1").arg(operation));
    }
}

}  // namespace device
