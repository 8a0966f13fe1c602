// A venue file's MQTT broker, "mqtt" (see MqttSettings.h), read from the
// section the venue keeps as given and checked like the rest of the file: a
// problem is a BadArguments Failure naming the file and the key. A seqctl
// built without the bridge refuses the section.
#pragma once

#include <optional>

#include "MqttSettings.h"

namespace serve {

struct Venue;

// The broker venue names; none without "mqtt".
std::optional<MqttSettings> ReadMqttSection(const Venue& venue);

}  // namespace serve
