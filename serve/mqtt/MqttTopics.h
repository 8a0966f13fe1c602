// The MQTT bridge's topics and the commands read from them, in one place
// (docs/mqtt.md lists the same; the payloads are in MqttPayloads.h). QtCore
// only, so a fuzzer can take the command parser on its own:
//
//   <base>/status                        online | offline (retained; the server's last will)
//   <base>/job                           the last venue job, as GET /api/jobs/ID (retained)
//   <base>/set                           ON | OFF: the venue's on/off sequence
//   <base>/<rack>                        {"link": ...} and, for a power rack, currents, alarms, thresholds (retained)
//   <base>/<rack>/availability           online | offline: the rack's line is open or not (retained)
//   <base>/<rack>/set                    ON | OFF: the rack's own on/off sequence
//   <base>/<rack>/<unit>                 a korvel unit as the API shows it, without age_ms (retained)
//   <base>/<rack>/<unit>/outlet/<k>/set  ON | OFF: a korvel unit's outlet k closed | opened
//   <base>/bridge/entities               every retained topic the bridge published (retained)
//   <base>/bridge/result                 what became of a command (not retained)
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace serve::mqtt {

inline const QByteArray kOnline = "online";
inline const QByteArray kOffline = "offline";
inline const QByteArray kOn = "ON";
inline const QByteArray kOff = "OFF";
// A command's payload is told back (on bridge/result, in an error) by its first bytes only.
constexpr int kEchoBytes = 32;

struct Topics {
    QString base;
    QString prefix;  // Home Assistant's discovery prefix

    QString Status() const { return base + QStringLiteral("/status"); }
    QString Job() const { return base + QStringLiteral("/job"); }
    QString VenueSet() const { return base + QStringLiteral("/set"); }
    QString Rack(const QString& rack) const { return base + QLatin1Char('/') + rack; }
    QString Availability(const QString& rack) const { return Rack(rack) + QStringLiteral("/availability"); }
    QString RackSet(const QString& rack) const { return Rack(rack) + QStringLiteral("/set"); }
    QString Unit(const QString& rack, int unit) const { return Rack(rack) + QLatin1Char('/') + QString::number(unit); }
    QString OutletSet(const QString& rack, int unit, int outlet) const
    {
        return Unit(rack, unit) + QStringLiteral("/outlet/%1/set").arg(outlet);
    }
    QString Entities() const { return base + QStringLiteral("/bridge/entities"); }
    QString Sync() const { return base + QStringLiteral("/bridge/sync"); }
    QString Result() const { return base + QStringLiteral("/bridge/result"); }
    QString HomeAssistantStatus() const { return prefix + QStringLiteral("/status"); }
    // The patterns the bridge takes commands on.
    QStringList CommandPatterns() const
    {
        return {VenueSet(), base + QStringLiteral("/+/set"), base + QStringLiteral("/+/+/outlet/+/set")};
    }
    // Home Assistant's node id: the base in the characters a discovery topic allows.
    QString Node() const;
};

// A command read from a topic and its payload.
struct Command {
    enum class Target { Venue, Rack, Outlet } target = Target::Venue;
    QString rack;
    int unit = 0;
    int outlet = 0;
    bool on = false;
};
// None when the topic is no command topic; a BadArguments Failure when it is
// one with an empty rack, a unit or an outlet the API would refuse, or a
// payload other than ON or OFF.
std::optional<Command> ParseCommand(const Topics& topics, const QString& topic, const QByteArray& payload);

}  // namespace serve::mqtt
