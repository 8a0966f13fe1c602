/*
 * Turns a unit's tables into JSON objects and reads them back with checks. Reading goes from path
 * to bytes in ReadWholeFile, then to a ConfigReader, which settles syntax, format and protocol
 * while it is built; the Parse functions then pull out one key at a time. The first fault found is
 * thrown and ends the read, so a caller gets a complete config or none. ToJson goes the other way
 * without checks, and its key names must match those the Parse functions ask for.
 */
#include "ConfigFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "Failure.h"
#include "Ranges.h"

namespace device {

namespace {

// Shared by the reader's check and both ToJson functions: raising it makes files written with the
// old number unreadable here.
constexpr int kFormat = 1;

}  // namespace

QByteArray ReadWholeFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        throw BadArguments(QStringLiteral("%1: cannot read the file: No such file or directory").arg(path));
    }
    if (!info.isFile()) {
        throw BadArguments(QStringLiteral("%1: not a regular file").arg(path));
    }
    // A file of exactly kMaxConfigBytes passes, here and in the check after the read.
    if (info.size() > kMaxConfigBytes) {
        throw BadArguments(QStringLiteral("%1: too large for a configuration file (%2 bytes, at most %3)")
                               .arg(path).arg(info.size()).arg(kMaxConfigBytes));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw BadArguments(QStringLiteral("%1: cannot read the file: %2").arg(path, file.errorString()));
    }
    // Read at most one byte past the limit: the file may have grown since.
    const QByteArray bytes = file.read(kMaxConfigBytes + 1);
    if (bytes.size() > kMaxConfigBytes) {
        throw BadArguments(QStringLiteral("%1: too large for a configuration file (more than %2 bytes)")
                               .arg(path).arg(kMaxConfigBytes));
    }
    return bytes;
}

namespace {

// One document being read: its source goes into every message.
class ConfigReader {
public:
    ConfigReader(const QByteArray& json, const QString& source, const QString& protocol) : source_(source)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError) {
            throw BadArguments(QStringLiteral("%1: malformed JSON at offset %2: %3")
                                   .arg(source).arg(error.offset).arg(error.errorString()));
        }
        if (!doc.isObject()) {
            throw BadArguments(QStringLiteral("%1: malformed configuration: not a JSON object").arg(source));
        }
        // Has to be filled before the first need(), which looks keys up in it.
        object_ = doc.object();
        const QJsonValue format = need(QStringLiteral("format"));
        // The number 1 passes, also written 1.0; the string "1" is refused by isDouble().
        if (!format.isDouble() || format.toDouble() != kFormat) {
            throw fault(QStringLiteral("format"), QStringLiteral("unknown format %1 (this seqctl reads format %2)")
                                                      .arg(QString::fromUtf8(Text(format))).arg(kFormat));
        }
        const QJsonValue p = need(QStringLiteral("protocol"));
        // toString() gives an empty string for a value of another type, so a number or null fails
        // the comparison too.
        if (p.toString() != protocol) {
            throw fault(QStringLiteral("protocol"), QStringLiteral("the file is for %1, not %2")
                                                        .arg(QString::fromUtf8(Text(p)), protocol));
        }
    }

    int Integer(const QString& key, int min, int max) const
    {
        return integer(need(key), key, min, max);
    }

    // The list must have exactly count entries; nothing is padded or cut. A bad third entry of
    // power_on is reported as "power_on[2] (slot 3)", the index from 0 and the slot from 1.
    QList<int> Integers(const QString& key, int count, int min, int max) const
    {
        const QJsonValue v = need(key);
        if (!v.isArray()) {
            throw fault(key, QStringLiteral("must be a list of %1 numbers").arg(count));
        }
        const QJsonArray a = v.toArray();
        if (a.size() != count) {
            throw fault(key, QStringLiteral("has %1 values, needs %2").arg(a.size()).arg(count));
        }
        QList<int> out;
        for (int i = 0; i < count; ++i) {
            out << integer(a.at(i), QStringLiteral("%1[%2] (slot %3)").arg(key).arg(i).arg(i + 1), min, max);
        }
        return out;
    }

