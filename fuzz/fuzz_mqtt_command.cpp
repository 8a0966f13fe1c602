// The MQTT bridge's command parser under arbitrary topics and payloads.
//
// The input is "BASE\nTOPIC\nPAYLOAD" (the payload may hold more newlines);
// bytes that are no UTF-8 become replacement characters, as they do for a
// topic read from the broker. Two readings of it:
//  - the topic as it comes. Checked: only a Failure of kind BadArguments
//    escapes, and only for a topic under the base ending in /set; a command
//    comes only from such a topic, its rack is not empty and holds no '/', an
//    outlet's unit and outlet are in the ranges the API takes, and building
//    its topic again (Topics::VenueSet, RackSet, OutletSet) gives the topic
//    back, but for how the numbers are spelled; ON or OFF as the payload says,
//    and a payload that is neither never makes a command;
//  - a topic the bridge itself advertises: Topics::OutletSet with a rack made
//    of the topic's characters, and a unit and an outlet in range or not
//    (from the input's last bytes). Checked: read back as built when both
//    are in range and the payload is ON or OFF, refused with BadArguments
//    otherwise.
//
// A number in a topic is spelled as the API takes it: whitespace around it,
// a '+' and leading zeros are the same number ("+05" is unit 5).
#include <cstddef>
#include <cstdint>
#include <optional>

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>

#include "Failure.h"
#include "FuzzCheck.h"
#include "MqttTopics.h"
#include "Ranges.h"

using serve::mqtt::Command;
using serve::mqtt::ParseCommand;
using serve::mqtt::Topics;
namespace range = seqproto::Range;

namespace {

// What the payload says, read here on its own terms: ASCII whitespace around
// ON or OFF in any case. None: neither.
std::optional<bool> Says(const QByteArray& payload)
{
    const QByteArray word = payload.trimmed();
    if (word.compare("on", Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (word.compare("off", Qt::CaseInsensitive) == 0) {
        return false;
    }
    return std::nullopt;
}

// A topic level read as a number the way the API spells one, in canonical
// form ("7" for " +007"); empty when it is no such number.
QString Canonical(const QString& level)
{
    QString s = level.trimmed();
    if (s.startsWith(QLatin1Char('+'))) {
        s.remove(0, 1);
    }
    if (s.isEmpty()) {
        return {};
    }
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return {};
        }
    }
    while (s.size() > 1 && s.startsWith(QLatin1Char('0'))) {
        s.remove(0, 1);
    }
    return s;
}

// The outcome of one call: a command, none, or a BadArguments Failure.
struct Outcome {
    std::optional<Command> command;
    bool refused = false;
};

Outcome Parse(const Topics& topics, const QString& topic, const QByteArray& payload)
{
    Outcome o;
    try {
        o.command = ParseCommand(topics, topic, payload);
    } catch (const device::Failure& f) {
        FUZZ_CHECK(f.kind() == device::Failure::Kind::BadArguments);
        FUZZ_CHECK(!f.message().isEmpty());
        o.refused = true;
    } catch (...) {
        FUZZ_CHECK(!"an exception other than device::Failure");
    }
    return o;
}

void CheckAsItComes(const Topics& topics, const QString& topic, const QByteArray& payload)
{
    const Outcome o = Parse(topics, topic, payload);
    const bool commandTopic = topic.startsWith(topics.base + QLatin1Char('/')) && topic.endsWith(QLatin1String("/set"));
    FUZZ_CHECK(!o.refused || commandTopic);
    if (!o.command) {
        return;
    }
    const Command& c = *o.command;
    FUZZ_CHECK(commandTopic);
    const std::optional<bool> says = Says(payload);
    FUZZ_CHECK(says.has_value() && c.on == *says);
    switch (c.target) {
    case Command::Target::Venue:
        FUZZ_CHECK(c.rack.isEmpty() && c.unit == 0 && c.outlet == 0);
        FUZZ_CHECK(topic == topics.VenueSet());
        break;
    case Command::Target::Rack:
        FUZZ_CHECK(!c.rack.isEmpty() && !c.rack.contains(QLatin1Char('/')));
        FUZZ_CHECK(c.unit == 0 && c.outlet == 0);
        FUZZ_CHECK(topic == topics.RackSet(c.rack));
        break;
    case Command::Target::Outlet: {
        FUZZ_CHECK(!c.rack.isEmpty() && !c.rack.contains(QLatin1Char('/')));
        FUZZ_CHECK(c.unit >= range::kUnitMin && c.unit <= range::kUnitMax);
        FUZZ_CHECK(c.outlet >= range::kOutletMin && c.outlet <= range::kOutletMax);
        // Back to the advertised topic once the two numbers are spelled canonically.
        QStringList levels = topic.mid(topics.base.size() + 1).split(QLatin1Char('/'));
        FUZZ_CHECK(levels.size() == 5);
        levels[1] = Canonical(levels[1]);
        levels[3] = Canonical(levels[3]);
        FUZZ_CHECK(topics.base + QLatin1Char('/') + levels.join(QLatin1Char('/')) == topics.OutletSet(c.rack, c.unit, c.outlet));
        break;
    }
    }
}

void CheckAdvertised(const Topics& topics, QString rack, int unit, int outlet, const QByteArray& payload)
{
    rack.remove(QLatin1Char('/'));
    if (rack.isEmpty()) {
        rack = QStringLiteral("r");
    }
    const Outcome o = Parse(topics, topics.OutletSet(rack, unit, outlet), payload);
    const bool inRange = unit >= range::kUnitMin && unit <= range::kUnitMax && outlet >= range::kOutletMin && outlet <= range::kOutletMax;
    const std::optional<bool> says = Says(payload);
    if (!inRange || !says) {
        FUZZ_CHECK(o.refused);
        return;
    }
    FUZZ_CHECK(o.command.has_value());
    FUZZ_CHECK(o.command->target == Command::Target::Outlet);
    FUZZ_CHECK(o.command->rack == rack && o.command->unit == unit && o.command->outlet == outlet && o.command->on == *says);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray in = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype first = in.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : in.indexOf('\n', first + 1);
    if (second < 0) {
        return 0;
    }
    Topics topics;
    topics.base = QString::fromUtf8(in.left(first));
    topics.prefix = QStringLiteral("homeassistant");
    const QString topic = QString::fromUtf8(in.mid(first + 1, second - first - 1));
    const QByteArray payload = in.mid(second + 1);

    CheckAsItComes(topics, topic, payload);

    // The numbers from the input's last bytes: in range, 0, negative or past the end.
    FuzzedDataProvider numbers(data, size);
    const int unit = numbers.ConsumeIntegralInRange<int>(range::kUnitMin - 2, range::kUnitMax + 2);
    const int outlet = numbers.ConsumeIntegralInRange<int>(range::kOutletMin - 2, range::kOutletMax + 2);
    CheckAdvertised(topics, topic, unit, outlet, payload);
    return 0;
}
