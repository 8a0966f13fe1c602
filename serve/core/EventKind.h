#pragma once
// What an event of the venue tells, as its "kind": one list for the racks and
// the core that send events, the live stream, the MQTT bridge that reads them,
// the schema and the page.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace serve {

// In the order of EventKindNames().
enum class EventKind {
    Unit,     // a korvel unit's state
    Power,    // a power rack's readings
    Link,     // a rack's line opened, lost or closed
    Traffic,  // a frame on a rack's line
    Job,      // a venue job's progress
    Log,      // a row of the event log was stored
    Cycle,    // an outlet's cycle moved on
    GroupJob, // a group's job moved on
};

const QStringList& EventKindNames();
QString NameOf(EventKind kind);
// The kind an event names; nullopt for none of them.
std::optional<EventKind> KindOf(const QJsonObject& event);
// An event of this kind: {"kind": name}.
QJsonObject EventOf(EventKind kind);

}  // namespace serve
