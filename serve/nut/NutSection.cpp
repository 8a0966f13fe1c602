/*
 * Turns the venue's "nut" section into NutSettings, or throws at the first problem, so settings
 * are returned only when the whole section has passed. ReadNutSection reads each key that is
 * present and leaves the defaults for the others; Listen and Allow write into the settings it is
 * building. The keys under "names" are checked against the venue's racks, since NutModel later
 * looks names up by the same keys. The last two checks concern the whole: device names must
 * differ, and no key may be unknown.
 */
#include "NutSection.h"

#include <QJsonArray>
#include <QJsonObject>

#include "NutDevices.h"
#include "NutWire.h"
#include "Protocol.h"
#include "Ranges.h"
#include "Venue.h"
#include "VenueReader.h"

namespace serve {

namespace {

// "127.0.0.1:3493", "[::1]:3493", "0.0.0.0" (NUT's port).
void Listen(const VenueReader& reader, const QJsonValue& v, NutSettings* into)
{
    const QString at = QStringLiteral("nut.listen");
    const QString text = reader.Text(v, at);
    QString host = text;
    QString port;
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    const bool bracketed = text.startsWith(QLatin1Char('['));
    // A port is split off only where the colon is unambiguous: after a closing bracket, or as the
    // only colon. "::1" has two and no brackets, so it stays whole as an address and takes the
    // default port.
    if (bracketed ? text.contains(QLatin1String("]:")) : (colon >= 0 && text.indexOf(QLatin1Char(':')) == colon)) {
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    // QHostAddress takes an IPv6 address without brackets, so "[::1]" is reduced to "::1", whether
    // a port followed or not.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    bool ok = true;
    const uint p = port.isEmpty() ? NutSettings::kPort : port.toUInt(&ok);
    // The range is checked while the port is still a uint; cast to quint16 first, 70000 would pass
    // as 4464. The address must be a literal one, as setAddress does not look up host names.
    if (!ok || p > 65535 || !into->address.setAddress(host)) {
        throw reader.Fault(at, QStringLiteral("expected ADDRESS[:PORT] such as \"127.0.0.1:3493\", not %1").arg(Shown(v)));
    }
    into->port = quint16(p);
}

void Allow(const VenueReader& reader, const QJsonValue& v, NutSettings* into)
{
    // An empty list is refused rather than taken as "nobody": NutServer::allowed reads an empty
    // allow as loopback only.
    if (!v.isArray() || v.toArray().isEmpty()) {
        throw reader.Fault(QStringLiteral("nut.allow"), QStringLiteral("expected a list of networks such as [\"10.0.0.0/8\"], not %1").arg(Shown(v)));
    }
    int index = 0;
    for (const QJsonValue item : v.toArray()) {
        const QString at = QStringLiteral("nut.allow[%1]").arg(index++);
        const QString text = reader.Text(item, at);
        // A lone address is a network of one.
        QPair<QHostAddress, int> net;
        if (text.contains(QLatin1Char('/'))) {
            net = QHostAddress::parseSubnet(text);
        } else {
            const QHostAddress one(text);
            net = {one, one.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        // One test serves both branches, as parseSubnet also gives a null address for text it
        // cannot read.
        if (net.first.isNull()) {
            throw reader.Fault(at, QStringLiteral("expected an address or ADDRESS/BITS, not %1").arg(Shown(item)));
        }
        into->allow << net;
    }
}

// "rack", "rack/outlet" (power) or "rack/unit/outlet" (korvel): a name of the venue's.
bool Names(const Venue& venue, const QString& key)
{
    // Splitting gives at least one part even for an empty key, so first() is always there.
    const QStringList parts = key.split(QLatin1Char('/'));
    const RackEntry* rack = venue.Find(parts.first());
    if (rack == nullptr) {
        return false;
    }
    bool ok = true;
    const bool power = rack->protocol == device::Protocol::Power;
    if (parts.size() == 1) {
        return true;
    }
    // The exact count is settled before the parts are used, so for a korvel rack the unit is at 1
    // and the outlet is last.
    if (parts.size() != (power ? 2 : 3)) {
        return false;
    }
    const int outlet = parts.last().toInt(&ok);
    const int most = power ? seqproto::Range::kPowerOutletMax : seqproto::Range::kOutlets;
    if (!ok || outlet < 1 || outlet > most) {
        return false;
    }
    // A korvel key must name a unit the rack has: "r1/5/3" needs rack r1 to list unit 5.
    return power || rack->units.contains(parts.at(1).toInt(&ok));
}

}  // namespace

std::optional<NutSettings> ReadNutSection(const Venue& venue)
{
    if (!venue.sections.contains(QStringLiteral("nut"))) {
        return std::nullopt;
    }
    const VenueReader reader(venue);
    const QJsonValue value = venue.sections.value(QStringLiteral("nut"));
    if (!value.isObject()) {
        throw reader.Fault(QStringLiteral("nut"), QStringLiteral("expected an object, not %1").arg(Shown(value)));
    }
    const QJsonObject o = value.toObject();
    NutSettings s;
    if (o.contains(QStringLiteral("listen"))) {
        Listen(reader, o.value(QStringLiteral("listen")), &s);
    }
    if (o.contains(QStringLiteral("allow"))) {
        Allow(reader, o.value(QStringLiteral("allow")), &s);
    }
    if (o.contains(QStringLiteral("names"))) {
        const QJsonValue names = o.value(QStringLiteral("names"));
        if (!names.isObject()) {
            throw reader.Fault(QStringLiteral("nut.names"), QStringLiteral("expected an object, not %1").arg(Shown(names)));
        }
        const QJsonObject n = names.toObject();
        for (auto it = n.begin(); it != n.end(); ++it) {
            const QString at = QStringLiteral("nut.names.") + it.key();
            if (!Names(venue, it.key())) {
                throw reader.Fault(at, QStringLiteral("expected RACK, RACK/OUTLET (power) or RACK/UNIT/OUTLET (korvel) of the venue's"));
            }
            const QString name = reader.Text(it.value(), at);
            // The check has to be made here, because NutModel sends these names to clients as they
            // are.
            if (name.size() > 64 || !nut::IsPrintableAscii(name.toStdString())) {
                throw reader.Fault(at, QStringLiteral("expected up to 64 printable ASCII characters, not %1").arg(Shown(it.value())));
            }
            s.names[it.key()] = name;
        }
    }
    // A power rack named like a korvel rack's unit would be two devices of one name.
    const QList<NutDevice> devices = NutDevicesOf(venue.racks);
    // The list is sorted by name, so comparing neighbours finds every duplicate: power rack "a-1"
    // and unit 1 of korvel rack "a" both give "a-1". This runs even when the section has no names.
    for (int i = 1; i < devices.size(); ++i) {
        if (devices.at(i).name == devices.at(i - 1).name) {
            throw reader.Fault(QStringLiteral("nut"), QStringLiteral("two racks make the NUT device \"%1\" (%2 and %3)")
                                                          .arg(devices.at(i).name, devices.at(i - 1).rack, devices.at(i).rack));
        }
    }
    // A misspelt key is refused; otherwise its setting would quietly stay at the default.
    for (const QString& k : o.keys()) {
        static const QStringList known{QStringLiteral("listen"), QStringLiteral("allow"), QStringLiteral("names")};
        if (!known.contains(k)) {
            throw reader.Fault(QStringLiteral("nut.") + k, QStringLiteral("unknown key (known: %1)").arg(known.join(QStringLiteral(", "))));
        }
    }
    return s;
}

}  // namespace serve
