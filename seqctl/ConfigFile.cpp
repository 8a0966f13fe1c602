/*
 * Reads a JSON configuration into range-checked values and turns such values back into JSON.
 * ConfigReader parses the file and checks its format and protocol while it is constructed, so a
 * reader that exists holds an object meant for that protocol. The Read functions then take one key
 * after another from it, and the first fault ends the reading with a BadInput that names the file.
 * The ToJson functions write the same keys but check no values.
 */
#include "ConfigFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "Failure.h"
#include "Values.h"

namespace seqctl {

namespace {

constexpr int kFormat = 1;
constexpr int kKorvelSlots = 8;
constexpr int kPowerSlots = 10;

// One file being read: its path goes into every message.
class ConfigReader {
public:
    ConfigReader(const QString& path, const QString& protocol) : path_(path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw BadInput(QStringLiteral("%1: cannot read the file: %2").arg(path, file.errorString()));
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError) {
            throw BadInput(QStringLiteral("%1: malformed JSON at offset %2: %3")
                               .arg(path).arg(error.offset).arg(error.errorString()));
        }
        if (!doc.isObject()) {
            throw BadInput(QStringLiteral("%1: malformed configuration: not a JSON object").arg(path));
        }
        // Has to be set before the first need(), which looks the keys up in it.
        object_ = doc.object();
        const QJsonValue format = need(QStringLiteral("format"));
        if (!format.isDouble() || format.toDouble() != kFormat) {
            throw fault(QStringLiteral("format"), QStringLiteral("unknown format %1 (this seqctl reads format %2)")
                                                      .arg(QString::fromUtf8(Text(format))).arg(kFormat));
        }
        const QJsonValue p = need(QStringLiteral("protocol"));
        // A value that is no string reads as an empty one here, so a number is refused as a wrong
        // protocol too.
        if (p.toString() != protocol) {
            throw fault(QStringLiteral("protocol"), QStringLiteral("the file is for %1, not %2")
                                                        .arg(QString::fromUtf8(Text(p)), protocol));
        }
    }

    int Integer(const QString& key, int min, int max) const
    {
        return integer(need(key), key, min, max);
    }

    QList<int> Integers(const QString& key, int count, int min, int max) const
    {
        const QJsonValue v = need(key);
        if (!v.isArray()) {
            throw fault(key, QStringLiteral("must be a list of %1 numbers").arg(count));
        }
        const QJsonArray a = v.toArray();
        // With the size settled first, the loop below can index up to count without running past
        // the list.
        if (a.size() != count) {
            throw fault(key, QStringLiteral("has %1 values, needs %2").arg(a.size()).arg(count));
        }
        QList<int> out;
        for (int i = 0; i < count; ++i) {
            // Faults name the element both ways: the third of power_on is "power_on[2] (slot 3)".
            out << integer(a.at(i), QStringLiteral("%1[%2] (slot %3)").arg(key).arg(i).arg(i + 1), min, max);
        }
        return out;
    }

private:
    static QByteArray Text(const QJsonValue& v)
    {
        // A value is put in a list to be written as JSON, and then the brackets are cut off: 300
        // becomes [300] and then 300 again. Strings keep their quotes, so "5" and 5 look different
        // in a message.
        return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }

    Failure fault(const QString& key, const QString& what) const
    {
        // All three texts go in with one arg call, so a %1 or %2 inside the path or key is not
        // replaced by a later one.
        return BadInput(QStringLiteral("%1: key \"%2\": %3").arg(path_, key, what));
    }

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
        // JSON has only one kind of number, so whole ones are found by comparing with the
        // truncated value: 30.0 passes, 30.5 becomes 30 and is refused. Both limits are allowed
        // values.
        if (!v.isDouble() || d != double(qint64(d)) || d < min || d > max) {
            throw fault(key, QStringLiteral("%1 is not a whole number from %2 to %3")
                                 .arg(QString::fromUtf8(Text(v))).arg(min).arg(max));
        }
        return int(d);
    }

    QString path_;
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

KorvelConfig ReadKorvelConfig(const QString& path)
{
    const ConfigReader r(path, QStringLiteral("korvel"));
    KorvelConfig c;
    c.unit = r.Integer(QStringLiteral("unit"), Range::kUnitMin, Range::kUnitMax);
    c.powerOn = r.Integers(QStringLiteral("power_on"), kKorvelSlots, Range::kSecondsMin, Range::kSecondsMax);
    // The lower limit is power_off's own; power_on uses kSecondsMin.
    c.powerOff = r.Integers(QStringLiteral("power_off"), kKorvelSlots, Range::kPowerOffMin, Range::kSecondsMax);
    return c;
}

PowerConfig ReadPowerConfig(const QString& path)
{
    const ConfigReader r(path, QStringLiteral("power"));
    PowerConfig c;
    c.switchOn = r.Integers(QStringLiteral("switch_on"), kPowerSlots, Range::kSecondsMin, Range::kSecondsMax);
    c.switchOff = r.Integers(QStringLiteral("switch_off"), kPowerSlots, Range::kSecondsMin, Range::kSecondsMax);
    c.thresholds = r.Integers(QStringLiteral("thresholds"), kPowerSlots, Range::kThresholdMin, Range::kThresholdMax);
    return c;
}

QJsonObject ToJson(const KorvelConfig& c)
{
    // The keys must stay those that ReadKorvelConfig asks for, or a written file would be refused
    // with a key missing.
    return QJsonObject{{"format", kFormat}, {"protocol", "korvel"}, {"unit", c.unit},
                       {"power_on", Array(c.powerOn)}, {"power_off", Array(c.powerOff)}};
}

QJsonObject ToJson(const PowerConfig& c)
{
    // The protocol name must be the one ReadPowerConfig passes to its reader.
    return QJsonObject{{"format", kFormat}, {"protocol", "power"}, {"switch_on", Array(c.switchOn)},
                       {"switch_off", Array(c.switchOff)}, {"thresholds", Array(c.thresholds)}};
}

}  // namespace seqctl
