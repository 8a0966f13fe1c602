/*
 * Matches a path's segments against a route pattern and words the refusal for a role that is too
 * low. Neither function keeps state or sends an answer.
 */
#include "Access.h"

namespace serve {

namespace {

using Method = QHttpServerRequest::Method;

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
    // Worded to fit Refusal's sentence: "this method on /api/racks needs the ...".
    return QStringLiteral("this method on");
}

}  // namespace

bool PathMatches(const char* pattern, const QStringList& parts)
{
    const QStringList segments = QString::fromLatin1(pattern).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (segments[i] == QLatin1String("**")) {
            // Reached only when all earlier segments matched, so the rest needs no look. The "api"
            // test applies when the pattern starts with "**".
            return i > 0 || parts.isEmpty() || parts.first() != QLatin1String("api");
        }
        if (i >= parts.size() || (segments[i] != QLatin1String("*") && segments[i] != parts[i])) {
            return false;
        }
    }
    return segments.size() == parts.size();
}

QString Refusal(Method method, const QStringList& parts, Role least, const Identity& who)
{
    // Relies on Role's values being ordered from least to most allowed.
    if (who.role >= least) {
        return {};
    }
    return QStringLiteral("%1 /%2 needs the %3 role; %4 is %5")
        .arg(MethodName(method), parts.join(QLatin1Char('/')), NameOf(least), who.name, WithArticle(who.role));
}

}  // namespace serve
