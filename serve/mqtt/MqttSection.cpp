/*
 * Turns the venue file's "mqtt" object into MqttSettings, or throws a reader.Fault that names the
 * key at fault. The url is read first, because its scheme decides the default port and whether
 * ca_file is allowed; the username comes before the password that needs it. Files are opened while
 * reading, so a wrong path is reported with the venue file. Unknown keys are looked for last.
 */
#include "MqttSection.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUrl>

#include "Venue.h"
#include "VenueReader.h"
#ifdef SEQ_HAVE_MQTT
#include "MqttClient.h"
#endif

namespace serve {

namespace {

// A topic or a topic's start: levels of printable characters, no wildcards.
QString TopicBase(const VenueReader& reader, const QJsonObject& o, const QString& key, const QString& fallback)
{
    // The fallback is returned unchecked, so callers have to pass a valid one.
    const QString at = QStringLiteral("mqtt.") + key;
    if (!o.contains(key)) {
        return fallback;
    }
    const QJsonValue v = o.value(key);
    const QString t = v.toString();
    // A value that is not a string gives an empty t and fails here. Topics starting with $ are
    // kept for the broker's own use.
    bool ok = v.isString() && !t.isEmpty() && t.size() <= 128 && !t.startsWith(QLatin1Char('$'));
    // "a//b", "/a" and "a/" each split into an empty level and are refused, as topics are made by
    // appending levels to this one.
    for (const QString& level : t.split(QLatin1Char('/'))) {
        ok = ok && !level.isEmpty();
    }
    for (const QChar c : t) {
        ok = ok && c.unicode() > 0x20 && c.unicode() != 0x7f && c != QLatin1Char('+') && c != QLatin1Char('#');
    }
    if (!ok) {
        throw reader.Fault(at, QStringLiteral("expected topic levels such as \"seqctl/hall-a\" (no +, #, spaces or empty levels), not %1").arg(Shown(v)));
    }
    return t;
}

MqttSettings Mqtt(const VenueReader& reader, const QJsonValue& value, const QString& venueName)
{
    if (!value.isObject()) {
        throw reader.Fault(QStringLiteral("mqtt"), QStringLiteral("expected an object, not %1").arg(Shown(value)));
    }
#ifndef SEQ_HAVE_MQTT
    // Without the library a venue with this section is refused rather than run without its bridge;
    // the code below is compiled but not reached.
    throw reader.Fault(QStringLiteral("mqtt"), QStringLiteral("this seqctl is built without MQTT (libmosquitto was not found)"));
#endif
    const QJsonObject o = value.toObject();
    MqttSettings m;
    const QString urlAt = QStringLiteral("mqtt.url");
    const QJsonValue urlValue = reader.Need(o, QStringLiteral("url"), urlAt);
    const QUrl url(urlValue.toString(), QUrl::StrictMode);
    m.tls = url.scheme() == QLatin1String("mqtts");
    // A single slash is allowed as path. A login in the url is refused: it has its own keys, and
    // the password stays out of the venue file.
    if (!urlValue.isString() || !url.isValid() || !(m.tls || url.scheme() == QLatin1String("mqtt")) || url.host().isEmpty() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")) || !url.userInfo().isEmpty()) {
        throw reader.Fault(urlAt, QStringLiteral("expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not %1").arg(Shown(urlValue)));
    }
#ifdef SEQ_HAVE_MQTT
    // Having the library does not mean it has TLS, so it is asked here, before a client would fail
    // on every try.
    if (m.tls && !MqttClient::TlsAvailable()) {
        throw reader.Fault(urlAt, MqttClient::kNoTls);
    }
#endif
    m.host = url.host();
    m.port = quint16(url.port(m.tls ? 8883 : 1883));
    // The base's default: the venue's name as a topic level.
    QString slug;
    // Each run of other characters becomes one dash, with none at the start or the end: "Hall A /
    // Main!" gives "hall-a-main". Letters outside a to z count as others, so "Zürich" gives
    // "z-rich". A name with nothing to keep falls back to "venue" below.
    for (const QChar c : venueName.toLower()) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (keep) {
            slug += c;
        } else if (!slug.isEmpty() && !slug.endsWith(QLatin1Char('-'))) {
            slug += QLatin1Char('-');
        }
    }
    while (slug.endsWith(QLatin1Char('-'))) {
        slug.chop(1);
    }
    m.base = TopicBase(reader, o, QStringLiteral("base"), QStringLiteral("seqctl/") + (slug.isEmpty() ? QStringLiteral("venue") : slug));
    m.discoveryPrefix = TopicBase(reader, o, QStringLiteral("discovery_prefix"), QStringLiteral("homeassistant"));
    if (o.contains(QStringLiteral("username"))) {
        m.username = reader.Text(o.value(QStringLiteral("username")), QStringLiteral("mqtt.username"));
    }
    if (o.contains(QStringLiteral("password_file"))) {
        const QString at = QStringLiteral("mqtt.password_file");
        const QString name = reader.Text(o.value(QStringLiteral("password_file")), at);
        if (m.username.isEmpty()) {
            throw reader.Fault(at, QStringLiteral("a password needs mqtt.username"));
        }
        QFile file(reader.Beside(name));
        if (!file.open(QIODevice::ReadOnly)) {
            throw reader.Fault(at, QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
        }
        // Only the first line counts, up to 4096 bytes. Trimming drops the line end, but also
        // blanks around the password, so it cannot begin or end with one.
        m.password = file.readLine(4096).trimmed();
        if (m.password.isEmpty()) {
            throw reader.Fault(at, QStringLiteral("%1: the first line is empty").arg(file.fileName()));
        }
    }
    if (o.contains(QStringLiteral("ca_file"))) {
        const QString at = QStringLiteral("mqtt.ca_file");
        QFile file(reader.Beside(reader.Text(o.value(QStringLiteral("ca_file")), at)));
        if (!m.tls) {
            throw reader.Fault(at, QStringLiteral("a CA file needs an mqtts:// url"));
        }
        // read here so that a missing file is the venue file's problem, not a bridge that never connects
        if (!file.open(QIODevice::ReadOnly)) {
            throw reader.Fault(at, QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
        }
        // The library opens the file again on each try, so the path is made absolute and does not
        // depend on the working directory.
        m.caFile = QFileInfo(file).absoluteFilePath();
    }
    // A misspelt key would otherwise be ignored without a word, and a bridge would run without its
    // login, for example.
    for (const QString& k : o.keys()) {
        static const QStringList known{QStringLiteral("url"),           QStringLiteral("base"),    QStringLiteral("username"),
                                       QStringLiteral("password_file"), QStringLiteral("ca_file"), QStringLiteral("discovery_prefix")};
        if (!known.contains(k)) {
            throw reader.Fault(QStringLiteral("mqtt.") + k, QStringLiteral("unknown key (known: %1)").arg(known.join(QStringLiteral(", "))));
        }
    }
    return m;
}

}  // namespace

// No section means no bridge and is not an error. A section that is there but null still goes to
// Mqtt() and is refused as not an object.
std::optional<MqttSettings> ReadMqttSection(const Venue& venue)
{
    if (!venue.sections.contains(QStringLiteral("mqtt"))) {
        return std::nullopt;
    }
    return Mqtt(VenueReader(venue), venue.sections.value(QStringLiteral("mqtt")), venue.name);
}

}  // namespace serve
