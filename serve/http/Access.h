// How a request's path is matched against a route's pattern, and how a
// route's refusal is worded. The routes themselves, each with its least role,
// are the server's one table (Server::Routes).
#pragma once

#include <QHttpServerRequest>
#include <QString>
#include <QStringList>

#include "Roles.h"

namespace serve {

// pattern: segments, "*" one, "**" the rest (none too); parts: the path's
// segments ("api", "racks", "amps", "run"). "**" never takes an /api/ path:
// those are the API's, and one it does not know is "no such route".
bool PathMatches(const char* pattern, const QStringList& parts);

// Why who may not make this request ("POST /api/venue/on needs the operator
// role; vera is a viewer"); empty when their role reaches least.
QString Refusal(QHttpServerRequest::Method method, const QStringList& parts, Role least, const Identity& who);

}  // namespace serve
