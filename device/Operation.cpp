/*
 * Holds what the operation tables share whatever their protocol: lookup by name, the wording of
 * commands and misuse, the small builders of a Change, and the two exchanges of an outlet cycle. A
 * Command points at an Operation in a table and asks it what its words would change, with no
 * checking yet. Checks belong to preparing the plan, where a BadArguments Failure stops the
 * command before a frame is sent.
 */
#include "Operation.h"

#include "Keys.h"
#include "Protocol.h"
#include "Values.h"

namespace device {

// Gives a pointer into this table's own list, valid only as long as the table is. Names must match
// exactly, case included; null means no such operation.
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
    // value() gives an empty string past the end, and toInt() turns that, like "x", into 0, so
    // callers need no length check.
    return args.value(i).toInt();
}

int OffTime::Seconds(const QString& text, const QString& what)
{
    return Number(text, what, kMinSeconds, kMaxSeconds);
}

Plan OffTime::Cycle(Exchange off, Exchange on, int seconds, int unit, int outlet, const QString& what, bool acknowledged)
{
    // 0 becomes 5 s; anything else is checked here too, as a number may arrive without having
    // passed Seconds(): 301 throws.
    if (seconds == 0) {
        seconds = kDefaultSeconds;
    } else if (seconds < kMinSeconds || seconds > kMaxSeconds) {
        throw BadArguments(QStringLiteral("off-time %1 s is out of range (%2..%3)").arg(seconds).arg(kMinSeconds).arg(kMaxSeconds));
    }
    // The pause sits on the second exchange because a run waits before it submits: 5 s off is
    // pauseMs 5000 ahead of the on request.
    on.pauseMs = seconds * 1000;
    Plan plan{{std::move(off), std::move(on)}, {}, {}, {}};
    plan.finish = [=](const ResultSink& results) {
        QJsonObject o{{acknowledged ? key::kAcknowledged : key::kSent, true}, {key::kOutlet, outlet}, {key::kOffSeconds, seconds}};
        if (unit > 0) {
            o.insert(key::kUnit, unit);
        }
        results({o, QStringLiteral("%1 cycled (%2 s off): %3")
                        .arg(what).arg(seconds).arg(acknowledged ? QStringLiteral("acknowledged") : QStringLiteral("sent"))});
    };
    return plan;
}

Command CycleCommand(Protocol protocol, int unit, int outlet, int offSeconds)
{
    Command c;
    const bool korvel = protocol == Protocol::Korvel;
    // The word order differs by protocol: unit 2, outlet 5 is "2 cycle 5" for korvel and "5 cycle"
    // for power.
    c.operation = (korvel ? KorvelOperations() : PowerOperations()).Find(QStringLiteral("outlet"));
    c.args = korvel ? QStringList{QString::number(unit), QStringLiteral("cycle"), QString::number(outlet)}
                    : QStringList{QString::number(outlet), QStringLiteral("cycle")};
    c.options.offSeconds = offSeconds;
    return c;
}

void RefuseNoWait(const Options& options, const QString& operation)
{
    if (options.noWait) {
        throw BadArguments(
            QStringLiteral("--no-wait goes with commands that only switch or store, not with %1").arg(operation));
    }
}

}  // namespace device
