// Reading a venue file's keys: each problem is a BadArguments Failure naming
// the file, the key and what is wrong. The venue's own keys (Venue.cpp) and
// each feature's section (the schedule, the notify targets, the MQTT broker)
// are read with it, so that all speak alike.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "Failure.h"

namespace serve {

struct Venue;

// A value as a venue file's problem shows it: "text", a list, 3, true, null.
QString Shown(const QJsonValue& v);

class VenueReader {
public:
    // source: the venue file as named in each problem; folder: where its relative file names are read.
    explicit VenueReader(const QString& source, const QString& folder = QString()) : source_(source), folder_(folder) {}
    // The feature sections of a venue read by it.
    explicit VenueReader(const Venue& venue);

    device::Failure Fault(const QString& key, const QString& what) const;
    QJsonValue Need(const QJsonObject& o, const QString& key, const QString& path) const;
    QString Text(const QJsonValue& v, const QString& path) const;
    double Seconds(const QJsonObject& o, const QString& key, const QString& path, double fallback) const;

    // A list under key, each item checked by read(item, path).
    template <typename Item>
    QList<Item> Items(const QJsonObject& o, const QString& key, const std::function<Item(const QJsonObject&, const QString&)>& read) const
    {
        QList<Item> items;
        if (!o.contains(key)) {
            return items;
        }
        const QJsonValue list = o.value(key);
        if (!list.isArray()) {
            throw Fault(key, QStringLiteral("expected a list, not %1").arg(Shown(list)));
        }
        int index = 0;
        for (const QJsonValue item : list.toArray()) {
            const QString at = QStringLiteral("%1[%2]").arg(key).arg(index++);
            if (!item.isObject()) {
                throw Fault(at, QStringLiteral("expected an object, not %1").arg(Shown(item)));
            }
            items << read(item.toObject(), at);
        }
        return items;
    }

    // A non-empty list of texts, each once, each of known (which reads as "known").
    QStringList Names(const QJsonValue& v, const QString& at, const std::function<bool(const QString&)>& known,
                      const QString& knownWords) const;

    // A file the venue file names: a relative name is read beside it.
    QString Beside(const QString& name) const;

private:
    QString source_;
    QString folder_;
};

}  // namespace serve
