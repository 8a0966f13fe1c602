// Who a request comes from: a named token's name and its role. A metrics
// token reads GET /metrics and nothing else (a scraper's); a viewer sees
// everything and changes nothing; an operator also switches; an admin also
// writes configurations and holds the schedule.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "Operation.h"

namespace serve {

enum class Role { Metrics = -1, Viewer = 0, Operator = 1, Admin = 2 };

struct Identity {
    QString name;  // the token's name: "admin" for the server's own token file
    Role role = Role::Viewer;
};

// "metrics", "viewer", "operator", "admin"
QString NameOf(Role role);
std::optional<Role> ParseRole(const QString& text);
// "a viewer", "an operator", ... as refusals say who someone is.
QString WithArticle(Role role);

// The least role that may run what has this effect: reading is a viewer's,
// switching an operator's, writing a unit's settings an admin's.
Role LeastRoleFor(device::Effect effect);

// What a role may have done, as GET /api/venue's "me" tells the page: the
// effects' names ("read", "switch", "write") its role reaches; holding the
// schedule goes with "write". A metrics token: none.
QStringList EffectsOf(Role role);

}  // namespace serve
