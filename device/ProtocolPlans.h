// Plans of single operations, made directly for callers that hold values,
// not words: the per-protocol facts (Protocol.cpp) are built from these.
#pragma once

#include "Operation.h"

namespace device {

Plan KorvelStatusPlan(int unit);
Plan KorvelDevicePlan(bool on);

enum class PowerReading { Currents, Alarms, Thresholds };
Plan PowerReadPlan(PowerReading reading);
Plan PowerSystemPlan(bool on);
// Listens for the reports the sequencer pushes; ends after count of them (0:
// until stopped).
Plan PowerReportPlan(int count);

}  // namespace device
