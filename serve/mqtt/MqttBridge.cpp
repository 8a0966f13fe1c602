/*
 * Keeps the payload each retained state topic should have and brings the broker in line with it.
 * Rack events and job changes pass through want(), which marks a topic dirty when it differs from
 * what this connection published, and a single-shot timer lets flush() send the dirty ones
 * together. Each connection starts with a handshake: connected() subscribes and sends a nonce, and
 * its return triggers synced(), before which no state, config or command is handled. Commands go
 * the other way, from message() through command() to the two callbacks, and answer() publishes the
 * outcome. Discovery configs bypass want() and are published directly.
 */
#include "MqttBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

#include "CompactJson.h"
#include "EventKind.h"
#include "Failure.h"
#include "ServeKeys.h"
#include "Protocol.h"
#include "Rack.h"

namespace serve {

namespace key = serve::key;

namespace {

QString UnitKey(const QString& rack, int unit)
{
    return rack + QLatin1Char('/') + QString::number(unit);
}

}  // namespace

// Members are initialised in the order the header declares them: topics_ reads the settings_
// member, since the parameter has been moved from, and client_ needs both. The will has the broker
// publish offline when the connection is lost without a goodbye.
MqttBridge::MqttBridge(MqttSettings settings, QList<Rack*> racks, StartVenue startVenue, RunCommand run, MqttTiming timing,
                       QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      topics_{settings_.base, settings_.discoveryPrefix},
      racks_(std::move(racks)),
      startVenue_(std::move(startVenue)),
      run_(std::move(run)),
      client_(settings_, QStringLiteral("seqctl-") + topics_.Node(), MqttClient::Will{topics_.Status(), mqtt::kOffline}, timing)
{
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &MqttBridge::flush);
    connect(&client_, &MqttClient::Connected, this, &MqttBridge::connected);
    connect(&client_, &MqttClient::Message, this, &MqttBridge::message);
    // While disconnected, want() goes on recording in wanted_ but arms no timer; the next synced()
    // sends what has gathered.
    connect(&client_, &MqttClient::Disconnected, this, [this] {
        synced_ = false;
        flushTimer_.stop();
    });
}

MqttBridge::~MqttBridge()
{
    // A broker discards the will on an orderly disconnect, so offline has to be published before
    // the client stops.
    client_.Publish(topics_.Status(), mqtt::kOffline, true);
    client_.Stop();
}

void MqttBridge::Start()
{
    client_.Start();
}

QJsonObject MqttBridge::StateJson() const
{
    return QJsonObject{{key::kState, client_.StateWord()}, {key::kError, client_.Error()}};
}

Rack* MqttBridge::find(const QString& id) const
{
    return Rack::Find(racks_, id);
}

// --- state -------------------------------------------------------------------

void MqttBridge::Take(const QJsonObject& event)
{
    const Rack* rack = find(event.value(key::kRack).toString());
    // An event whose rack is not among racks_ is dropped.
    if (rack == nullptr) {
        return;
    }
    const RackEntry& entry = rack->Entry();
    const std::optional<EventKind> kind = KindOf(event);
    if (kind == EventKind::Link) {
        const QString link = event.value(key::kLink).toString();
        want(topics_.Availability(entry.id), link == QLatin1String("open") ? mqtt::kOnline : mqtt::kOffline);
        // The rack's payload carries link and readings together, so a link change is sent with the
        // last readings kept in power_. A rack without any gets an empty object.
        want(topics_.Rack(entry.id), mqtt::RackPayload(entry, link, power_[entry.id]));
    } else if (kind == EventKind::Power) {
        power_[entry.id] = event;
        want(topics_.Rack(entry.id), mqtt::RackPayload(entry, rack->LinkState(), event));
    } else if (kind == EventKind::Unit) {
        const int unit = event.value(key::kUnit).toInt();
        want(topics_.Unit(entry.id, unit), mqtt::UnitPayload(event));
        // The device's firmware is part of its discovery config.
        const QString firmware = event.value(key::kFirmware).toString();
        // The lookup adds an empty entry for a unit not seen before, which allConfigs() treats
        // like no entry. An event without firmware leaves the known one in place.
        QString& known = firmware_[UnitKey(entry.id, unit)];
        if (!firmware.isEmpty() && firmware != known) {
            known = firmware;
            // Before the sync the firmware is only remembered; synced() publishes the configs with
            // it.
            if (synced_) {
                publishConfigs(mqtt::UnitConfigs(topics_, entry, unit, firmware));
            }
        }
    }
}

void MqttBridge::JobChanged(const QJsonObject& job)
{
    want(topics_.Job(), Compact(job));
}

// Reads each rack's present state, so that a fresh connection does not depend on which events came
// earlier. Called by synced() before the configs are built, because it also fills firmware_.
void MqttBridge::takeRacks()
{
    for (const Rack* rack : racks_) {
        const RackEntry& entry = rack->Entry();
        QJsonObject detail = rack->Detail();
        detail.remove(key::kTraffic);
        const QString link = rack->LinkState();
        want(topics_.Availability(entry.id), rack->IsOpen() ? mqtt::kOnline : mqtt::kOffline);
        if (entry.protocol == device::Protocol::Power) {
            power_[entry.id] = detail;
        }
        want(topics_.Rack(entry.id), mqtt::RackPayload(entry, link, power_[entry.id]));
        if (entry.protocol != device::Protocol::Korvel) {
            continue;
        }
        for (const QJsonValue u : detail.value(key::kUnits).toArray()) {
            const QJsonObject unit = u.toObject();
            const int address = unit.value(key::kUnit).toInt();
            want(topics_.Unit(entry.id, address), mqtt::UnitPayload(unit));
            const QString firmware = unit.value(key::kFirmware).toString();
            if (!firmware.isEmpty()) {
                firmware_[UnitKey(entry.id, address)] = firmware;
            }
        }
    }
}

void MqttBridge::want(const QString& topic, const QByteArray& payload)
{
    wanted_[topic] = payload;
    const auto it = published_.find(topic);
    // A value that returns to what the broker already has needs no message: with "A" published,
    // "B" then "A" within one wait takes the topic out of dirty_ again.
    if (it != published_.end() && it->second == payload) {
        dirty_.remove(topic);
        return;
    }
    dirty_.insert(topic);
    scheduleFlush();
}

void MqttBridge::scheduleFlush()
{
    // A timer already running will take the new topic along; restarting it would let a steady
    // stream of changes put the flush off again and again.
    if (!synced_ || flushTimer_.isActive()) {
        return;
    }
    // Due at once after a quiet spell; at the next turn of the event loop, so
    // that the topics one event changes go out together.
    const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : kFlushMs;
    // With kFlushMs at 200, a change 50 ms after the last flush waits 150 ms, and one 350 ms after
    // it gets 0.
    flushTimer_.start(int(std::max<qint64>(0, kFlushMs - since)));
}

void MqttBridge::flush()
{
    if (!synced_) {
        return;
    }
    sinceFlush_.start();
    for (const QString& topic : std::as_const(dirty_)) {
        // Only the latest payload is sent, however often the topic changed since the last flush.
        const QByteArray& payload = wanted_[topic];
        // Recorded only when Publish reports success, so that want() still sees a refused payload
        // as different.
        if (client_.Publish(topic, payload, true)) {
            published_[topic] = payload;
        }
    }
    dirty_.clear();
    // What a later run clears if it has fewer racks.
    QStringList entities = configTopics_;
    for (const auto& [topic, payload] : wanted_) {
        entities << topic;
    }
    // Sorted so that the comparison sees a change in the set of topics, not in the order the
    // configs were first published.
    std::sort(entities.begin(), entities.end());
    if (entities != entities_) {
        entities_ = entities;
        client_.Publish(topics_.Entities(), QJsonDocument(QJsonArray::fromStringList(entities)).toJson(QJsonDocument::Compact), true);
    }
}

// --- the connection --------------------------------------------------------------

void MqttBridge::connected()
{
    synced_ = false;
    // What the broker still holds is not assumed from the last connection. wanted_ and
    // configTopics_ stay, as they describe this run.
    published_.clear();
    entities_.clear();
    previous_.clear();
    client_.Publish(topics_.Status(), mqtt::kOnline, true);
    client_.Subscribe(topics_.Entities());
    client_.Subscribe(topics_.Sync());
    client_.Subscribe(topics_.HomeAssistantStatus());
    for (const QString& pattern : topics_.CommandPatterns()) {
        client_.Subscribe(pattern);
    }
    // The broker answers in order: the sync comes back after the entities' retained message, if any.
    syncNonce_ = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    client_.Publish(topics_.Sync(), syncNonce_, false);
}

void MqttBridge::message(const QString& topic, const QByteArray& payload, bool retained)
{
    if (topic == topics_.Entities()) {
        // Only the list received before the sync is an earlier one; after it, flush() writes this
        // run's own there.
        if (!synced_) {
            previous_.clear();
            for (const QJsonValue t : QJsonDocument::fromJson(payload).array()) {
                previous_ << t.toString();
            }
        }
        return;
    }
    if (topic == topics_.Sync()) {
        if (!synced_ && payload == syncNonce_) {
            synced();
        }
        return;
    }
    if (topic == topics_.HomeAssistantStatus()) {
        // Home Assistant (re)started: it asks for the configs again.
        if (synced_ && payload == mqtt::kOnline) {
            publishConfigs(allConfigs());
        }
        return;
    }
    // A command left retained on the broker would run again at every
    // connection: never run. One published retained while connected comes
    // live, still marked retained (the subscriptions keep the flag), and is
    // answered; those the broker kept come before the sync, and go unanswered.
    if (!synced_) {
        return;
    }
    if (retained) {
        answer(topic, payload, QStringLiteral("a retained command is not run: publish it without retain"));
        return;
    }
    command(topic, payload);
}

// The order matters: takeRacks() fills wanted_ and firmware_, from which the configs and the set
// of current topics are built, and only then can stale topics be told apart. flush() comes last so
// that the entities list includes the configs just published.
void MqttBridge::synced()
{
    synced_ = true;
    client_.Unsubscribe(topics_.Entities());
    client_.Unsubscribe(topics_.Sync());
    takeRacks();
    const QList<mqtt::Config> configs = allConfigs();
    QSet<QString> current;
    for (const auto& [topic, payload] : wanted_) {
        current.insert(topic);
        // Every wanted topic is marked, not just those takeRacks() set: the job's topic changes
        // only through JobChanged() and would otherwise not be sent again.
        dirty_.insert(topic);
    }
    for (const mqtt::Config& c : configs) {
        current.insert(c.topic);
    }
    // What an earlier run published for racks that are gone: cleared.
    for (const QString& topic : std::as_const(previous_)) {
        // The list comes from the broker, so only topics under the bridge's own base or the
        // discovery prefix are cleared. The status topic is spared because connected() has just
        // published online there.
        const bool ours = topic.startsWith(topics_.base + QLatin1Char('/')) || topic.startsWith(topics_.prefix + QLatin1Char('/'));
        if (ours && !current.contains(topic) && topic != topics_.Status()) {
            // An empty retained payload makes the broker delete the message it keeps for the
            // topic.
            client_.Publish(topic, QByteArray(), true);
        }
    }
    publishConfigs(configs);
    flush();
}

QList<mqtt::Config> MqttBridge::allConfigs() const
{
    QList<mqtt::Config> configs;
    for (const Rack* rack : racks_) {
        const RackEntry& entry = rack->Entry();
        if (entry.protocol == device::Protocol::Power) {
            configs << mqtt::PowerConfigs(topics_, entry);
            continue;
        }
        for (const int unit : entry.units) {
            const auto it = firmware_.find(UnitKey(entry.id, unit));
            // Unknown firmware is passed as an empty string; Take() publishes the unit's configs
            // again once an event names one.
            configs << mqtt::UnitConfigs(topics_, entry, unit, it != firmware_.end() ? it->second : QString());
        }
    }
    return configs;
}

void MqttBridge::publishConfigs(const QList<mqtt::Config>& configs)
{
    for (const mqtt::Config& c : configs) {
        client_.Publish(c.topic, c.payload, true);
        // Configs are published again after a firmware change or a Home Assistant restart, but
        // each topic is listed once.
        if (!configTopics_.contains(c.topic)) {
            configTopics_ << c.topic;
        }
    }
}

// --- commands ----------------------------------------------------------------------

void MqttBridge::command(const QString& topic, const QByteArray& payload)
{
    // Parsing ends in one of three ways: a Failure is answered with its message, an empty result
    // is dropped without an answer, and a command is carried out.
    std::optional<mqtt::Command> c;
    try {
        c = mqtt::ParseCommand(topics_, topic, payload);
    } catch (const device::Failure& f) {
        answer(topic, payload, f.message());
        return;
    }
    if (!c) {
        return;
    }
    if (c->target == mqtt::Command::Target::Venue) {
        // The answer tells whether the job was started, not how it ended.
        answer(topic, payload, startVenue_(c->on));
        return;
    }
    Rack* rack = find(c->rack);
    if (rack == nullptr) {
        answer(topic, payload, QStringLiteral("no rack \"%1\"").arg(c->rack));
        return;
    }
    const RackEntry& entry = rack->Entry();
    const QString onOff = c->on ? QStringLiteral("on") : QStringLiteral("off");
    QStringList words;
    if (c->target == mqtt::Command::Target::Rack) {
        words = {entry.protocol == device::Protocol::Korvel ? QStringLiteral("device") : QStringLiteral("system"), onOff};
    } else if (entry.protocol == device::Protocol::Korvel && entry.units.contains(c->unit)) {
        // On closes the outlet and off opens it: unit 3, outlet 5, off gives "outlet 3 open 5".
        words = {QStringLiteral("outlet"), QString::number(c->unit), c->on ? QStringLiteral("close") : QStringLiteral("open"),
                 QString::number(c->outlet)};
    } else {
        answer(topic, payload, QStringLiteral("rack %1 has no unit %2").arg(entry.id).arg(c->unit));
        return;
    }
    // The run may finish after the bridge is destroyed, so the callback checks a guarded pointer
    // and holds its own copies of topic and payload.
    QPointer<MqttBridge> self(this);
    run_(*rack, words, [self, topic, payload](const QString& error) {
        if (!self.isNull()) {
            self->answer(topic, payload, error);
        }
    });
}

// An empty error means success and sets ok. The payload is echoed up to kEchoBytes, and the result
// is not retained, since it belongs to one command.
void MqttBridge::answer(const QString& topic, const QByteArray& payload, const QString& error)
{
    client_.Publish(topics_.Result(), Compact(QJsonObject{{QStringLiteral("topic"), topic},
                                                          {QStringLiteral("payload"), QString::fromUtf8(payload.left(mqtt::kEchoBytes))},
                                                          {QStringLiteral("ok"), error.isEmpty()},
                                                          {key::kError, error}}),
                    false);
}

}  // namespace serve
