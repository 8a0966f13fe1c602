// The MQTT bridge's retained payloads: the racks' and units' state, and Home
// Assistant's discovery configs for them (topics in MqttTopics.h).
//
// The state payloads carry the keys of the HTTP API (device/Keys.h): one name
// for each thing everywhere; Home Assistant reads them through value templates.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "MqttTopics.h"
#include "Venue.h"

namespace serve::mqtt {

// The state payloads, made of the objects the rack's events and Detail() carry.
QByteArray UnitPayload(const QJsonObject& unit);
QByteArray RackPayload(const RackEntry& rack, const QString& link, const QJsonObject& power);

// One retained discovery config.
struct Config {
    QString topic;
    QByteArray payload;
};
// A korvel unit's outlets as switches; firmware: empty until known.
QList<Config> UnitConfigs(const Topics& topics, const RackEntry& rack, int unit, const QString& firmware);
// A power rack's currents as sensors and its alarms as binary sensors.
QList<Config> PowerConfigs(const Topics& topics, const RackEntry& rack);

}  // namespace serve::mqtt
