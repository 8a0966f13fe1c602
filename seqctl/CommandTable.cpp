/*
 * Makes the refusals that commands share: Misused returns its Failure for the caller to throw,
 * while RefuseNoWait throws by itself when --no-wait is set.
 */
#include "CommandTable.h"

namespace seqctl {

Failure Misused(const Command& command, const QString& what)
{
    return BadInput(QStringLiteral("%1; usage: %2").arg(what, command.usage.join(QStringLiteral(" | "))));
}

void RefuseNoWait(const Invocation& inv, const QString& command)
{
    if (inv.noWait) {
        throw BadInput(QStringLiteral("--no-wait goes with commands that only switch or store, not with %1").arg(command));
    }
}

}  // namespace seqctl
