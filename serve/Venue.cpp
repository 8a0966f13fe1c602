/*
 * Turns the JSON text of a venue file into a Venue, or throws at the first value that does not
 * fit, so a caller gets a whole venue or none. ParseVenue checks the format number first, then has
 * a VenueReader check and convert the parts. Racks come before the schedule, whose entries are
 * checked against them, and the venue's name before the MQTT settings, whose default topic is made
 * from it. The lookups on Venue and RackEntry build on what parsing has settled, such as unique
 * rack ids and name lists padded to full length.
 */
#include "Venue.h"

#include <algorithm>
#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSslSocket>

#include "ConfigFile.h"
#include "Failure.h"
#include "Ranges.h"
#include "Line.h"
#ifdef SEQ_HAVE_MQTT
#include "MqttClient.h"
#endif

namespace serve {

namespace {

constexpr int kFormat = 1;
constexpr int kMaxIdLength = 32;
// Each rack holds a line, a thread and their descriptors for as long as the server runs.
constexpr int kMaxRacks = 64;
// An outlet's name fits a label on the page and in the log.
constexpr int kMaxNameLength = 32;

// What a port name opens: one key for one device or one network address.
QString PortKey(const QString& port)
{
    QString host;
    quint16 number = 0;
    // The scheme is left out of the key, so two schemes naming the same host and port count as one
    // line. Host "Hall-A" with port 4001 gives "net:hall-a:4001".
    if (device::Line::IsNetworkName(port, &host, &number)) {
        return QStringLiteral("net:%1:%2").arg(host.toLower()).arg(number);
    }
    QString device = port;
    // Upper case first, so that com3 and COM3 lead to the same device name.
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        device = device::Line::DeviceForName(port.toUpper());
    }
    const QFileInfo file(device);
    // The canonical path follows symbolic links, so two links to one device give one key. It is
    // empty for a file that does not exist, and all absent devices would then share a key; the
    // absolute path keeps them apart.
    const QString canonical = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
#ifdef Q_OS_WIN
    // Windows paths ignore case, so two spellings of one device must meet in one key.
    return QStringLiteral("dev:") + canonical.toLower();
#else
    return QStringLiteral("dev:") + canonical;
#endif
}

// Compares against plain character ranges rather than asking Unicode for letters and digits, so
// "hall-1" passes while "Hall", "hall_1" and accented letters do not.
bool IsRackId(const QString& id)
{
    if (id.isEmpty() || id.size() > kMaxIdLength) {
        return false;
    }
    for (const QChar c : id) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        c == QLatin1Char('-');
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Renders a rejected value for an error message. Texts keep their quotes, so "5" and 5 can be told
// apart, and an object is only named as such, not spelled out.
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

// Checks and converts the parts of one venue file. Its methods take the JSON path of the value
// they read, such as racks[1].port, and throw a Fault naming that path, so nothing half checked is
// returned.
class VenueReader {
public:
    explicit VenueReader(const QString& source) : source_(source) {}

    // Builds the failure but leaves the throw to the caller, so the end of the path stays visible
    // where the check is made.
    device::Failure Fault(const QString& key, const QString& what) const
    {
        // The three texts go into a single arg call, which fills all places in one pass. Chained
        // calls would take a %2 inside a file name or a quoted value for a place to fill.
        return device::BadArguments(QStringLiteral("%1: %2: %3").arg(source_, key, what));
    }

    // Only an absent key counts as missing. A key that is present with null is returned as null,
    // and the caller's type check has to refuse it.
    QJsonValue Need(const QJsonObject& o, const QString& key, const QString& path) const
    {
        if (!o.contains(key)) {
            throw Fault(path, QStringLiteral("missing"));
        }
        return o.value(key);
    }

    // Trimming serves the test alone: a text of blanks is refused, but " Hall " is returned with
    // its spaces.
    QString Text(const QJsonValue& v, const QString& path) const
    {
        if (!v.isString() || v.toString().trimmed().isEmpty()) {
            throw Fault(path, QStringLiteral("expected a non-empty text, not %1").arg(Shown(v)));
        }
        return v.toString();
    }

    // An absent key gives the fallback, whereas null or "5" is refused because neither is a JSON
    // number. Fractions and both ends of the range are accepted, so 0 and 0.5 are valid.
    double Seconds(const QJsonObject& o, const QString& key, const QString& path, double fallback) const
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

    // The order of steps matters: OutletNames reads r.protocol to know the shape of the list and
    // r.units to know which addresses may be named, so both must be filled in before it runs.
    // Uniqueness among racks is left to ParseVenue, which sees them all.
    RackEntry Rack(const QJsonValue& value, int index) const
    {
        const QString at = QStringLiteral("racks[%1]").arg(index);
        if (!value.isObject()) {
            throw Fault(at, QStringLiteral("expected an object, not %1").arg(Shown(value)));
        }
        const QJsonObject o = value.toObject();
        RackEntry r;
        const QJsonValue id = Need(o, QStringLiteral("id"), at + QStringLiteral(".id"));
        if (!id.isString() || !IsRackId(id.toString())) {
            throw Fault(at + QStringLiteral(".id"),
                        QStringLiteral("expected 1 to 32 of a-z, 0-9 and -, not %1").arg(Shown(id)));
        }
        r.id = id.toString();
        r.name = o.contains(QStringLiteral("name")) ? Text(o.value(QStringLiteral("name")), at + QStringLiteral(".name")) : r.id;
        r.port = Text(Need(o, QStringLiteral("port"), at + QStringLiteral(".port")), at + QStringLiteral(".port"));
        // A name that starts like a network port must be a whole one, or it would be opened as a device path.
        for (const QString& scheme : {QStringLiteral("tcp"), QStringLiteral("rfc2217")}) {
            if (r.port.startsWith(scheme + QStringLiteral("://"), Qt::CaseInsensitive) && !device::Line::IsNetworkName(r.port)) {
                throw Fault(at + QStringLiteral(".port"), QStringLiteral("expected %1://HOST:PORT, not %2").arg(scheme, Shown(r.port)));
            }
        }
        const QJsonValue protocol = Need(o, QStringLiteral("protocol"), at + QStringLiteral(".protocol"));
        // A protocol that is not a text becomes nullopt here, so wrong types and unknown names end
        // in the same message.
        const std::optional<device::Protocol> known =
            protocol.isString() ? device::ParseProtocol(protocol.toString()) : std::nullopt;
        if (!known) {
            throw Fault(at + QStringLiteral(".protocol"), QStringLiteral("expected \"korvel\" or \"power\", not %1").arg(Shown(protocol)));
        }
        r.protocol = *known;
        const QString unitsAt = at + QStringLiteral(".units");
        if (r.protocol == device::Protocol::Korvel) {
            const QJsonValue units = Need(o, QStringLiteral("units"), unitsAt);
            if (!units.isArray() || units.toArray().isEmpty()) {
                throw Fault(unitsAt, QStringLiteral("expected a list of unit addresses, not %1").arg(Shown(units)));
            }
            for (const QJsonValue u : units.toArray()) {
                // A value that is not a number reads as -1 and is refused by the isDouble test. A
                // fraction fails the comparison with its whole part: 1.5 against 1.
                const double d = u.toDouble(-1);
                if (!u.isDouble() || d != int(d) || d < seqproto::Range::kUnitMin || d > seqproto::Range::kUnitMax) {
                    throw Fault(unitsAt, QStringLiteral("%1 is no unit address (%2..%3)")
                                             .arg(Shown(u)).arg(seqproto::Range::kUnitMin).arg(seqproto::Range::kUnitMax));
                }
                // Units keep the order of the file, and a repeated address is refused rather than
                // dropped.
                if (r.units.contains(int(d))) {
                    throw Fault(unitsAt, QStringLiteral("unit %1 given twice").arg(int(d)));
                }
                r.units << int(d);
            }
        } else if (o.contains(QStringLiteral("units"))) {
            // Refused instead of ignored, so a rack given the wrong protocol shows up when the
            // file is read.
            throw Fault(unitsAt, QStringLiteral("a power sequencer has no unit addresses"));
        }
        r.pollSeconds = Seconds(o, QStringLiteral("poll_seconds"), at + QStringLiteral(".poll_seconds"), 5);
        OutletNames(o, at + QStringLiteral(".outlets"), r);
        return r;
    }

    // "outlets": korvel {"ADDRESS": [names]}, power [names].
    void OutletNames(const QJsonObject& o, const QString& at, RackEntry& r) const
    {
        // An absent key yields Undefined, which is fine and leaves outletNames empty. An explicit
        // null is not Undefined and is refused by the shape checks below.
        const QJsonValue v = o.value(QStringLiteral("outlets"));
        if (v.isUndefined()) {
            return;
        }
        if (r.protocol == device::Protocol::Power) {
            if (!v.isArray()) {
                throw Fault(at, QStringLiteral("expected a list of up to %1 names, not %2").arg(seqproto::Range::kSlots).arg(Shown(v)));
            }
            // A power sequencer has no unit addresses, so its names are filed under unit 0.
            // NamesOf and OutletName find them only when asked for that unit.
            r.outletNames[0] = OutletNameList(v.toArray(), seqproto::Range::kSlots, at);
            return;
        }
        if (!v.isObject()) {
            throw Fault(at, QStringLiteral("expected {\"UNIT\": [names], ...}, not %1").arg(Shown(v)));
        }
        const QJsonObject byUnit = v.toObject();
        for (auto it = byUnit.begin(); it != byUnit.end(); ++it) {
            const QString unitAt = QStringLiteral("%1.%2").arg(at, it.key());
            bool ok = false;
            // JSON keys are texts, so the address is parsed from the key: "3" names unit 3. A key
            // that is no number, or an address not listed in units, is refused along with the
            // addresses that would do.
            const int unit = it.key().toInt(&ok);
            if (!ok || !r.units.contains(unit)) {
                QStringList units;
                for (const int u : r.units) {
                    units << QString::number(u);
                }
                throw Fault(unitAt, QStringLiteral("not a unit of this rack (%1)").arg(units.join(QStringLiteral(", "))));
            }
            if (!it.value().isArray()) {
                throw Fault(unitAt, QStringLiteral("expected a list of up to %1 names, not %2").arg(seqproto::Range::kOutlets).arg(Shown(it.value())));
            }
            // Units left out here get no entry in the map; NamesOf supplies blanks for them.
            r.outletNames[unit] = OutletNameList(it.value().toArray(), seqproto::Range::kOutlets, unitAt);
        }
    }

    // Returns exactly most names, where a name's position is its outlet number less one. Too many
    // names are refused and too few are padded, and an empty text is accepted as an outlet without
    // a name.
    QStringList OutletNameList(const QJsonArray& list, int most, const QString& at) const
    {
        if (list.size() > most) {
            throw Fault(at, QStringLiteral("at most %1 names, not %2").arg(most).arg(list.size()));
        }
        QStringList names;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString nameAt = QStringLiteral("%1[%2]").arg(at).arg(i);
            const QJsonValue n = list.at(i);
            if (!n.isString()) {
                throw Fault(nameAt, QStringLiteral("expected a text, not %1").arg(Shown(n)));
            }
            const QString name = n.toString();
            // Counts Unicode code points rather than QChars, so a character that takes two QChars,
            // as many emoji do, counts as one towards the limit.
            const qsizetype length = name.toUcs4().size();
            if (length > kMaxNameLength) {
                throw Fault(nameAt, QStringLiteral("at most %1 characters, not %2").arg(kMaxNameLength).arg(length));
            }
            for (const QChar c : name) {
                // Line breaks and tabs fall in this category, and either would break up a one-line
                // label or log row.
                if (c.category() == QChar::Other_Control) {
                    throw Fault(nameAt, QStringLiteral("control characters are not taken"));
                }
            }
            names << name;
        }
        // Were most 8 and two names given, six empty ones would follow, so outlet 5 has an entry
        // too.
        while (names.size() < most) {
            names << QString();
        }
        return names;
    }


    // --- the schedule and its zone, the notify targets ------------------

    QTimeZone Zone(const QJsonObject& o) const
    {
        const QString at = QStringLiteral("timezone");
        // Without the key the schedule follows the zone of the machine the server runs on.
        if (!o.contains(at)) {
            return QTimeZone::systemTimeZone();
        }
        const QJsonValue v = o.value(at);
        // A value that is not a text converts to an empty zone id, which gives an invalid zone and
        // so is refused below.
        const QTimeZone zone(v.toString().toUtf8());
        if (!v.isString() || !zone.isValid()) {
            throw Fault(at, QStringLiteral("expected an IANA time zone such as \"Asia/Shanghai\", not %1").arg(Shown(v)));
        }
        return zone;
    }

    // A list under key, each item checked by read(item, path).
    template <typename Item>
    QList<Item> Items(const QJsonObject& o, const QString& key, const std::function<Item(const QJsonObject&, const QString&)>& read) const
    {
        // An absent key and an empty list both give no items. Otherwise read is called in file
        // order with a path such as schedule[2], and only for values known to be objects, so it
        // need not check that itself.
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
                      const QString& knownWords) const
    {
        if (!v.isArray() || v.toArray().isEmpty()) {
            throw Fault(at, QStringLiteral("expected a non-empty list, not %1").arg(Shown(v)));
        }
        QStringList names;
        for (const QJsonValue n : v.toArray()) {
            // The type is tested first, so known is only called with a real text.
            if (!n.isString() || !known(n.toString())) {
                throw Fault(at, QStringLiteral("%1 is not one of %2").arg(Shown(n), knownWords));
            }
            if (names.contains(n.toString())) {
                throw Fault(at, QStringLiteral("%1 given twice").arg(Shown(n)));
            }
            names << n.toString();
        }
        return names;
    }

    // Needs the complete list of racks, because the entry's rack ids are looked up in it.
    ScheduleEntry Entry(const QJsonObject& o, const QString& at, const QList<RackEntry>& racks) const
    {
        ScheduleEntry e;
        const QJsonValue time = Need(o, QStringLiteral("at"), at + QStringLiteral(".at"));
        const std::optional<int> minute = ParseTimeOfDay(time.toString());
        // A time that is not a text reaches the parser as an empty one, and the isString test
        // refuses it whatever the parser made of that.
        if (!time.isString() || !minute) {
            throw Fault(at + QStringLiteral(".at"), QStringLiteral("expected HH:MM from 00:00 to 23:59, not %1").arg(Shown(time)));
        }
        e.minute = *minute;
        const QJsonValue days = Need(o, QStringLiteral("days"), at + QStringLiteral(".days"));
        // For "daily" the days field keeps the default of ScheduleEntry. A list must clear it to 0
        // first, since the loop only adds bits: ["sat", "sun"] ends with just those two days' bits
        // set.
        if (days != QJsonValue(QStringLiteral("daily"))) {
            if (!days.isArray()) {
                throw Fault(at + QStringLiteral(".days"),
                            QStringLiteral("expected \"daily\" or a list of mon, tue, wed, thu, fri, sat, sun, not %1").arg(Shown(days)));
            }
            e.days = 0;
            for (const QString& day : Names(days, at + QStringLiteral(".days"), [](const QString& d) { return ParseDayBit(d).has_value(); },
                                             QStringLiteral("mon, tue, wed, thu, fri, sat, sun"))) {
                e.days |= *ParseDayBit(day);
            }
        }
        const QJsonValue action = Need(o, QStringLiteral("action"), at + QStringLiteral(".action"));
        // Comparing JSON values checks type and text together, so true, 1 and "ON" are all
        // refused.
        if (action != QJsonValue(QStringLiteral("on")) && action != QJsonValue(QStringLiteral("off"))) {
            throw Fault(at + QStringLiteral(".action"), QStringLiteral("expected \"on\" or \"off\", not %1").arg(Shown(action)));
        }
        e.on = action.toString() == QLatin1String("on");
        // Without the key e.racks stays empty. Names refuses an empty list, so an empty e.racks
        // can only mean that the entry named no racks.
        if (o.contains(QStringLiteral("racks"))) {
            const QStringList named = Names(o.value(QStringLiteral("racks")), at + QStringLiteral(".racks"), [&racks](const QString& id) {
                return std::any_of(racks.begin(), racks.end(), [&id](const RackEntry& r) { return r.id == id; });
            }, QStringLiteral("the venue's rack ids"));
            // Switched as the venue switches them: in its order.
            for (const RackEntry& r : racks) {
                // Walking the venue's racks instead of the named ones gives the venue's order:
                // with racks a, b, c in the venue, ["c", "a"] becomes a, c.
                if (named.contains(r.id)) {
                    e.racks << r.id;
                }
            }
        }
        return e;
    }

    NotifyTarget Target(const QJsonObject& o, const QString& at) const
    {
        NotifyTarget t;
        const QJsonValue url = Need(o, QStringLiteral("url"), at + QStringLiteral(".url"));
        t.url = QUrl(url.toString(), QUrl::StrictMode);
        // An https target is taken only where Qt has TLS support at run time. Elsewhere it fails
        // the same test as an unknown scheme, while the file is read and not when the first event
        // is due.
        const bool https = t.url.scheme() == QLatin1String("https") && QSslSocket::supportsSsl();
        if (!url.isString() || !t.url.isValid() || (t.url.scheme() != QLatin1String("http") && !https) || t.url.host().isEmpty()) {
            throw Fault(at + QStringLiteral(".url"), QStringLiteral("expected http://HOST[:PORT]/PATH, not %1").arg(Shown(url)));
        }
        t.events = Names(Need(o, QStringLiteral("events"), at + QStringLiteral(".events")), at + QStringLiteral(".events"),
                         [](const QString& e) { return NotifyEvents().contains(e); }, NotifyEvents().join(QStringLiteral(", ")));
        return t;
    }

    // A topic or a topic's start: levels of printable characters, no wildcards.
    QString TopicBase(const QJsonObject& o, const QString& key, const QString& fallback) const
    {
        // The path is put together from the key, so this only suits keys of the mqtt object. A
        // fallback is returned as it is, without the checks below.
        const QString at = QStringLiteral("mqtt.") + key;
        if (!o.contains(key)) {
            return fallback;
        }
        const QJsonValue v = o.value(key);
        const QString t = v.toString();
        // Topics that start with $ are set aside for the broker's own use in MQTT.
        bool ok = v.isString() && !t.isEmpty() && t.size() <= 128 && !t.startsWith(QLatin1Char('$'));
        // Splitting at the slashes leaves an empty level for a leading, trailing or doubled slash:
        // "hall/" becomes "hall" and "", and is refused.
        for (const QString& level : t.split(QLatin1Char('/'))) {
            ok = ok && !level.isEmpty();
        }
        for (const QChar c : t) {
            // Above 0x20 shuts out the space and the control characters below it, and 0x7f is the
            // delete character. Letters of other scripts pass. In MQTT + and # are wildcards for
            // subscriptions and may not stand in a topic that is published to.
            ok = ok && c.unicode() > 0x20 && c.unicode() != 0x7f && c != QLatin1Char('+') && c != QLatin1Char('#');
        }
        if (!ok) {
            throw Fault(at, QStringLiteral("expected topic levels such as \"seqctl/hall-a\" (no +, #, spaces or empty levels), not %1").arg(Shown(v)));
        }
        return t;
    }

    // In a build without MQTT a venue file with an mqtt object is refused outright, so the server
    // does not start as if the bridge were running.
    MqttSettings Mqtt(const QJsonValue& value, const QString& venueName) const
    {
        if (!value.isObject()) {
            throw Fault(QStringLiteral("mqtt"), QStringLiteral("expected an object, not %1").arg(Shown(value)));
        }
#ifndef SEQ_HAVE_MQTT
        throw Fault(QStringLiteral("mqtt"), QStringLiteral("this seqctl is built without MQTT (libmosquitto was not found)"));
#endif
        const QJsonObject o = value.toObject();
        MqttSettings m;
        const QString urlAt = QStringLiteral("mqtt.url");
        const QJsonValue urlValue = Need(o, QStringLiteral("url"), urlAt);
        const QUrl url(urlValue.toString(), QUrl::StrictMode);
        m.tls = url.scheme() == QLatin1String("mqtts");
        // The url may hold only a scheme, host and port, with a lone slash allowed at the end. A
        // user or password in it is refused, as these have keys of their own and the message
        // quotes the url.
        if (!urlValue.isString() || !url.isValid() || !(m.tls || url.scheme() == QLatin1String("mqtt")) || url.host().isEmpty() ||
            (!url.path().isEmpty() && url.path() != QLatin1String("/")) || !url.userInfo().isEmpty()) {
            throw Fault(urlAt, QStringLiteral("expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not %1").arg(Shown(urlValue)));
        }
#ifdef SEQ_HAVE_MQTT
        // TLS needs the library's support as well as the scheme, so this too is settled while the
        // file is read.
        if (m.tls && !MqttClient::TlsAvailable()) {
            throw Fault(urlAt, MqttClient::kNoTls);
        }
#endif
        m.host = url.host();
        // Without a port in the url the usual MQTT ones apply: 8883 with TLS, 1883 without.
        m.port = quint16(url.port(m.tls ? 8883 : 1883));
        // The base's default: the venue's name as a topic level.
        QString slug;
        // Runs of other characters shrink to one dash, with none at the start: "Hall A (East)"
        // becomes "hall-a-east-", and the loop below takes off the last dash. A name without a-z
        // or 0-9, such as one in Chinese characters, leaves the slug empty, and the base then
        // becomes "seqctl/venue".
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
        m.base = TopicBase(o, QStringLiteral("base"), QStringLiteral("seqctl/") + (slug.isEmpty() ? QStringLiteral("venue") : slug));
        m.discoveryPrefix = TopicBase(o, QStringLiteral("discovery_prefix"), QStringLiteral("homeassistant"));
        if (o.contains(QStringLiteral("username"))) {
            m.username = Text(o.value(QStringLiteral("username")), QStringLiteral("mqtt.username"));
        }
        if (o.contains(QStringLiteral("password_file"))) {
            const QString at = QStringLiteral("mqtt.password_file");
            const QString name = Text(o.value(QStringLiteral("password_file")), at);
            // The username has to be read before this point, as the check looks at m.username and
            // not at the JSON.
            if (m.username.isEmpty()) {
                throw Fault(at, QStringLiteral("a password needs mqtt.username"));
            }
            QFile file(Beside(name));
            if (!file.open(QIODevice::ReadOnly)) {
                throw Fault(at, QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
            }
            // Only the first line counts, at most 4096 bytes of it. Trimming removes the line end
            // and also outer blanks, so a password cannot start or end with a space.
            m.password = file.readLine(4096).trimmed();
            if (m.password.isEmpty()) {
                throw Fault(at, QStringLiteral("%1: the first line is empty").arg(file.fileName()));
            }
        }
        if (o.contains(QStringLiteral("ca_file"))) {
            const QString at = QStringLiteral("mqtt.ca_file");
            QFile file(Beside(Text(o.value(QStringLiteral("ca_file")), at)));
            // A CA file without TLS would have no effect, so it is refused rather than left
            // unused.
            if (!m.tls) {
                throw Fault(at, QStringLiteral("a CA file needs an mqtts:// url"));
            }
            // read here so that a missing file is the venue file's problem, not a bridge that never connects
            if (!file.open(QIODevice::ReadOnly)) {
                throw Fault(at, QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
            }
            // Only the path is kept, not the contents. It is made absolute so that it still names
            // this file if the working directory changes.
            m.caFile = QFileInfo(file).absoluteFilePath();
        }
        // Catches misspelt optional keys, which would otherwise be passed over and leave a default
        // in force. A new key of the mqtt object must be added to this list too, or files using it
        // are refused. Rack, Entry and Target do not check for unknown keys.
        for (const QString& k : o.keys()) {
            static const QStringList known{QStringLiteral("url"),           QStringLiteral("base"),    QStringLiteral("username"),
                                           QStringLiteral("password_file"), QStringLiteral("ca_file"), QStringLiteral("discovery_prefix")};
            if (!known.contains(k)) {
                throw Fault(QStringLiteral("mqtt.") + k, QStringLiteral("unknown key (known: %1)").arg(known.join(QStringLiteral(", "))));
            }
        }
        return m;
    }

private:
    // A file the venue file names: a relative name is read beside it.
    QString Beside(const QString& name) const { return QDir(QFileInfo(source_).absolutePath()).filePath(name); }

    // Begins the fault messages and is also the path from which Beside takes the directory for
    // relative file names.
    QString source_;
};

}  // namespace

// The pointer leads into racks and holds only until that list is changed or the Venue goes away.
// An unknown id gives nullptr, so callers must test the result.
const RackEntry* Venue::Find(const QString& id) const
{
    for (const RackEntry& r : racks) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

// Returns a list of full length either way: stored lists were padded when they were read, and a
// unit without one gets blanks. It does not check that the unit belongs to the rack.
QStringList RackEntry::NamesOf(int unit) const
{
    const auto it = outletNames.find(unit);
    if (it != outletNames.end()) {
        return it->second;
    }
    QStringList blank;
    // The number of blanks follows the protocol, the same choice that OutletNames makes for the
    // stored lists.
    for (int i = protocol == device::Protocol::Power ? seqproto::Range::kSlots : seqproto::Range::kOutlets; i > 0; --i) {
        blank << QString();
    }
    return blank;
}

QString RackEntry::OutletName(int unit, int outlet) const
{
    const auto it = outletNames.find(unit);
    // Outlets count from 1 and the list from 0, so outlet 3 is entry 2. An outlet outside the
    // list, 0 included, gives an empty text instead of an invalid access.
    return it == outletNames.end() ? QString() : it->second.value(outlet - 1);
}

Venue ParseVenue(const QByteArray& json, const QString& source)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw device::BadArguments(
            QStringLiteral("%1: malformed JSON at offset %2: %3").arg(source).arg(error.offset).arg(error.errorString()));
    }
    // A JSON array is well-formed too, so it gets past the parser and has to be refused here.
    if (!doc.isObject()) {
        throw device::BadArguments(QStringLiteral("%1: malformed venue file: not a JSON object").arg(source));
    }
    const VenueReader reader(source);
    const QJsonObject o = doc.object();
    const QJsonValue format = reader.Need(o, QStringLiteral("format"), QStringLiteral("format"));
    // Tested before the other keys, so that a file of another format is reported as such and not
    // by some key it lacks.
    if (!format.isDouble() || format.toDouble() != kFormat) {
        throw reader.Fault(QStringLiteral("format"),
                           QStringLiteral("unknown format %1 (this seqctl reads format %2)").arg(Shown(format)).arg(kFormat));
    }
    Venue v;
    v.name = reader.Text(reader.Need(o, QStringLiteral("name"), QStringLiteral("name")), QStringLiteral("name"));
    v.rackGapSeconds = reader.Seconds(o, QStringLiteral("rack_gap_seconds"), QStringLiteral("rack_gap_seconds"), 5);
    const QJsonValue racks = reader.Need(o, QStringLiteral("racks"), QStringLiteral("racks"));
    if (!racks.isArray() || racks.toArray().isEmpty()) {
        throw reader.Fault(QStringLiteral("racks"), QStringLiteral("expected a list of racks, not %1").arg(Shown(racks)));
    }
    // Checked before the racks are read, so an oversized list is refused as a whole.
    if (racks.toArray().size() > kMaxRacks) {
        throw reader.Fault(QStringLiteral("racks"),
                           QStringLiteral("at most %1 racks in one venue, not %2").arg(kMaxRacks).arg(racks.toArray().size()));
    }
    QSet<QString> ids;
    QMap<QString, int> ports;  // port key -> index of the rack that has it
    int index = 0;
    for (const QJsonValue r : racks.toArray()) {
        RackEntry rack = reader.Rack(r, index);
        // Rack has already checked the id's form; whether it is unique can only be told here,
        // against the racks read so far.
        if (ids.contains(rack.id)) {
            throw reader.Fault(QStringLiteral("racks[%1].id").arg(index), QStringLiteral("\"%1\" given twice").arg(rack.id));
        }
        ids.insert(rack.id);
        // Two racks on one line would answer for each other.
        const QString key = PortKey(rack.port);
        // Keys are compared rather than names, so two spellings of one line are caught. The
        // message gives the index of the rack that came first, which is why ports maps to an
        // index.
        if (ports.contains(key)) {
            throw reader.Fault(QStringLiteral("racks[%1].port").arg(index),
                               QStringLiteral("%1 is the port of racks[%2] already").arg(Shown(rack.port)).arg(ports.value(key)));
        }
        ports.insert(key, index);
        v.racks << rack;
        ++index;
    }
    v.timeZone = reader.Zone(o);
    v.schedule = reader.Items<ScheduleEntry>(o, QStringLiteral("schedule"), [&](const QJsonObject& e, const QString& at) {
        // v.racks is captured by reference and must be complete by now, or ids of racks still to
        // come would be refused as unknown.
        return reader.Entry(e, at, v.racks);
    });
    v.notify = reader.Items<NotifyTarget>(o, QStringLiteral("notify"), [&](const QJsonObject& t, const QString& at) {
        return reader.Target(t, at);
    });
    // Without the key v.mqtt is left untouched, which keeps a venue without a broker apart from
    // one with default settings.
    if (o.contains(QStringLiteral("mqtt"))) {
        v.mqtt = reader.Mqtt(o.value(QStringLiteral("mqtt")), v.name);
    }
    return v;
}

// The path is passed on as the source too, so messages name the file, and a relative password_file
// or ca_file is looked for in its directory.
Venue ReadVenue(const QString& path)
{
    return ParseVenue(device::ReadWholeFile(path), path);
}

}  // namespace serve
