// A venue file: the racks of a hall, each a line of its own, in the order
// they are switched on (off in reverse).
//
//   {"format": 1, "name": "Hall A", "rack_gap_seconds": 5,
//    "racks": [{"id": "stage-left", "name": "...", "port": "COM3", "protocol": "korvel",
//               "units": [1, 5, 12], "poll_seconds": 5},
//              {"id": "amps", "name": "...", "port": "tcp://127.0.0.1:4001", "protocol": "power"}],
//    "timezone": "Europe/Berlin",
//    "schedule": [{"at": "08:00", "days": ["mon", "tue"] | "daily", "action": "on", "racks": ["amps"]}],
//    "notify": [{"url": "http://10.0.0.5:9000/hook", "events": ["alarm", "lost"]}],
//    "mqtt": {"url": "mqtt://10.0.0.2:1883" | "mqtts://broker.example:8883", "base": "seqctl/hall-a",
//             "username": "seqctl", "password_file": "/etc/seqctl/mqtt-password",
//             "ca_file": "/etc/seqctl/venue-ca.pem", "discovery_prefix": "homeassistant"}}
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

#include <map>
#include <QTimeZone>

#include <optional>

#include "MqttSettings.h"
#include "NotifyTarget.h"
#include "Protocol.h"
#include "Schedule.h"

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
    QList<RackEntry> racks;
    QTimeZone timeZone = QTimeZone::systemTimeZone();  // the schedule's clock
    QList<ScheduleEntry> schedule;
    QList<NotifyTarget> notify;
    std::optional<MqttSettings> mqtt;  // the MQTT bridge's broker, if any

    const RackEntry* Find(const QString& id) const;
};

Venue ReadVenue(const QString& path);
Venue ParseVenue(const QByteArray& json, const QString& source);

}  // namespace serve
