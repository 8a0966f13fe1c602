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

}  // namespace serve
