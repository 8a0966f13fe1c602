/*
 * Builds the JSON that the MQTT bridge publishes: state payloads for units and racks, and Home
 * Assistant discovery configs that tell how to read them. The two halves depend on each other: the
 * value templates in the configs index the lists that the state payloads carry, under the same
 * keys. Outlets and slots count from 1 in names, ids and topics but from 0 in those lists. The
 * functions keep no state, so the same input gives the same topics and bytes.
 */
#include "MqttPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "CompactJson.h"
#include "ServeKeys.h"
#include "Protocol.h"
#include "Ranges.h"

namespace serve::mqtt {

namespace key = serve::key;

namespace {

// Every entity of a rack is there while the server and the rack's line are.
QJsonArray Availability(const Topics& topics, const QString& rack)
{
    // Both topics are needed, and Entity() sets the mode to "all": one of them offline makes the
    // entity unavailable.
    return QJsonArray{QJsonObject{{QStringLiteral("topic"), topics.Status()}},
                      QJsonObject{{QStringLiteral("topic"), topics.Availability(rack)}}};
}

// unique_id is how Home Assistant knows an entity again after a restart, so a change to Node() or
// to the objectId scheme makes new entities and orphans the old ones. The objectId has to be
// unique within the node, hence the rack, unit and number in it.
QJsonObject Entity(const Topics& topics, const RackEntry& rack, const QString& objectId, const QString& name, const QJsonObject& device)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("unique_id"), topics.Node() + QLatin1Char('_') + objectId},
                       {QStringLiteral("availability"), Availability(topics, rack.id)},
                       {QStringLiteral("availability_mode"), QStringLiteral("all")},
                       {QStringLiteral("device"), device}};
}

QString ConfigTopic(const Topics& topics, const QString& component, const QString& objectId)
{
    // Home Assistant expects this form: prefix/component/node/object/config, such as
    // homeassistant/switch/NODE/r1_2_outlet_3/config. The four values go in with one arg() call,
    // so a percent sign in one is not taken for a place marker.
    return QStringLiteral("%1/%2/%3/%4/config").arg(topics.prefix, component, topics.Node(), objectId);
}

// One value of a list in the state's JSON; None (unknown) before the list is known.
QString Pick(QLatin1String list, int index, bool onOff)
{
    // For a list x and index 2 with onOff this gives {{ ('ON' if value_json.x[2] == 1 else 'OFF')
    // if value_json.x else None }}. The outer test comes first in effect, so a null, missing or
    // empty list is never indexed. ON and OFF here have to stay equal to kOn and kOff, which the
    // configs announce as the states.
    const QString value = QStringLiteral("value_json.%1[%2]").arg(list).arg(index);
    const QString shown = onOff ? QStringLiteral("('ON' if %1 == 1 else 'OFF')").arg(value) : value;
    return QStringLiteral("{{ %1 if value_json.%2 else None }}").arg(shown, list);
}

// The power sequencer's slots: its outlets, then the screen and the total.
QString SlotName(int slot)
{
    if (slot <= seqproto::Range::kPowerOutletMax) {
        return QStringLiteral("Outlet %1").arg(slot);
    }
    // Only the slot right after the last outlet is the screen; a higher one is named the total.
    return slot == seqproto::Range::kPowerOutletMax + 1 ? QStringLiteral("Screen") : QStringLiteral("Total");
}

}  // namespace

QByteArray UnitPayload(const QJsonObject& unit)
{
    QJsonObject o = unit;
    // The age changes with every reading; the state does not.
    o.remove(key::kAgeMs);
    // The topic already names the rack.
    o.remove(key::kRack);
    o.remove(key::kKind);
    return Compact(o);
}

QByteArray RackPayload(const RackEntry& rack, const QString& link, const QJsonObject& power)
{
    QJsonObject o{{key::kLink, link}};
    if (rack.protocol == device::Protocol::Power) {
        for (const QLatin1String k : {key::kCurrents, key::kAlarms, key::kThresholds}) {
            // A list not read yet is written as null rather than left out, so the payload has the
            // same keys from the start and Pick()'s template shows unknown.
            o.insert(k, power.contains(k) ? power.value(k) : QJsonValue(QJsonValue::Null));
        }
    }
    return Compact(o);
}

