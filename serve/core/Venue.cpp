/*
 * Turns the JSON text of a venue into a Venue, or throws at the first problem with a message
 * naming the source and the key. ParseVenue checks the document and its format, then the venue's
 * own keys, and hands each entry of the rack list to RackReader, which knows one rack at a time.
 * What concerns several racks, such as a repeated id or port, is therefore checked in ParseVenue,
 * and groups come after the racks because they are read against them. The feature sections are
 * copied without being looked into. RackEntry's two name functions later answer from the names
 * stored here.
 */
#include "Venue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <cmath>

#include "ConfigFile.h"
#include "Failure.h"
#include "Ranges.h"
#include "Line.h"
#include "Operation.h"
#include "VenueReader.h"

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
    // The key leaves out the scheme and lowers the host, so two network names with the same host
    // and number collide even when their schemes or letter case differ.
    if (device::Line::IsNetworkName(port, &host, &number)) {
        return QStringLiteral("net:%1:%2").arg(host.toLower()).arg(number);
    }
    QString device = port;
    // Upper case first, so com3 and COM3 are looked up as the same name.
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        device = device::Line::DeviceForName(port.toUpper());
    }
    const QFileInfo file(device);
    // The canonical path follows symbolic links, so two links to one device give one key. It is
    // empty for a path that does not exist, and then all absent devices would share a key; the
    // absolute path keeps them apart.
    const QString canonical = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
#ifdef Q_OS_WIN
    // Windows paths ignore letter case, so the key does too.
    return QStringLiteral("dev:") + canonical.toLower();
#else
    return QStringLiteral("dev:") + canonical;
#endif
}

// The venue's own keys: its racks and their outlets.
class RackReader : public VenueReader {
public:
    using VenueReader::VenueReader;

    // Reads one entry of the rack list; the index serves only to name the place in a fault, such
    // as racks[2].port. The order matters: the protocol decides whether units are needed, and both
    // must be set before the outlet names are checked against them.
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
        // Only a missing name falls back to the id; one that is given must pass Text like any
        // other.
        r.name = o.contains(QStringLiteral("name")) ? Text(o.value(QStringLiteral("name")), at + QStringLiteral(".name")) : r.id;
        r.port = Text(Need(o, QStringLiteral("port"), at + QStringLiteral(".port")), at + QStringLiteral(".port"));
        // A name that starts like a network port must be a whole one, or it would be opened as a device path.
        for (const QString& scheme : {QStringLiteral("tcp"), QStringLiteral("rfc2217")}) {
            if (r.port.startsWith(scheme + QStringLiteral("://"), Qt::CaseInsensitive) && !device::Line::IsNetworkName(r.port)) {
                throw Fault(at + QStringLiteral(".port"), QStringLiteral("expected %1://HOST:PORT, not %2").arg(scheme, Shown(r.port)));
            }
        }
        const QJsonValue protocol = Need(o, QStringLiteral("protocol"), at + QStringLiteral(".protocol"));
        // A protocol that is not a string counts as an unknown one, so both mistakes end in the
        // same fault below.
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
                const double d = u.toDouble(-1);
                if (!u.isDouble() || d != int(d) || d < seqproto::Range::kUnitMin || d > seqproto::Range::kUnitMax) {
                    throw Fault(unitsAt, QStringLiteral("%1 is no unit address (%2..%3)")
                                             .arg(Shown(u)).arg(seqproto::Range::kUnitMin).arg(seqproto::Range::kUnitMax));
                }
                // An address is also the key of its outlet names, so a second entry for it could
                // have none of its own. The list keeps the file's order.
                if (r.units.contains(int(d))) {
                    throw Fault(unitsAt, QStringLiteral("unit %1 given twice").arg(int(d)));
                }
                r.units << int(d);
            }
        } else if (o.contains(QStringLiteral("units"))) {
            // Refused rather than ignored: even an empty or null "units" is a fault on a power
            // sequencer.
            throw Fault(unitsAt, QStringLiteral("a power sequencer has no unit addresses"));
        }
        r.pollSeconds = Seconds(o, QStringLiteral("poll_seconds"), at + QStringLiteral(".poll_seconds"), 5);
        OutletNames(o, at + QStringLiteral(".outlets"), r);
        return r;
    }

    // "outlets": korvel {"ADDRESS": [names]}, power [names].
    void OutletNames(const QJsonObject& o, const QString& at, RackEntry& r) const
    {
        // A missing key gives an undefined value and leaves the rack without names. An explicit
        // null is not undefined, so it goes on to the type checks and is refused.
        const QJsonValue v = o.value(QStringLiteral("outlets"));
        if (v.isUndefined()) {
            return;
        }
        if (r.protocol == device::Protocol::Power) {
            if (!v.isArray()) {
                throw Fault(at, QStringLiteral("expected a list of up to %1 names, not %2").arg(seqproto::Range::kSlots).arg(Shown(v)));
            }
            // A power sequencer has no unit address, so its names go under 0, and callers must ask
            // for unit 0 to get them.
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
            // JSON keys are text, so "5" becomes 5 here. A key that is no number, or a number
            // missing from the rack's units, is refused, so no names are stored for a unit the
            // rack lacks.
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
            r.outletNames[unit] = OutletNameList(it.value().toArray(), seqproto::Range::kOutlets, unitAt);
        }
    }

    // Gives back exactly as many names as the unit has outlets. A list that is too long is a
    // fault; a shorter one is filled up at the end.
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
            // Counts code points, not UTF-16 units: a character outside the basic plane takes two
            // units in a QString but counts once towards the 32.
            const qsizetype length = name.toUcs4().size();
            if (length > kMaxNameLength) {
                throw Fault(nameAt, QStringLiteral("at most %1 characters, not %2").arg(kMaxNameLength).arg(length));
            }
            for (const QChar c : name) {
                // Line feeds and tabs are in this category, so a name cannot break a log line or a
                // label.
                if (c.category() == QChar::Other_Control) {
                    throw Fault(nameAt, QStringLiteral("control characters are not taken"));
                }
            }
            names << name;
        }
        // With 8 outlets and two names given, six empty ones are added, so the position in the
        // list is always the outlet number less one.
        while (names.size() < most) {
            names << QString();
        }
        return names;
    }


};

}  // namespace

