/*
 * Translates event kinds to and from their names through one list, where a name's position is the
 * enum's value, so list and enum must change together.
 */
#include "EventKind.h"

#include "ServeKeys.h"

namespace serve {

const QStringList& EventKindNames()
{
    static const QStringList names{QStringLiteral("unit"),    QStringLiteral("power"), QStringLiteral("link"),
                                   QStringLiteral("traffic"), QStringLiteral("job"),   QStringLiteral("log"),
                                   QStringLiteral("cycle"),   QStringLiteral("group_job")};
    return names;
}

QString NameOf(EventKind kind)
{
    return EventKindNames().at(int(kind));
}

std::optional<EventKind> KindOf(const QJsonObject& event)
{
    // A missing or non-text kind reads as an empty string, which is not in the list.
    const qsizetype i = EventKindNames().indexOf(event.value(key::kKind).toString());
    if (i < 0) {
        return std::nullopt;
    }
    return EventKind(i);
}

QJsonObject EventOf(EventKind kind)
{
    return QJsonObject{{key::kKind, NameOf(kind)}};
}

}  // namespace serve
