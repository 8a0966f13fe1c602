/*
 * Turns raw bytes into one line of English by decoding them with SeqCodec and visiting the variant
 * that comes back. Describe chooses the path by direction, because requests and replies have
 * separate decoders and separate sets of types. Each type has its own lambda, and bytes that
 * decode as nothing get a fixed phrase. No state is kept between calls.
 */
#include "SeqDescribe.h"

#include "SeqCodec.h"

#include <variant>

namespace power::SeqDescribe {

namespace {

namespace sc = SeqCodec;

// Merges the lambdas below into one visitor. A type added to a variant without a lambda here stops
// the build.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Joins the values with single blanks: 1000 and 1200 give "1000 1200". Byte-sized values are
// promoted to int by to_string, so they print as numbers, not characters.
template <class A>
std::string Numbers(const A& values)
{
    std::string s;
    for (auto v : values)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

std::string TableName(sc::Table t)
{
    switch (t) {
    case sc::kSwitchOnDelays: return "switch-on delays";
    case sc::kSwitchOffDelays: return "switch-off delays";
    // Catches the threshold table and any other value, so that every path returns a name.
    default: return "alarm thresholds";
    }
}

std::string Request(const std::uint8_t* bytes, std::size_t length)
{
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::string { return "not a sequencer request"; },
            [](const sc::SystemRequest& r) -> std::string { return r.on ? "system on" : "system off"; },
            [](const sc::ScreenRequest& r) -> std::string { return r.up ? "screen up" : "screen down"; },
            [](const sc::OutletRequest& r) {
                // Outlet 3 with on set gives "outlet 3 on".
                return "outlet " + std::to_string(r.outlet) + (r.on ? " on" : " off");
            },
            [](const sc::WriteDelaysRequest& r) {
                // The unit is fixed to seconds, as this request type carries delays; thresholds
                // have their own type, in mA.
                return "write " + TableName(r.table) + ": " + Numbers(r.values) + " s";
            },
            [](const sc::WriteThresholdsRequest& r) { return "write alarm thresholds: " + Numbers(r.values) + " mA"; },
            [](const sc::ReadTableRequest& r) { return "read " + TableName(r.table); },
            [](const sc::ReadCurrentsRequest&) -> std::string { return "read currents"; },
            [](const sc::ReadAlarmStatesRequest&) -> std::string { return "read alarm states"; },
        },
        sc::DecodeRequest(bytes, length));
}

std::string Reply(const std::uint8_t* bytes, std::size_t length)
{
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::string { return "no reply: decodes as nothing, ignored"; },
            [](const sc::OperationDone&) -> std::string { return "operation done"; },
            [](const sc::TableSaved&) -> std::string { return "table saved"; },
            [](const sc::SwitchOnDelays& r) { return "switch-on delays: " + Numbers(r.values) + " s"; },
            [](const sc::SwitchOffDelays& r) { return "switch-off delays: " + Numbers(r.values) + " s"; },
            [](const sc::Thresholds& r) { return "alarm thresholds: " + Numbers(r.values) + " mA"; },
            [](const sc::Currents& r) { return "currents: " + Numbers(r.values) + " mA"; },
            [](const sc::AlarmStates& r) {
                // Each state brings its own leading blank, so the label ends at the colon.
                std::string s = "alarm states:";
                for (std::uint8_t code : r.values)
                    s += " " + sc::AlarmStateText(code);
                return s;
            },
        },
        sc::Decode(bytes, length));
}

}  // namespace

std::string Describe(const std::uint8_t* bytes, std::size_t length, Direction direction)
{
    // The caller must know the direction; it is not worked out from the bytes.
    return direction == Direction::Request ? Request(bytes, length) : Reply(bytes, length);
}

}  // namespace power::SeqDescribe
