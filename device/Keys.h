// The key names of the JSON the programs print and serve: seqctl --json's
// results, the server's answers and its live stream's events. Every object
// of these is made with these names; docs/api.schema.json writes them down
// for the page and for scripts, and the server's contract test holds the
// two together.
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

// A rack of a venue, as the server tells it.
inline constexpr QLatin1String kId("id");
inline constexpr QLatin1String kName("name");
inline constexpr QLatin1String kProtocol("protocol");
inline constexpr QLatin1String kPort("port");
inline constexpr QLatin1String kLink("link");
inline constexpr QLatin1String kUnits("units");
inline constexpr QLatin1String kTraffic("traffic");
// The outlets' names from the venue file: a korvel rack's by unit, a unit's
// or a power sequencer's as a list.
inline constexpr QLatin1String kNames("names");
// How many of each a rack has, and how many frames of its traffic the server
// keeps: a korvel unit's outlets, or a power sequencer's switched outlets and
// its readings per table (the outlets, the screen, the total).
inline constexpr QLatin1String kOutletCount("outlet_count");
inline constexpr QLatin1String kSlotCount("slot_count");
inline constexpr QLatin1String kTrafficKept("traffic_kept");
// One frame of a rack's traffic.
inline constexpr QLatin1String kTime("t");
inline constexpr QLatin1String kDirection("dir");
inline constexpr QLatin1String kHex("hex");
inline constexpr QLatin1String kMeaning("meaning");
// The venue, and its on/off job.
inline constexpr QLatin1String kRacks("racks");
inline constexpr QLatin1String kLang("lang");
inline constexpr QLatin1String kRackGapSeconds("rack_gap_seconds");
inline constexpr QLatin1String kJob("job");
// Who asks: a token's name, role and what it may have done.
inline constexpr QLatin1String kMe("me");
inline constexpr QLatin1String kRole("role");
inline constexpr QLatin1String kCan("can");
inline constexpr QLatin1String kAction("action");
inline constexpr QLatin1String kDone("done");
inline constexpr QLatin1String kNow("now");
inline constexpr QLatin1String kFailed("failed");
inline constexpr QLatin1String kFinished("finished");
// The event log: its health in GET /api/venue, a page of rows (kEntries, as
// the schedule's), one row (its time: kAt, as the schedule's).
inline constexpr QLatin1String kLog("log");
inline constexpr QLatin1String kHealthy("healthy");
inline constexpr QLatin1String kProblem("problem");
inline constexpr QLatin1String kNextBefore("next_before");
inline constexpr QLatin1String kEntry("entry");
inline constexpr QLatin1String kOutlet("outlet");
inline constexpr QLatin1String kWho("who");
inline constexpr QLatin1String kOrigin("origin");
inline constexpr QLatin1String kOutcome("outcome");
inline constexpr QLatin1String kDetail("detail");
// A power rack's current history.
inline constexpr QLatin1String kFrom("from");
inline constexpr QLatin1String kTo("to");
inline constexpr QLatin1String kStep("step");
inline constexpr QLatin1String kChannels("channels");
// The venue's MQTT bridge: {"state": "connected|connecting|disconnected", "error": ""}.
inline constexpr QLatin1String kMqtt("mqtt");
// Every event of the live stream: the rack it is about and its kind.
inline constexpr QLatin1String kRack("rack");
inline constexpr QLatin1String kKind("kind");

// The venue's schedule (GET /api/schedule): its zone, whether it is held and
// by whom, its entries and the next occurrence.
inline constexpr QLatin1String kTimezone("timezone");
inline constexpr QLatin1String kSchedule("schedule");
inline constexpr QLatin1String kHeld("held");
inline constexpr QLatin1String kHeldBy("held_by");
inline constexpr QLatin1String kEntries("entries");
inline constexpr QLatin1String kNext("next");
inline constexpr QLatin1String kAt("at");
inline constexpr QLatin1String kDays("days");
// An event posted to a notify target: the venue, the event, when, and its object.
inline constexpr QLatin1String kVenue("venue");
inline constexpr QLatin1String kEvent("event");
inline constexpr QLatin1String kData("data");

}  // namespace device::key
