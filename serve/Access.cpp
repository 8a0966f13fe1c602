/*
 * Decides which role a request needs by walking one ordered table of methods and path patterns,
 * and puts a refusal into words. LeastRole returns the role of the first rule that matches, so the
 * order of the rows counts: GET metrics stands before the GET pattern that takes every path.
 * Refusal compares that role with the caller's, which relies on Role's values rising with what a
 * role may do.
 */
#include "Access.h"

namespace serve {

namespace {

using Method = QHttpServerRequest::Method;

struct Rule {
    Method method;
    const char* route;  // "*" one segment, "**" the rest, if any
    Role least;
};

// clang-format off
const Rule kRules[] = {
    {Method::Get,  "metrics",                Role::Metrics},
    {Method::Get,  "**",                     Role::Viewer},  // the page, /api/*, the stream, log, csv, history, schedule
    {Method::Head, "**",                     Role::Viewer},
    {Method::Post, "api/venue/on",           Role::Operator},
    {Method::Post, "api/venue/off",          Role::Operator},
    {Method::Post, "api/racks/*/run",        Role::Operator},
    {Method::Post, "api/racks/*/scan",       Role::Operator},
    {Method::Put,  "api/racks/*/config",     Role::Admin},
    {Method::Put,  "api/racks/*/config/*",   Role::Admin},
    {Method::Post, "api/schedule/hold",      Role::Admin},
    {Method::Post, "api/schedule/release",   Role::Admin},
};
// clang-format on

bool Matches(const char* route, const QStringList& parts)
{
    const QStringList pattern = QString::fromLatin1(route).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1String("**")) {
            return true;
        }
        if (i >= parts.size() || (pattern[i] != QLatin1String("*") && pattern[i] != parts[i])) {
            return false;
        }
    }
    // Segments left over refuse the match: api/racks/amps/run/now has five against the pattern's
    // four.
    return pattern.size() == parts.size();
}

QString MethodName(Method method)
{
    switch (method) {
    case Method::Get: return QStringLiteral("GET");
    case Method::Head: return QStringLiteral("HEAD");
    case Method::Post: return QStringLiteral("POST");
    case Method::Put: return QStringLiteral("PUT");
    case Method::Delete: return QStringLiteral("DELETE");
    case Method::Patch: return QStringLiteral("PATCH");
    case Method::Options: return QStringLiteral("OPTIONS");
    default: break;
    }
    return QStringLiteral("this method on");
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

}  // namespace

Role LeastRole(Method method, const QStringList& parts)
{
    for (const Rule& rule : kRules) {
        if (rule.method == method && Matches(rule.route, parts)) {
            return rule.least;
        }
    }
    // DELETE, for one, has no row and ends here.
    return Role::Admin;
}

QString Refusal(Method method, const QStringList& parts, const Identity& who)
{
    const Role least = LeastRole(method, parts);
    if (who.role >= least) {
        return {};
    }
    // All five texts go in with one arg call, so a percent sign in the path or the name is not
    // taken for a placeholder.
    return QStringLiteral("%1 /%2 needs the %3 role; %4 is %5")
        .arg(MethodName(method), parts.join(QLatin1Char('/')), NameOf(least), who.name, WithArticle(who.role));
}

}  // namespace serve