bool IsRackId(const QString& id)
{
    if (id.isEmpty() || id.size() > kMaxIdLength) {
        return false;
    }
    for (const QChar c : id) {
        // Plain ranges instead of isLetter or isDigit, which would also let through capitals,
        // accented letters and the digits of other scripts.
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        c == QLatin1Char('-');
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The pointer is to an element of racks: it is good only while the venue lives and its list is not
// changed. An unknown id gives null.
const RackEntry* Venue::Find(const QString& id) const
{
    for (const RackEntry& r : racks) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

// The list has full length whether or not names were given: stored lists were filled up when read,
// and a unit without an entry gets blanks, their number chosen by the protocol.
QStringList RackEntry::NamesOf(int unit) const
{
    const auto it = outletNames.find(unit);
    if (it != outletNames.end()) {
        return it->second;
    }
    QStringList blank;
    for (int i = protocol == device::Protocol::Power ? seqproto::Range::kSlots : seqproto::Range::kOutlets; i > 0; --i) {
        blank << QString();
    }
    return blank;
}

// Outlets count from 1 and the list from 0. An outlet out of range, 0 included, gives an empty
// name because value() does not fail on a bad index.
QString RackEntry::OutletName(int unit, int outlet) const
{
    const auto it = outletNames.find(unit);
    return it == outletNames.end() ? QString() : it->second.value(outlet - 1);
}

Venue ParseVenue(const QByteArray& json, const QString& source)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Must come before the object check: a failed parse leaves an empty document, which would be
    // reported as "not a JSON object" and lose the offset.
    if (error.error != QJsonParseError::NoError) {
        throw device::BadArguments(
            QStringLiteral("%1: malformed JSON at offset %2: %3").arg(source).arg(error.offset).arg(error.errorString()));
    }
    if (!doc.isObject()) {
        throw device::BadArguments(QStringLiteral("%1: malformed venue file: not a JSON object").arg(source));
    }
    const RackReader reader(source);
    const QJsonObject o = doc.object();
    const QJsonValue format = reader.Need(o, QStringLiteral("format"), QStringLiteral("format"));
    // Checked ahead of the other keys, so a file of another format is refused for its format and
    // not for some key that differs. The number 1.0 passes, the text "1" does not.
    if (!format.isDouble() || format.toDouble() != kFormat) {
        throw reader.Fault(QStringLiteral("format"),
                           QStringLiteral("unknown format %1 (this seqctl reads format %2)").arg(Shown(format)).arg(kFormat));
    }
    Venue v;
    v.name = reader.Text(reader.Need(o, QStringLiteral("name"), QStringLiteral("name")), QStringLiteral("name"));
    v.rackGapSeconds = reader.Seconds(o, QStringLiteral("rack_gap_seconds"), QStringLiteral("rack_gap_seconds"), 5);
    if (o.contains(QStringLiteral("cycle_off_seconds"))) {
        const QJsonValue off = o.value(QStringLiteral("cycle_off_seconds"));
        // A value such as 2.5 differs from its floor and is refused. Leaving the key out keeps 0,
        // which VenueCore replaces with OffTime's default.
        if (!off.isDouble() || off.toDouble() != std::floor(off.toDouble()) || off.toDouble() < device::OffTime::kMinSeconds ||
            off.toDouble() > device::OffTime::kMaxSeconds) {
            throw reader.Fault(QStringLiteral("cycle_off_seconds"), QStringLiteral("expected whole seconds from %1 to %2, not %3")
                                                                      .arg(device::OffTime::kMinSeconds).arg(device::OffTime::kMaxSeconds).arg(Shown(off)));
        }
        v.cycleOffSeconds = off.toInt();
    }
    const QJsonValue racks = reader.Need(o, QStringLiteral("racks"), QStringLiteral("racks"));
    if (!racks.isArray() || racks.toArray().isEmpty()) {
        throw reader.Fault(QStringLiteral("racks"), QStringLiteral("expected a list of racks, not %1").arg(Shown(racks)));
    }
    if (racks.toArray().size() > kMaxRacks) {
        throw reader.Fault(QStringLiteral("racks"),
                           QStringLiteral("at most %1 racks in one venue, not %2").arg(kMaxRacks).arg(racks.toArray().size()));
    }
    QSet<QString> ids;
    QMap<QString, int> ports;  // port key -> index of the rack that has it
    int index = 0;
    for (const QJsonValue r : racks.toArray()) {
        RackEntry rack = reader.Rack(r, index);
        // Compared with the racks read so far, so the fault falls on the later of two equal ids.
        if (ids.contains(rack.id)) {
            throw reader.Fault(QStringLiteral("racks[%1].id").arg(index), QStringLiteral("\"%1\" given twice").arg(rack.id));
        }
        ids.insert(rack.id);
        // Two racks on one line would answer for each other.
        const QString key = PortKey(rack.port);
        if (ports.contains(key)) {
            throw reader.Fault(QStringLiteral("racks[%1].port").arg(index),
                               QStringLiteral("%1 is the port of racks[%2] already").arg(Shown(rack.port)).arg(ports.value(key)));
        }
        ports.insert(key, index);
        v.racks << rack;
        ++index;
    }
    v.groups = ReadGroups(reader, o, v.racks);
    // Each feature reads its own section (AutomationSections.h, MqttSection.h, NutSection.h).
    for (const QString& key : {QStringLiteral("timezone"), QStringLiteral("schedule"), QStringLiteral("notify"), QStringLiteral("mqtt"),
                               QStringLiteral("nut")}) {
        // Only keys that are present are copied, so a feature can tell a missing section from one
        // given as null.
        if (o.contains(key)) {
            v.sections.insert(key, o.value(key));
        }
    }
    v.source = source;
    // For /srv/hall/venue.json this is /srv/hall. It is made absolute now, so a later change of
    // working directory does not move it.
    v.folder = QFileInfo(source).absolutePath();
    return v;
}

// The path doubles as the source: faults name it, and the venue's folder is taken from it.
Venue ReadVenue(const QString& path)
{
    return ParseVenue(device::ReadWholeFile(path), path);
}

}  // namespace serve
