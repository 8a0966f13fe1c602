/*
 * Checks single values of a venue file and words what is wrong with them. Every check takes the
 * key's path from its caller and throws what Fault builds, so all problems read alike; Shown
 * renders the offending value.
 */
#include "VenueReader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include "Venue.h"

namespace serve {

// A list is shown with its contents, as compact JSON, but an object only as such.
QString Shown(const QJsonValue& v)
{
    if (v.isString()) {
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    }
    if (v.isArray()) {
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    }
    if (v.isObject()) {
        return QStringLiteral("an object");
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (v.isNull()) {
        return QStringLiteral("null");
    }
    return QString::number(v.toDouble());
}

VenueReader::VenueReader(const Venue& venue) : source_(venue.source), folder_(venue.folder) {}

// Only builds the failure; the caller throws it. A message reads "venue.json: groups[0].id:
// missing".
device::Failure VenueReader::Fault(const QString& key, const QString& what) const
{
    return device::BadArguments(QStringLiteral("%1: %2: %3").arg(source_, key, what));
}

// Tests presence only: a key set to null passes, and its type is left to the caller.
QJsonValue VenueReader::Need(const QJsonObject& o, const QString& key, const QString& path) const
{
    if (!o.contains(key)) {
        throw Fault(path, QStringLiteral("missing"));
    }
    return o.value(key);
}

QString VenueReader::Text(const QJsonValue& v, const QString& path) const
{
    if (!v.isString() || v.toString().trimmed().isEmpty()) {
        throw Fault(path, QStringLiteral("expected a non-empty text, not %1").arg(Shown(v)));
    }
    // Trimming serves the test alone; the text comes back with its outer spaces.
    return v.toString();
}

// The fallback is for an absent key and is not range-checked; a key set to null is a fault. Both 0
// and 86400 are accepted.
double VenueReader::Seconds(const QJsonObject& o, const QString& key, const QString& path, double fallback) const
{
    if (!o.contains(key)) {
        return fallback;
    }
    const QJsonValue v = o.value(key);
    if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() > 86400) {
        throw Fault(path, QStringLiteral("expected seconds from 0 to 86400, not %1").arg(Shown(v)));
    }
    return v.toDouble();
}

QStringList VenueReader::Names(const QJsonValue& v, const QString& at, const std::function<bool(const QString&)>& known,
                               const QString& knownWords) const
{
    if (!v.isArray() || v.toArray().isEmpty()) {
        throw Fault(at, QStringLiteral("expected a non-empty list, not %1").arg(Shown(v)));
    }
    QStringList names;
    for (const QJsonValue n : v.toArray()) {
        if (!n.isString() || !known(n.toString())) {
            throw Fault(at, QStringLiteral("%1 is not one of %2").arg(Shown(n), knownWords));
        }
        // Names keep the file's order, and a repeat is a fault, not dropped.
        if (names.contains(n.toString())) {
            throw Fault(at, QStringLiteral("%1 given twice").arg(Shown(n)));
        }
        names << n.toString();
    }
    return names;
}

QString VenueReader::Beside(const QString& name) const
{
    // Without a folder of its own the reader uses the one the source file lies in. filePath
    // returns an absolute name unchanged.
    const QString folder = folder_.isEmpty() ? QFileInfo(source_).absolutePath() : folder_;
    return QDir(folder).filePath(name);
}

}  // namespace serve
