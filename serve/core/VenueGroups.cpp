/*
 * Turns the venue file's "groups" list into Group values and throws a BadArguments Failure at the
 * first problem. ReadGroups hands each object to ReadGroup, which hands each member to ReadMember,
 * and the key path grows on the way so that a fault names its exact place. Each level checks what
 * it alone can see: a member against the racks, a group for an outlet met twice, the whole list
 * for an id met twice. The racks must have been read before, as members are looked up in them.
 */
#include "VenueGroups.h"

#include <QJsonArray>
#include <QSet>

#include "Protocol.h"
#include "Ranges.h"
#include "Venue.h"
#include "VenueReader.h"

namespace serve {

namespace {

// The rack is resolved first because its protocol decides the rest: whether "unit" is required or
// refused, and how high an outlet number may go.
GroupMember ReadMember(const VenueReader& reader, const QJsonValue& value, const QString& at, const QList<RackEntry>& racks)
{
    if (!value.isObject()) {
        throw reader.Fault(at, QStringLiteral("expected an object, not %1").arg(Shown(value)));
    }
    const QJsonObject o = value.toObject();
    GroupMember m;
    m.rack = reader.Text(reader.Need(o, QStringLiteral("rack"), at + QStringLiteral(".rack")), at + QStringLiteral(".rack"));
    const RackEntry* rack = nullptr;
    for (const RackEntry& r : racks) {
        if (r.id == m.rack) {
            rack = &r;
        }
    }
    if (rack == nullptr) {
        throw reader.Fault(at + QStringLiteral(".rack"), QStringLiteral("no rack %1 in this venue").arg(Shown(m.rack)));
    }
    const bool korvel = rack->protocol == device::Protocol::Korvel;
    const QString unitAt = at + QStringLiteral(".unit");
    if (korvel) {
        const QJsonValue unit = reader.Need(o, QStringLiteral("unit"), unitAt);
        // toInt() gives 0 for a number that is not whole, so 2.5 becomes 0 and the last comparison
        // (2.5 against 0) refuses it whatever units the rack has.
        if (!unit.isDouble() || !rack->units.contains(unit.toInt()) || unit.toDouble() != unit.toInt()) {
            QStringList units;
            for (const int u : rack->units) {
                units << QString::number(u);
            }
            throw reader.Fault(unitAt, QStringLiteral("%1 is not a unit of rack %2 (%3)").arg(Shown(unit), m.rack, units.join(QStringLiteral(", "))));
        }
        m.unit = unit.toInt();
    } else if (o.contains(QStringLiteral("unit"))) {
        // A unit on a power rack is refused, not ignored; m.unit keeps its 0, which ReadGroup
        // relies on for its wording.
        throw reader.Fault(unitAt, QStringLiteral("rack %1 is a power sequencer: it has no units").arg(m.rack));
    }
    const QString outletsAt = at + QStringLiteral(".outlets");
    const QJsonValue outlets = reader.Need(o, QStringLiteral("outlets"), outletsAt);
    if (!outlets.isArray() || outlets.toArray().isEmpty()) {
        throw reader.Fault(outletsAt, QStringLiteral("expected a non-empty list of outlets, not %1").arg(Shown(outlets)));
    }
    const int max = korvel ? seqproto::Range::kOutletMax : seqproto::Range::kPowerOutletMax;
    for (const QJsonValue k : outlets.toArray()) {
        // A fraction fails here as it does for the unit; both ends, 1 and max, are allowed. An
        // outlet repeated within the list passes here and is caught by ReadGroup.
        if (!k.isDouble() || k.toDouble() != k.toInt() || k.toInt() < 1 || k.toInt() > max) {
            throw reader.Fault(outletsAt, QStringLiteral("%1 is not an outlet (1..%2)").arg(Shown(k)).arg(max));
        }
        m.outlets << k.toInt();
    }
    return m;
}

Group ReadGroup(const VenueReader& reader, const QJsonObject& o, const QString& at, const QList<RackEntry>& racks)
{
    Group g;
    const QJsonValue id = reader.Need(o, QStringLiteral("id"), at + QStringLiteral(".id"));
    // A group's id follows the same rule as a rack's id.
    if (!id.isString() || !IsRackId(id.toString())) {
        throw reader.Fault(at + QStringLiteral(".id"), QStringLiteral("expected 1 to 32 of a-z, 0-9 and -, not %1").arg(Shown(id)));
    }
    g.id = id.toString();
    // Only an absent name falls back to the id; a blank one is a fault from Text.
    g.name = o.contains(QStringLiteral("name")) ? reader.Text(o.value(QStringLiteral("name")), at + QStringLiteral(".name")) : g.id;
    g.gapSeconds = reader.Seconds(o, QStringLiteral("gap_seconds"), at + QStringLiteral(".gap_seconds"), 0);
    const QString membersAt = at + QStringLiteral(".members");
    const QJsonValue members = reader.Need(o, QStringLiteral("members"), membersAt);
    if (!members.isArray() || members.toArray().isEmpty()) {
        throw reader.Fault(membersAt, QStringLiteral("expected a non-empty list of members, not %1").arg(Shown(members)));
    }
    // An outlet in two places of one group would be switched twice, in two orders.
    QSet<QString> seen;
    int index = 0;
    for (const QJsonValue m : members.toArray()) {
        const QString memberAt = QStringLiteral("%1[%2]").arg(membersAt).arg(index++);
        GroupMember member = ReadMember(reader, m, memberAt, racks);
        for (const int k : member.outlets) {
            // The unit is part of the key, so outlet 3 of unit 1 and outlet 3 of unit 2 on one
            // rack do not clash, while a repeat within one member or across two members does.
            const QString where = QStringLiteral("%1 unit %2 outlet %3").arg(member.rack).arg(member.unit).arg(k);
            if (seen.contains(where)) {
                // Unit 0 means a power rack, so the message then names the rack alone.
                throw reader.Fault(memberAt + QStringLiteral(".outlets"),
                                   QStringLiteral("outlet %1 of %2 is in this group already").arg(k).arg(
                                       member.unit > 0 ? QStringLiteral("rack %1 unit %2").arg(member.rack).arg(member.unit)
                                                       : QStringLiteral("rack %1").arg(member.rack)));
            }
            seen.insert(where);
        }
        g.members << member;
    }
    return g;
}

}  // namespace

// A venue without "groups" yields an empty list. Ids are compared only after every group has been
// read, so a fault inside a group is reported before a repeated id.
QList<Group> ReadGroups(const VenueReader& reader, const QJsonObject& venue, const QList<RackEntry>& racks)
{
    const QList<Group> groups = reader.Items<Group>(
        venue, QStringLiteral("groups"),
        [&reader, &racks](const QJsonObject& o, const QString& at) { return ReadGroup(reader, o, at, racks); });
    QSet<QString> ids;
    for (int i = 0; i < groups.size(); ++i) {
        if (ids.contains(groups[i].id)) {
            // The later of the two is named: with ids amps, stage, amps the fault is at
            // groups[2].id.
            throw reader.Fault(QStringLiteral("groups[%1].id").arg(i), QStringLiteral("\"%1\" given twice").arg(groups[i].id));
        }
        ids.insert(groups[i].id);
    }
    return groups;
}

}  // namespace serve
