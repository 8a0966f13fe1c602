// The --help text, made from the command tables so it lists every command.
#pragma once

#include <QString>

namespace seqctl {

// Every protocol's commands when protocol is empty, else that protocol's.
QString HelpText(const QString& protocol);

}  // namespace seqctl
