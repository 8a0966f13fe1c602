/*
 * Walks the arguments once from left to right and sorts them into an Invocation. The first
 * argument that is not an option must name the protocol, and the later ones are kept in order as
 * the command's words, unchecked here. A bad option or value ends the parse with an exception, so
 * a caller gets a whole Invocation or none.
 */
#include "Invocation.h"

#include "Failure.h"
#include "Operation.h"
#include "OperationRun.h"
#include "Values.h"

using device::BadArguments;
using device::Number;

namespace seqctl {

namespace {

// Upper limit of --count. The lower limit is 1, which leaves 0 in Invocation::count to mean that
// no number was given.
constexpr int kMaxCount = 1000000;

}  // namespace

Invocation ParseInvocation(const QStringList& arguments)
{
    Invocation inv;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // -h is the one option with a single dash; a word such as -5 goes on as the protocol or a
        // command word.
        if (!a.startsWith(QLatin1String("--")) && a != QLatin1String("-h")) {
            if (!inv.protocol) {
                inv.protocol = device::ParseProtocol(a);
                if (!inv.protocol) {
                    throw BadArguments(QStringLiteral("unknown protocol \"%1\" (korvel or power)").arg(a));
                }
            } else {
                inv.words << a;
            }
            continue;
        }
        // The split is at the first '=', so --port=a=b gives the name --port and the value a=b.
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? a : a.left(eq);
        bool valueUsed = false;
        // The option's value: after '=' or the next argument.
        const auto value = [&]() -> QString {
            valueUsed = true;
            if (eq >= 0) {
                return a.mid(eq + 1);
            }
            if (i + 1 >= arguments.size()) {
                throw BadArguments(QStringLiteral("%1 needs a value").arg(name));
            }
            // Moving i on keeps the outer loop from reading the value as an argument of its own.
            return arguments.at(++i);
        };
        if (name == QLatin1String("--port")) {
            inv.port = value();
            if (inv.port.isEmpty()) {
                throw BadArguments(QStringLiteral("--port needs a name"));
            }
        } else if (name == QLatin1String("--timeout")) {
            inv.timeoutMs = device::Timing::TimeoutMs(value());
        } else if (name == QLatin1String("--retries")) {
            inv.retries = device::Timing::Retries(value());
        } else if (name == QLatin1String("--count")) {
            inv.count = Number(value(), name, 1, kMaxCount);
            inv.countGiven = true;
        } else if (name == QLatin1String("--off-seconds")) {
            inv.offSeconds = device::OffTime::Seconds(value());
        } else if (name == QLatin1String("--json")) {
            inv.json = true;
        } else if (name == QLatin1String("--no-wait")) {
            inv.noWait = true;
        } else if (name == QLatin1String("--verbose")) {
            inv.verbose = true;
        } else if (name == QLatin1String("--verify")) {
            inv.verify = true;
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            inv.help = true;
        } else if (name == QLatin1String("--version")) {
            inv.version = true;
        } else if (name == QLatin1String("--list-commands")) {
            inv.listCommands = true;
        } else {
            throw BadArguments(QStringLiteral("unknown option %1").arg(name));
        }
        // A flag does not call value(), so --json=1 is caught here after the flag was set; the
        // throw discards inv.
        if (eq >= 0 && !valueUsed) {
            throw BadArguments(QStringLiteral("%1 takes no value").arg(name));
        }
    }
    return inv;
}

}  // namespace seqctl
