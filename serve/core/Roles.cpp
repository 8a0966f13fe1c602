/*
 * Maps roles to their words and to the effects they may have, resting on the order of the Role
 * values: a role reaches an effect when it is no lower than the least role for it.
 */
#include "Roles.h"

namespace serve {

QString NameOf(Role role)
{
    switch (role) {
    case Role::Metrics: return QStringLiteral("metrics");
    case Role::Viewer: return QStringLiteral("viewer");
    case Role::Operator: return QStringLiteral("operator");
    case Role::Admin: return QStringLiteral("admin");
    }
    return {};
}

std::optional<Role> ParseRole(const QString& text)
{
    // The match is exact, so "Admin" gives nullopt. A new role must be added to this list too, or
    // its name will not parse.
    for (const Role role : {Role::Metrics, Role::Viewer, Role::Operator, Role::Admin}) {
        if (text == NameOf(role)) {
            return role;
        }
    }
    return std::nullopt;
}

QString WithArticle(Role role)
{
    switch (role) {
    case Role::Metrics: return QStringLiteral("a metrics scraper");
    case Role::Viewer: return QStringLiteral("a viewer");
    case Role::Operator: return QStringLiteral("an operator");
    case Role::Admin: break;
    }
    return QStringLiteral("an admin");
}

Role LeastRoleFor(device::Effect effect)
{
    switch (effect) {
    case device::Effect::Reads: break;
    case device::Effect::Switches: return Role::Operator;
    case device::Effect::Writes: return Role::Admin;
    }
    return Role::Viewer;
}

QStringList EffectsOf(Role role)
{
    QStringList effects;
    for (const device::Effect e : {device::Effect::Reads, device::Effect::Switches, device::Effect::Writes}) {
        // Operator (1) reaches Viewer (0) and Operator but not Admin (2), so it gets reading and
        // switching; Metrics (-1) is below them all and gets an empty list.
        if (role >= LeastRoleFor(e)) {
            effects << device::NameOf(e);
        }
    }
    return effects;
}

}  // namespace serve
