// Where a venue's events are posted: a URL and the events it asks for.
#pragma once

#include <QStringList>
#include <QUrl>

namespace serve {

// The events a notify target may ask for, as the venue file and the posted
// bodies name them.
inline const QStringList& NotifyEvents()
{
    static const QStringList kEvents = {QStringLiteral("alarm"),  QStringLiteral("lost"),   QStringLiteral("back"),
                                        QStringLiteral("switch"), QStringLiteral("config"), QStringLiteral("job"),
                                        QStringLiteral("schedule"), QStringLiteral("server"), QStringLiteral("log")};
    return kEvents;
}

struct NotifyTarget {
    QUrl url;
    QStringList events;  // of NotifyEvents(), each once
};

}  // namespace serve
