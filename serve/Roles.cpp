/*
 * Converts roles to and from their names and lists what each role may do.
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
    for (const Role role : {Role::Metrics, Role::Viewer, Role::Operator, Role::Admin}) {
        if (text == NameOf(role)) {
            return role;
        }
    }
    return std::nullopt;
}

QStringList EffectsOf(Role role)
{
    // Effects add up by comparing enum values, so the roles must be declared from least to most
    // powerful. Operator gets "read" and "switch"; Metrics gets an empty list.
    QStringList effects;
    if (role >= Role::Viewer) {
        effects << QStringLiteral("read");
    }
    if (role >= Role::Operator) {
        effects << QStringLiteral("switch");
    }
    if (role >= Role::Admin) {
        effects << QStringLiteral("write");
    }
    return effects;
}

}  // namespace serve
