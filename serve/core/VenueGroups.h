// The venue file's "groups": outlets that are one thing to the staff ("the
// amps": outlets 1-2 of a bus unit and 1-4 of a power rack), in the order
// they are switched on (off: reversed), a gap between two members.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace serve {

struct RackEntry;
class VenueReader;

struct GroupMember {
    QString rack;
    int unit = 0;  // a korvel unit's address; 0 on a power rack
    QList<int> outlets;
};

struct Group {
    QString id;
    QString name;
    double gapSeconds = 0;
    QList<GroupMember> members;
};

// Checked against the racks: an unknown rack, unit or outlet, an outlet
// given twice in one group, an empty group or member, an id twice: a
// BadArguments Failure naming the key ("groups[0].members[1].unit").
QList<Group> ReadGroups(const VenueReader& reader, const QJsonObject& venue, const QList<RackEntry>& racks);

}  // namespace serve
