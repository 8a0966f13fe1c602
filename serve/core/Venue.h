// A venue file: the racks of a hall, each a line of its own, in the order
// they are switched on (off in reverse).
//
//   {"format": 1, "name": "Hall A", "rack_gap_seconds": 5,
//    "racks": [{"id": "stage-left", "name": "...", "port": "COM3", "protocol": "korvel",
//               "units": [1, 5, 12], "poll_seconds": 5},
//              {"id": "amps", "name": "...", "port": "tcp://127.0.0.1:4001", "protocol": "power"}],
//    "timezone": ..., "schedule": [...], "notify": [...], "mqtt": {...}, "nut": {...}}
//
// The feature sections (timezone, schedule, notify, mqtt, nut) are kept as
// given: each feature reads its own (AutomationSections.h, MqttSection.h,
// NutSection.h) and
// VenueFile.h reads the whole file.
//
// A rack may name its outlets for people: korvel, "outlets": {"5": [up to 8
// names]} by unit address; power, "outlets": [up to 10 names] (8 outlets, the
// screen, the total).
//
// Checked like a configuration file before anything is opened: a problem is
// a BadArguments Failure naming the source, the key and what is wrong.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QJsonObject>

#include <map>

#include "VenueGroups.h"
#include "Protocol.h"

namespace serve {

struct RackEntry {
    QString id;        // [a-z0-9-]{1,32}, unique in the venue
    QString name;      // shown to people; the id when not given
    QString port;      // COMn, a device path or tcp://HOST:PORT
    device::Protocol protocol = device::Protocol::Korvel;
    QList<int> units;  // korvel: the bus's addresses, in the order shown
    double pollSeconds = 5;  // 0: no polling

    // Outlet names, "" where none is given; key: a korvel unit's address, 0
    // for a power sequencer. Read them through the two functions below.
    std::map<int, QStringList> outletNames;
    // A korvel unit's 8 names; a power sequencer's 10 (unit 0).
    QStringList NamesOf(int unit) const;
    // The name of outlet 1..8 (power: 9 the screen, 10 the total); "" when none.
    QString OutletName(int unit, int outlet) const;
};

struct Venue {
    QString name;
    double rackGapSeconds = 5;
    int cycleOffSeconds = 0;  // an outlet cycle's off-time when the request names none; 0: OffTime's default
    QList<RackEntry> racks;
    QList<Group> groups;  // in the file's order
    // The feature sections as the file gives them: "timezone", "schedule",
    // "notify", "mqtt", "nut" (those present).
    QJsonObject sections;
    QString source;  // the file as its problems name it
    QString folder;  // where the file's relative names (a password file, a CA file) are read

    const RackEntry* Find(const QString& id) const;
};

// A rack's or a group's id: 1 to 32 of a-z, 0-9 and -.
bool IsRackId(const QString& id);

Venue ReadVenue(const QString& path);
Venue ParseVenue(const QByteArray& json, const QString& source);

}  // namespace serve
