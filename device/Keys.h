// The key names of the JSON of a unit's readings and of the operations'
// results, as seqctl --json prints them and the server serves them. Every
// object of these is made with these names; the server's own keys are in
// serve/ServeKeys.h. docs/api.schema.json writes both down for the page and
// for scripts, and the server's contract test holds them together.
#pragma once

#include <QLatin1String>

namespace device::key {

// A korvel unit's reading.
inline constexpr QLatin1String kUnit("unit");
inline constexpr QLatin1String kFirmware("firmware");
inline constexpr QLatin1String kState("state");
inline constexpr QLatin1String kOutlets("outlets");
// A power sequencer's readings.
inline constexpr QLatin1String kCurrents("currents");
inline constexpr QLatin1String kAlarms("alarms");
inline constexpr QLatin1String kThresholds("thresholds");
// How fresh a reading is, and whether the unit answered the last poll.
inline constexpr QLatin1String kAgeMs("age_ms");
inline constexpr QLatin1String kAnswering("answering");

// Other results of operations.
inline constexpr QLatin1String kAcknowledged("acknowledged");
inline constexpr QLatin1String kSent("sent");
inline constexpr QLatin1String kStored("stored");
inline constexpr QLatin1String kAddress("address");
inline constexpr QLatin1String kTable("table");
inline constexpr QLatin1String kSeconds("seconds");
inline constexpr QLatin1String kScanned("scanned");
inline constexpr QLatin1String kFound("found");
inline constexpr QLatin1String kWritten("written");
inline constexpr QLatin1String kVerified("verified");
inline constexpr QLatin1String kIgnored("ignored");
inline constexpr QLatin1String kError("error");
// An outlet cycle's off-time (s).
inline constexpr QLatin1String kOffSeconds("off_seconds");

// Also in the server's answers: the units of a scan and of a rack, a job's
// racks done, a log row's outlet.
inline constexpr QLatin1String kUnits("units");
inline constexpr QLatin1String kDone("done");
inline constexpr QLatin1String kOutlet("outlet");

}  // namespace device::key
