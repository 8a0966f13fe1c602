// The venue on an MQTT broker (topics in MqttTopics.h): the racks' state
// published as it changes, commands taken on the set topics and run as the
// HTTP API runs them, and every rack made known to Home Assistant by its
// discovery configs.
//
// Only what changed is published, in flushes at least kFlushMs apart: a rack
// that reports ten times a second costs the broker five messages a second at
// most. The first change after a quiet spell goes out at once; the changes
// that follow it wait for the spell's end. After every (re)connection the whole state is
// published again, so nothing stale stays retained; configs and states of
// racks that left the venue file are cleared, found in <base>/bridge/entities.
#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

#include "Journal.h"
#include "MqttClient.h"
#include "MqttPayloads.h"
#include "Venue.h"

namespace serve {

class Rack;

class MqttBridge : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushMs = 200;

    // Who the event log names for the bridge's commands.
    static inline const Actor kActor{QStringLiteral("mqtt"), QStringLiteral("mqtt")};

    // startVenue: starts the venue's on/off job; empty, or why it was refused.
    using StartVenue = std::function<QString(bool on)>;
    // run: runs a command's words (as POST /api/racks/ID/run takes them) on a
    // rack, logged; done: empty, or why it failed.
    using RunCommand = std::function<void(Rack& rack, const QStringList& words, std::function<void(const QString& error)> done)>;

    MqttBridge(MqttSettings settings, QList<Rack*> racks, StartVenue startVenue, RunCommand run, MqttTiming timing = {},
               QObject* parent = nullptr);
    ~MqttBridge() override;  // says offline and goodbye

    void Start();
    // {"state": "connected|connecting|disconnected", "error": ""}
    QJsonObject StateJson() const;
    const MqttClient& Client() const { return client_; }

    // A rack's event (kinds unit, power, link) and a venue job's change.
    void Take(const QJsonObject& event);
    void JobChanged(const QJsonObject& job);

private:
    void connected();
    void message(const QString& topic, const QByteArray& payload, bool retained);
    // The broker has sent everything retained before the sync: stale topics
    // are cleared, then every config and state published.
    void synced();
    void command(const QString& topic, const QByteArray& payload);
    void answer(const QString& topic, const QByteArray& payload, const QString& error);

    void want(const QString& topic, const QByteArray& payload);
    void scheduleFlush();
    void flush();
    void publishConfigs(const QList<mqtt::Config>& configs);
    QList<mqtt::Config> allConfigs() const;
    // What the racks know now, as wanted topics.
    void takeRacks();
    Rack* find(const QString& id) const;

    MqttSettings settings_;
    mqtt::Topics topics_;
    QList<Rack*> racks_;
    StartVenue startVenue_;
    RunCommand run_;
    MqttClient client_;

    std::map<QString, QByteArray> wanted_;     // topic -> the retained state it should have
    std::map<QString, QByteArray> published_;  // what this connection has published
    QSet<QString> dirty_;
    QTimer flushTimer_;
    QElapsedTimer sinceFlush_;
    std::map<QString, QJsonObject> power_;   // power rack -> its last readings
    std::map<QString, QString> firmware_;  // "rack/unit" -> the firmware its configs name
    QByteArray syncNonce_;
    bool synced_ = false;
    QStringList configTopics_;  // the discovery configs published
    QStringList entities_;      // as <base>/bridge/entities has them from this connection
    QStringList previous_;  // the retained topics of an earlier run, as <base>/bridge/entities said
};

}  // namespace serve
