// seqctl serve token add|list|remove: the named tokens a venue server takes.
#pragma once

#include <QString>
#include <QStringList>

namespace serve {

// The arguments after "token"; returns the exit code (0 done, 2 bad
// arguments, a bad, taken or unknown name, or a tokens file refused).
int RunTokenCommand(const QStringList& arguments);

QString TokenHelpText();

}  // namespace serve
