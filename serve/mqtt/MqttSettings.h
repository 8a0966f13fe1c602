// A venue's MQTT broker, as its file names it:
//   "mqtt": {"url": "mqtt://host:1883" | "mqtts://host:8883", "base": "seqctl/hall-a", "username": "...",
//            "password_file": "/etc/seqctl/mqtt-password", "ca_file": "/etc/seqctl/venue-ca.pem",
//            "discovery_prefix": "homeassistant"}
#pragma once

#include <QByteArray>
#include <QString>

namespace serve {

struct MqttSettings {
    QString host;
    quint16 port = 1883;
    QString base;  // every topic of the bridge starts with it
    QString username;  // empty: none
    QByteArray password;  // the password file's first line
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool tls = false;  // mqtts://: the broker's certificate is checked against host
    QString caFile;  // with tls: the CAs trusted instead of the system's; empty: the system's
};

// The client's retries and keepalive.
struct MqttTiming {
    int firstRetryMs = 1000;  // doubled after each failed try
    int lastRetryMs = 60000;
    int connectTimeoutMs = 10000;  // from the lookup to the broker's CONNACK
    int keepaliveSeconds = 30;
};

}  // namespace serve
