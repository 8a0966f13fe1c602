// The least role each route asks for, in one table: the metrics are a
// scraper's (and anyone's above it), reading anything else is a viewer's,
// switching an operator's, writing a configuration or holding the schedule
// an admin's. A change the table does not name asks for an admin: a route
// added without its line here is shut, not open.
#pragma once

#include <QHttpServerRequest>
#include <QString>
#include <QStringList>

#include "Roles.h"

namespace serve {

// parts: the path's segments ("api", "racks", "amps", "run").
Role LeastRole(QHttpServerRequest::Method method, const QStringList& parts);

// Why who may not make this request ("POST /api/venue/on needs the operator
// role; vera is a viewer"); empty when the role reaches.
QString Refusal(QHttpServerRequest::Method method, const QStringList& parts, const Identity& who);

}  // namespace serve