QList<Config> UnitConfigs(const Topics& topics, const RackEntry& rack, int unit, const QString& firmware)
{
    // The identifier joins a unit's outlets into one device; with the unit number in it, two units
    // of a rack stay apart.
    QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{QStringLiteral("%1_%2_%3").arg(topics.Node(), rack.id).arg(unit)}},
                       {QStringLiteral("name"), QStringLiteral("%1 unit %2").arg(rack.name).arg(unit)},
                       {QStringLiteral("model"), device::NameOf(rack.protocol)}};
    // Called again once the firmware is known, this gives the same topics with sw_version added,
    // so the new retained configs replace the old ones.
    if (!firmware.isEmpty()) {
        device.insert(QStringLiteral("sw_version"), firmware);
    }
    QList<Config> configs;
    for (int k = 1; k <= seqproto::Range::kOutlets; ++k) {
        const QString objectId = QStringLiteral("%1_%2_outlet_%3").arg(rack.id).arg(unit).arg(k);
        // The venue file's name for the outlet, if it gives one.
        const QString named = rack.OutletName(unit, k);
        QJsonObject o = Entity(topics, rack, objectId, named.isEmpty() ? QStringLiteral("Outlet %1").arg(k) : named, device);
        o.insert(QStringLiteral("device_class"), QStringLiteral("outlet"));
        o.insert(QStringLiteral("command_topic"), topics.OutletSet(rack.id, unit, k));
        o.insert(QStringLiteral("state_topic"), topics.Unit(rack.id, unit));
        // Outlet 1 reads element 0 of the list.
        o.insert(QStringLiteral("value_template"), Pick(key::kOutlets, k - 1, true));
        // For a switch, payload_on and payload_off are the commands Home Assistant sends, while
        // state_on and state_off are what the template's result is compared with.
        o.insert(QStringLiteral("payload_on"), QString::fromLatin1(kOn));
        o.insert(QStringLiteral("payload_off"), QString::fromLatin1(kOff));
        o.insert(QStringLiteral("state_on"), QString::fromLatin1(kOn));
        o.insert(QStringLiteral("state_off"), QString::fromLatin1(kOff));
        configs << Config{ConfigTopic(topics, QStringLiteral("switch"), objectId), Compact(o)};
    }
    return configs;
}

QList<Config> PowerConfigs(const Topics& topics, const RackEntry& rack)
{
    const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{QStringLiteral("%1_%2").arg(topics.Node(), rack.id)}},
                             {QStringLiteral("name"), rack.name},
                             {QStringLiteral("model"), device::NameOf(rack.protocol)}};
    QList<Config> configs;
    // Each slot gives two configs, a current and an alarm, both read from the one rack state
    // topic.
    for (int slot = 1; slot <= seqproto::Range::kSlots; ++slot) {
        const QString currentId = QStringLiteral("%1_current_%2").arg(rack.id).arg(slot);
        // A power rack has no units, so its slot names are looked up under unit 0.
        const QString named = rack.OutletName(0, slot);
        const QString slotName = named.isEmpty() ? SlotName(slot) : named;
        QJsonObject current = Entity(topics, rack, currentId, slotName + QStringLiteral(" current"), device);
        current.insert(QStringLiteral("device_class"), QStringLiteral("current"));
        current.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("mA"));
        current.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        current.insert(QStringLiteral("state_topic"), topics.Rack(rack.id));
        // The number is passed on as it is, so the list has to hold milliamperes to match the unit
        // above.
        current.insert(QStringLiteral("value_template"), Pick(key::kCurrents, slot - 1, false));
        configs << Config{ConfigTopic(topics, QStringLiteral("sensor"), currentId), Compact(current)};

        const QString alarmId = QStringLiteral("%1_alarm_%2").arg(rack.id).arg(slot);
        QJsonObject alarm = Entity(topics, rack, alarmId, slotName + QStringLiteral(" alarm"), device);
        alarm.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
        alarm.insert(QStringLiteral("state_topic"), topics.Rack(rack.id));
        alarm.insert(QStringLiteral("value_template"), Pick(key::kAlarms, slot - 1, true));
        // A binary sensor takes no commands: here payload_on and payload_off are the states that
        // the template's result is compared with.
        alarm.insert(QStringLiteral("payload_on"), QString::fromLatin1(kOn));
        alarm.insert(QStringLiteral("payload_off"), QString::fromLatin1(kOff));
        configs << Config{ConfigTopic(topics, QStringLiteral("binary_sensor"), alarmId), Compact(alarm)};
    }
    return configs;
}

}  // namespace serve::mqtt
