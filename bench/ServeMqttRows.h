// The MQTT bridge's rows of seqbench_serve (bench/serve_mqtt_rows.cpp), built
// where libmosquitto and the mosquitto broker are at hand.
#pragma once

#include <QList>
#include <QString>

namespace servebench {

// A status reply's last byte to the unit's message at a subscriber on the
// bridge's broker, over count changes of the unit's state.
int MqttReplyRow(const QString& seqctl, int count);

// For every count of racks: korvel racks on tcp:// simulators, a server for
// every perServer of them (a hall, its own base on the one broker), one outlet
// of every rack switched once a second; the changes and the bridges' messages
// a second, the servers' memory and CPU, the broker's CPU. withoutToo: each
// count once more with no broker in the venue files.
int MqttRacksRow(const QString& seqctl, const QString& sim, const QList<int>& counts, int perServer, bool withoutToo, int seconds);

}  // namespace servebench
