/*
 * Turns the timezone, schedule and notify sections of an already read venue into typed values,
 * refusing what does not fit. VenueReader fetches keys and walks the lists, while Zone, Entry and
 * Target each check one kind of value and throw the reader's Fault with the key's place in the
 * file. Schedule entries are checked against the venue's own racks and groups, so those must be
 * filled in before ReadAutomationSections is called. The first fault ends the reading, and no
 * partial result comes back.
 */
#include "AutomationSections.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>
#include <QSslSocket>

#include "Venue.h"
#include "VenueReader.h"

namespace serve {

namespace {

QTimeZone Zone(const VenueReader& reader, const QJsonObject& o)
{
    const QString at = QStringLiteral("timezone");
    if (!o.contains(at)) {
        return QTimeZone::systemTimeZone();
    }
    const QJsonValue v = o.value(at);
    // toString gives an empty text for a value that is no string, so the type is tested as well;
    // the same pairing guards the time, the group and the url further down.
    const QTimeZone zone(v.toString().toUtf8());
    if (!v.isString() || !zone.isValid()) {
        throw reader.Fault(at, QStringLiteral("expected an IANA time zone such as \"Asia/Shanghai\", not %1").arg(Shown(v)));
    }
    return zone;
}

// Builds one schedule entry; at is its place in the file and goes in front of each key named in a
// fault. An entry naming neither a group nor racks is let through with e.racks as ScheduleEntry
// starts it.
ScheduleEntry Entry(const VenueReader& reader, const QJsonObject& o, const QString& at, const QList<RackEntry>& racks,
                    const QList<Group>& groups)
{
    ScheduleEntry e;
    const QJsonValue time = reader.Need(o, QStringLiteral("at"), at + QStringLiteral(".at"));
    const std::optional<int> minute = ParseTimeOfDay(time.toString());
    if (!time.isString() || !minute) {
        throw reader.Fault(at + QStringLiteral(".at"), QStringLiteral("expected HH:MM from 00:00 to 23:59, not %1").arg(Shown(time)));
    }
    e.minute = *minute;
    const QJsonValue days = reader.Need(o, QStringLiteral("days"), at + QStringLiteral(".days"));
    // "daily" leaves e.days at the value ScheduleEntry starts with; only a list of days replaces
    // it.
    if (days != QJsonValue(QStringLiteral("daily"))) {
        if (!days.isArray()) {
            throw reader.Fault(at + QStringLiteral(".days"),
                               QStringLiteral("expected \"daily\" or a list of mon, tue, wed, thu, fri, sat, sun, not %1").arg(Shown(days)));
        }
        // Cleared first because the loop only adds bits; without this, days not in the list would
        // keep the bits set by default.
        e.days = 0;
        for (const QString& day : reader.Names(days, at + QStringLiteral(".days"), [](const QString& d) { return ParseDayBit(d).has_value(); },
                                               QStringLiteral("mon, tue, wed, thu, fri, sat, sun"))) {
            // Dereferenced without a test, which relies on Names passing on only days that the
            // predicate accepts.
            e.days |= *ParseDayBit(day);
        }
    }
    const QJsonValue action = reader.Need(o, QStringLiteral("action"), at + QStringLiteral(".action"));
    // Compared as JSON values, so only these two exact strings pass: true, 1 or "ON" are refused.
    if (action != QJsonValue(QStringLiteral("on")) && action != QJsonValue(QStringLiteral("off"))) {
        throw reader.Fault(at + QStringLiteral(".action"), QStringLiteral("expected \"on\" or \"off\", not %1").arg(Shown(action)));
    }
    e.on = action.toString() == QLatin1String("on");
    if (o.contains(QStringLiteral("group"))) {
        const QString groupAt = at + QStringLiteral(".group");
        // Both keys add to e.racks, so an entry with the two of them would list racks twice.
        if (o.contains(QStringLiteral("racks"))) {
            throw reader.Fault(groupAt, QStringLiteral("a group or racks, not both"));
        }
        const QJsonValue id = o.value(QStringLiteral("group"));
        const auto group = std::find_if(groups.begin(), groups.end(), [&id](const Group& g) { return g.id == id.toString(); });
        if (!id.isString() || group == groups.end()) {
            throw reader.Fault(groupAt, QStringLiteral("no group %1 in this venue").arg(Shown(id)));
        }
        e.group = group->id;
        // The group is resolved to its racks here, when the file is read. Looping over the venue's
        // racks and not over the members gives each rack once and in the venue's order: members in
        // racks b, a, b of a venue listing a, b yield a, b.
        for (const RackEntry& r : racks) {
            if (std::any_of(group->members.begin(), group->members.end(), [&r](const GroupMember& m) { return m.rack == r.id; })) {
                e.racks << r.id;
            }
        }
    }
    if (o.contains(QStringLiteral("racks"))) {
        const QStringList named = reader.Names(o.value(QStringLiteral("racks")), at + QStringLiteral(".racks"), [&racks](const QString& id) {
            return std::any_of(racks.begin(), racks.end(), [&id](const RackEntry& r) { return r.id == id; });
        }, QStringLiteral("the venue's rack ids"));
        // Switched as the venue switches them: in its order.
        for (const RackEntry& r : racks) {
            if (named.contains(r.id)) {
                e.racks << r.id;
            }
        }
    }
    return e;
}

NotifyTarget Target(const VenueReader& reader, const QJsonObject& o, const QString& at)
{
    NotifyTarget t;
    const QJsonValue url = reader.Need(o, QStringLiteral("url"), at + QStringLiteral(".url"));
    t.url = QUrl(url.toString(), QUrl::StrictMode);
    // https counts only when this Qt can do TLS; otherwise such a url is refused at reading, not
    // at the first event.
    const bool https = t.url.scheme() == QLatin1String("https") && QSslSocket::supportsSsl();
    if (!url.isString() || !t.url.isValid() || (t.url.scheme() != QLatin1String("http") && !https) || t.url.host().isEmpty()) {
        throw reader.Fault(at + QStringLiteral(".url"), QStringLiteral("expected http://HOST[:PORT]/PATH, not %1").arg(Shown(url)));
    }
    t.events = reader.Names(reader.Need(o, QStringLiteral("events"), at + QStringLiteral(".events")), at + QStringLiteral(".events"),
                            [](const QString& e) { return NotifyEvents().contains(e); }, NotifyEvents().join(QStringLiteral(", ")));
    return t;
}

}  // namespace

AutomationSections ReadAutomationSections(const Venue& venue)
{
    const VenueReader reader(venue);
    const QJsonObject& o = venue.sections;
    AutomationSections a;
    // The order here decides which fault is reported when several sections have one.
    a.timeZone = Zone(reader, o);
    a.schedule = reader.Items<ScheduleEntry>(o, QStringLiteral("schedule"), [&](const QJsonObject& e, const QString& at) {
        return Entry(reader, e, at, venue.racks, venue.groups);
    });
    a.notify = reader.Items<NotifyTarget>(o, QStringLiteral("notify"), [&](const QJsonObject& t, const QString& at) {
        return Target(reader, t, at);
    });
    return a;
}

}  // namespace serve
