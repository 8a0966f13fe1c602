// The key names of the server's own JSON: the venue, its racks, jobs, log,
// schedule and notify events, and its live stream. A unit's readings and the
// operations' results keep device/Keys.h's names, which these take in, so
// serve::key names every key the server sends.
#pragma once

#include "Keys.h"

namespace serve::key {

using namespace device::key;

// A rack of a venue, as the server tells it.
inline constexpr QLatin1String kId("id");
inline constexpr QLatin1String kName("name");
inline constexpr QLatin1String kProtocol("protocol");
inline constexpr QLatin1String kPort("port");
inline constexpr QLatin1String kLink("link");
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
inline constexpr QLatin1String kNow("now");
inline constexpr QLatin1String kFailed("failed");
inline constexpr QLatin1String kFinished("finished");
// An outlet cycle: its id, where it is, when the on is due and how it left the outlet.
inline constexpr QLatin1String kCycle("cycle");
inline constexpr QLatin1String kCycles("cycles");
inline constexpr QLatin1String kPhase("phase");
inline constexpr QLatin1String kOnAt("on_at");
inline constexpr QLatin1String kOutletState("outlet_state");
// The venue file's groups, and a group's job: its switches done, failed, left.
inline constexpr QLatin1String kGroup("group");
inline constexpr QLatin1String kGroups("groups");
inline constexpr QLatin1String kMembers("members");
inline constexpr QLatin1String kGapSeconds("gap_seconds");
inline constexpr QLatin1String kLeft("left");
// The event log: its health in GET /api/venue, a page of rows (kEntries, as
// the schedule's), one row (its time: kAt, as the schedule's).
inline constexpr QLatin1String kLog("log");
inline constexpr QLatin1String kHealthy("healthy");
inline constexpr QLatin1String kProblem("problem");
inline constexpr QLatin1String kNextBefore("next_before");
inline constexpr QLatin1String kEntry("entry");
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

}  // namespace serve::key
