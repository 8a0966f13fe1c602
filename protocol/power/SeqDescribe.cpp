/*
 * Turns sequencer bytes into a Meaning and that into one line of text. Read picks the request or
 * reply decoder by direction and maps the variant it returns to a What value with its parts; Text
 * puts these into words, and Describe does both steps. For a reply, the received and the whole
 * length are stored as well, so that Text can report a cut-off reply instead of its values.
 */
#include "SeqDescribe.h"

#include "SeqCodec.h"

#include <variant>

namespace power::SeqDescribe {

namespace {

namespace sc = SeqCodec;

// Joins several lambdas into one object whose call operators overload each other, so std::visit
// picks the lambda by the type held. An alternative added to the variant without a lambda here
// fails to compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// C++17 needs this guide to deduce the lambda types from the braces.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Widens bytes and 16-bit values alike to unsigned, so one Part type holds both and std::to_string
// prints them as numbers.
template <class A>
std::vector<unsigned> Values(const A& a)
{
    return std::vector<unsigned>(a.begin(), a.end());
}

Part Delays(const sc::DelayTable& t) { return Part{Field::Delays, Measure::Seconds, Values(t)}; }
// Serves thresholds as well as measured currents, since both are ten values in mA.
Part Currents(const sc::ThresholdTable& t) { return Part{Field::Currents, Measure::Milliamperes, Values(t)}; }

Meaning ReadRequest(const std::uint8_t* bytes, std::size_t length)
{
    return std::visit(
        Overloaded{
            [](std::monostate) { return Meaning{What::NotARequest, {}}; },
            [](const sc::SystemRequest& r) { return Meaning{r.on ? What::SystemOn : What::SystemOff, {}}; },
            [](const sc::ScreenRequest& r) { return Meaning{r.up ? What::ScreenUp : What::ScreenDown, {}}; },
            [](const sc::OutletRequest& r) {
                // The inner braces make a list with one value, the outlet's number, not a list of
                // that many values.
                return Meaning{r.on ? What::OutletOn : What::OutletOff, {Part{Field::Outlet, Measure::None, {r.outlet}}}};
            },
            [](const sc::WriteDelaysRequest& r) {
                // DecodeRequest fills this request for the two delay tables alone, so anything but
                // switch-on is switch-off.
                return Meaning{r.table == sc::kSwitchOnDelays ? What::WriteSwitchOnDelays : What::WriteSwitchOffDelays,
                               {Delays(r.values)}};
            },
            [](const sc::WriteThresholdsRequest& r) { return Meaning{What::WriteThresholds, {Currents(r.values)}}; },
            [](const sc::ReadTableRequest& r) {
                switch (r.table) {
                case sc::kSwitchOnDelays: return Meaning{What::ReadSwitchOnDelays, {}};
                case sc::kSwitchOffDelays: return Meaning{What::ReadSwitchOffDelays, {}};
                // Stands for kThresholds, the one other table DecodeRequest lets through, and
                // gives the lambda a return on every path.
                default: return Meaning{What::ReadThresholds, {}};
                }
            },
            [](const sc::ReadCurrentsRequest&) { return Meaning{What::ReadCurrents, {}}; },
            [](const sc::ReadAlarmStatesRequest&) { return Meaning{What::ReadAlarmStates, {}}; },
        },
        sc::DecodeRequest(bytes, length));
}

// The whole length of a reply of this kind (SeqReplies' shapes).
std::size_t WholeLength(What what)
{
    // With the header of 4 these come to 5 bytes for acknowledgements, 15 for delays, 25 for
    // thresholds, 24 for currents and 14 for alarm states.
    switch (what) {
    case What::OperationDone:
    case What::TableSaved: return sc::kShortestReply;
    case What::SwitchOnDelays:
    case What::SwitchOffDelays: return sc::kDelayReplyLength;
    case What::Thresholds: return sc::kThresholdReplyLength;
    case What::Currents: return sc::kCurrentsReplyLength;
    case What::AlarmStates: return sc::kAlarmStatesReplyLength;
    // Requests and unrecognised bytes have no expected reply length.
    default: return 0;
    }
}

// Decode fills missing slots with zeros, so the values can't show whether a reply was complete.
// The two lengths set after the visit carry that.
Meaning ReadReply(const std::uint8_t* bytes, std::size_t length)
{
    Meaning m = std::visit(
        Overloaded{
            [](std::monostate) { return Meaning{What::NoReply, {}}; },
            [](const sc::OperationDone&) { return Meaning{What::OperationDone, {}}; },
            [](const sc::TableSaved&) { return Meaning{What::TableSaved, {}}; },
            [](const sc::SwitchOnDelays& r) { return Meaning{What::SwitchOnDelays, {Delays(r.values)}}; },
            [](const sc::SwitchOffDelays& r) { return Meaning{What::SwitchOffDelays, {Delays(r.values)}}; },
            [](const sc::Thresholds& r) { return Meaning{What::Thresholds, {Currents(r.values)}}; },
            [](const sc::Currents& r) { return Meaning{What::Currents, {Currents(r.values)}}; },
            [](const sc::AlarmStates& r) {
                return Meaning{What::AlarmStates, {Part{Field::AlarmStates, Measure::None, Values(r.values)}}};
            },
        },
        sc::Decode(bytes, length));
    // Matches Decode, which also treats a null pointer as an empty chunk.
    m.length = bytes == nullptr ? 0 : length;
    // Has to follow the visit, because the length depends on the kind found there.
    m.whole = WholeLength(m.what);
    return m;
}

const char* WhatText(What what)
{
    // There is no default, so compilers that check switches over enums can warn when a new What
    // has no text.
    switch (what) {
    case What::NotARequest: return "not a sequencer request";
    case What::SystemOn: return "system on";
    case What::SystemOff: return "system off";
    case What::ScreenUp: return "screen up";
    case What::ScreenDown: return "screen down";
    // Both share one word because Text adds the outlet's number and then "on" or "off".
    case What::OutletOn:
    case What::OutletOff: return "outlet";
    case What::WriteSwitchOnDelays: return "write switch-on delays";
    case What::WriteSwitchOffDelays: return "write switch-off delays";
    case What::WriteThresholds: return "write alarm thresholds";
    case What::ReadSwitchOnDelays: return "read switch-on delays";
    case What::ReadSwitchOffDelays: return "read switch-off delays";
    case What::ReadThresholds: return "read alarm thresholds";
    case What::ReadCurrents: return "read currents";
    case What::ReadAlarmStates: return "read alarm states";
    case What::NoReply: return "no reply: decodes as nothing, ignored";
    case What::OperationDone: return "operation done";
    case What::TableSaved: return "table saved";
    case What::SwitchOnDelays: return "switch-on delays";
    case What::SwitchOffDelays: return "switch-off delays";
    case What::Thresholds: return "alarm thresholds";
    case What::Currents: return "currents";
    case What::AlarmStates: return "alarm states";
    }
    // Reached for a value outside the enumerators, so the caller still gets a valid string.
    return "?";
}

std::string ValuesText(const Part& p)
{
    std::string s;
    for (unsigned v : p.values) {
        // An empty string marks the first value, which gets no space before it. This works because
        // every value adds at least one character.
        s += s.empty() ? "" : " ";
        // Alarm states were widened from single bytes by Values, so the cast back to a byte loses
        // nothing.
        s += p.field == Field::AlarmStates ? sc::AlarmStateText(static_cast<std::uint8_t>(v)) : std::to_string(v);
    }
    // The unit is written once, after the last value: "5 0 1 s".
    switch (p.measure) {
    case Measure::None: break;
    case Measure::Seconds: s += " s"; break;
    case Measure::Milliamperes: s += " mA"; break;
    }
    return s;
}

}  // namespace

Meaning Read(const std::uint8_t* bytes, std::size_t length, Direction direction)
{
    return direction == Direction::Request ? ReadRequest(bytes, length) : ReadReply(bytes, length);
}

std::string Text(const Meaning& meaning)
{
    std::string s = WhatText(meaning.what);
    // Checked before any values are written, so zeros standing in for missing bytes don't appear
    // as readings. Nine bytes of a delay reply give "switch-on delays reply, cut off: 9 of 15
    // bytes".
    if (CutOff(meaning)) {
        return s + " reply, cut off: " + std::to_string(meaning.length) + " of " + std::to_string(meaning.whole) +
               " bytes";
    }
    // "outlet 3 on": the switch comes after its outlet.
    if (meaning.what == What::OutletOn || meaning.what == What::OutletOff) {
        // ReadRequest puts the outlet in the first part. The checks cover a Meaning built
        // elsewhere without parts or values, which prints as outlet 0.
        const unsigned outlet = meaning.parts.empty() || meaning.parts[0].values.empty() ? 0 : meaning.parts[0].values[0];
        return s + " " + std::to_string(outlet) + (meaning.what == What::OutletOn ? " on" : " off");
    }
    // A colon goes before the first part and a comma before later ones. A meaning without parts
    // stays as its bare words, such as "read currents".
    for (std::size_t i = 0; i < meaning.parts.size(); ++i)
        s += (i == 0 ? ": " : ", ") + ValuesText(meaning.parts[i]);
    return s;
}

std::string Describe(const std::uint8_t* bytes, std::size_t length, Direction direction)
{
    return Text(Read(bytes, length, direction));
}

}  // namespace power::SeqDescribe
