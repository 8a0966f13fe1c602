// seqctl serve: a venue's racks from a browser and from a control system,
// until SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <QStringList>

namespace serve {

// The arguments after "serve"; returns the exit code (2: bad arguments or
// venue file, nothing opened; 3: the address cannot be listened on).
int Run(const QStringList& arguments);

QString HelpText();

// Where the event log and the current history are kept without --data.
QString DefaultDataDir();

// The page's English word for an outlet without a name ("Outlet %1"), as the
// NUT server gives it to NUT's ASCII clients.
QString NutOutletWord();

}  // namespace serve
