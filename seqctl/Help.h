// The --help text, made from the command tables so it lists every command.
#pragma once

#include <QString>

#include <optional>

#include "Protocol.h"

namespace seqctl {

// Every protocol's commands when no protocol is given, else that protocol's.
QString HelpText(std::optional<device::Protocol> protocol);

// One line a command form, tab-separated: protocol, command, form, summary
// ("korvel\tstatus\tstatus UNIT\tread a unit's state..."). Not in --help: the
// bash completion and the manual page are made from it.
QString CommandList();

}  // namespace seqctl
