// The --help text, made from the command tables so it lists every command.
#pragma once

#include <QString>

namespace seqctl {

// Every protocol's commands when protocol is empty, else that protocol's.
QString HelpText(const QString& protocol);

// One line a command form, tab-separated: protocol, command, form, summary
// ("korvel\tstatus\tstatus UNIT\tread a unit's state..."). Not in --help: the
// bash completion and the manual page are made from it.
QString CommandList();

}  // namespace seqctl
