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

Failure Misused(const Operation& operation, const QString& what)
{
    return BadArguments(QStringLiteral("%1; usage: %2").arg(what, operation.usage.join(QStringLiteral(" | "))));
}

void RefuseNoWait(const Options& options, const QString& operation)
{
    if (options.noWait) {
        throw BadArguments(
            QStringLiteral("--no-wait goes with commands that only switch or store, not with %1").arg(operation));
    }
}

}  // namespace device