private:
    // Shows a value of whatever type as JSON for a message. QJsonDocument takes an array or object
    // at the top, so the value is wrapped and the brackets are cut off again: 300 becomes [300],
    // then 300.
    static QByteArray Text(const QJsonValue& v)
    {
        return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }

    Failure fault(const QString& key, const QString& what) const
    {
        // One arg call fills all three places, so a "%1" inside a path or a quoted value stays as
        // it is.
        return BadArguments(QStringLiteral("%1: key \"%2\": %3").arg(source_, key, what));
    }

    // Only absence is a fault here: a key holding null is returned, and the caller's type check
    // refuses it.
    QJsonValue need(const QString& key) const
    {
        if (!object_.contains(key)) {
            throw fault(key, QStringLiteral("missing"));
        }
        return object_.value(key);
    }

    int integer(const QJsonValue& v, const QString& key, int min, int max) const
    {
        const double d = v.toDouble(-1.0);
        // With the range 0 to 255, 7.5 fails because its whole part 7 differs from it, and 256
        // fails on max. Whatever passes lies between two ints, so the cast below loses nothing.
        if (!v.isDouble() || d != double(qint64(d)) || d < min || d > max) {
            throw fault(key, QStringLiteral("%1 is not a whole number from %2 to %3")
                                 .arg(QString::fromUtf8(Text(v))).arg(min).arg(max));
        }
        return int(d);
    }

    QString source_;
    QJsonObject object_;
};

QJsonArray Array(const QList<int>& values)
{
    QJsonArray a;
    for (const int v : values) {
        a.append(v);
    }
    return a;
}

}  // namespace

KorvelConfig ParseKorvelConfig(const QByteArray& json, const QString& source)
{
    // Built first, so a file for the other protocol is refused as such, not for a missing table.
    const ConfigReader r(json, source, QStringLiteral("korvel"));
    KorvelConfig c;
    c.unit = r.Integer(QStringLiteral("unit"), seqproto::Range::kUnitMin, seqproto::Range::kUnitMax);
    c.powerOn = r.Integers(QStringLiteral("power_on"), seqproto::Range::kOutlets, seqproto::Range::kPowerOnMin, seqproto::Range::kPowerOnMax);
    c.powerOff = r.Integers(QStringLiteral("power_off"), seqproto::Range::kOutlets, seqproto::Range::kPowerOffMin, seqproto::Range::kPowerOffMax);
    return c;
}

PowerConfig ParsePowerConfig(const QByteArray& json, const QString& source)
{
    const ConfigReader r(json, source, QStringLiteral("power"));
    PowerConfig c;
    c.switchOn = r.Integers(QStringLiteral("switch_on"), seqproto::Range::kSlots, seqproto::Range::kDelayMin, seqproto::Range::kDelayMax);
    c.switchOff = r.Integers(QStringLiteral("switch_off"), seqproto::Range::kSlots, seqproto::Range::kDelayMin, seqproto::Range::kDelayMax);
    c.thresholds = r.Integers(QStringLiteral("thresholds"), seqproto::Range::kSlots, seqproto::Range::kThresholdMin, seqproto::Range::kThresholdMax);
    return c;
}

KorvelConfig ReadKorvelConfig(const QString& path)
{
    return ParseKorvelConfig(ReadWholeFile(path), path);
}

PowerConfig ReadPowerConfig(const QString& path)
{
    return ParsePowerConfig(ReadWholeFile(path), path);
}

// List lengths are written as they are: a default-made config gives empty tables, which
// ParseKorvelConfig refuses.
QJsonObject ToJson(const KorvelConfig& c)
{
    return QJsonObject{{"format", kFormat}, {"protocol", "korvel"}, {"unit", c.unit},
                       {"power_on", Array(c.powerOn)}, {"power_off", Array(c.powerOff)}};
}

QJsonObject ToJson(const PowerConfig& c)
{
    return QJsonObject{{"format", kFormat}, {"protocol", "power"}, {"switch_on", Array(c.switchOn)},
                       {"switch_off", Array(c.switchOff)}, {"thresholds", Array(c.thresholds)}};
}

}  // namespace device
