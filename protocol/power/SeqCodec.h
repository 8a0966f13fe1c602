// Sequencer protocol of the unaddressed power sequencer (power).
//
// Frame: A0 01 <payload> B1, payload = A9 <command> <arguments...>.
// One-byte values travel as their low 8 bits (a list position of -1 as 0xFF);
// 16-bit values high byte first.
//
// Plain C++17: no Qt, no port, no window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace power {

using Bytes = std::vector<std::uint8_t>;

namespace SeqCodec {

constexpr std::uint8_t kStart = 0xA0;
constexpr std::uint8_t kFixed = 0x01;
constexpr std::uint8_t kEnd = 0xB1;
constexpr std::uint8_t kPayloadStart = 0xA9;
constexpr std::uint8_t kReplyMark = 0xA9;  // byte 1 of every reply
constexpr std::size_t kMaxPayload = 100;

enum Command : std::uint8_t {
    kSystem = 0x90,
    kScreen = 0x92,
    kOutlet = 0x93,
    kWriteTable = 0x94,
    kReadTable = 0x95,
    kReadCurrents = 0x98,
    kReadAlarmStates = 0x99,
};

enum Table : std::uint8_t {
    kSwitchOnDelays = 0x00,
    kSwitchOffDelays = 0x20,
    kThresholds = 0x40,
};

constexpr std::uint8_t kDelayTableBytes = 0x0A;
constexpr std::uint8_t kThresholdTableBytes = 0x14;
constexpr std::size_t kSlots = 10;

// Whole length of each reply kind that carries fields: A0 A9 xx <code>,
// then (table replies) the table byte, then the data. Replies have no end byte.
constexpr std::size_t kReplyHeader = 4;
constexpr std::size_t kShortestReply = kReplyHeader + 1;  // an acknowledgement with its argument
constexpr std::size_t kDelayReplyLength = kReplyHeader + 1 + kDelayTableBytes;
constexpr std::size_t kThresholdReplyLength = kReplyHeader + 1 + kThresholdTableBytes;
constexpr std::size_t kCurrentsReplyLength = kReplyHeader + 2 * kSlots;
constexpr std::size_t kAlarmStatesReplyLength = kReplyHeader + kSlots;

using DelayTable = std::array<std::uint8_t, kSlots>;       // seconds per slot
using ThresholdTable = std::array<std::uint16_t, kSlots>;  // mA per slot

// Wraps a payload (at most kMaxPayload bytes; more are not sent).
Bytes Frame(const Bytes& payload);

// --- Payloads (one builder per command) ----------------------------------
Bytes SystemOn();
Bytes SystemOff();
Bytes ScreenUp();
Bytes ScreenDown();
Bytes OutletSwitch(int outlet, bool on);
// Values are list positions: each travels as its low 8 bits.
Bytes WriteSwitchOnDelays(const std::array<int, kSlots>& slots);
Bytes WriteSwitchOffDelays(const std::array<int, kSlots>& slots);
Bytes WriteThresholds(const std::array<std::int32_t, kSlots>& mA);
Bytes ReadSwitchOnDelays();
Bytes ReadSwitchOffDelays();
Bytes ReadThresholds();
Bytes ReadCurrents();
Bytes ReadAlarmStates();

// Ten values as 20 bytes, high byte first. Each value v travels as
// high = low 8 bits of (v / 256), low = low 8 bits of (v % 256), with C++'s
// truncating division: 0..65535 exactly, -1 as 00 FF, 65536 as 00 00.
Bytes EncodeThresholds(const std::array<std::int32_t, kSlots>& mA);

// --- Replies -------------------------------------------------------------
struct OperationDone {};
struct TableSaved {};
struct SwitchOnDelays { DelayTable values; };
struct SwitchOffDelays { DelayTable values; };
struct Thresholds { ThresholdTable values; };
struct Currents { ThresholdTable values; };
struct AlarmStates { std::array<std::uint8_t, kSlots> values; };

using Reply = std::variant<std::monostate, OperationDone, TableSaved, SwitchOnDelays,
                           SwitchOffDelays, Thresholds, Currents, AlarmStates>;

// Decodes one receive chunk. Fields past the chunk's end read as 0, as if
// the chunk had been copied into a fresh zero-filled buffer: a short table
// reply shows zeros in its missing slots.
Reply Decode(const std::uint8_t* chunk, std::size_t length);
inline Reply Decode(const Bytes& chunk) { return Decode(chunk.data(), chunk.size()); }

// "正常" / "报警"; codes above 1 name the code (UTF-8).
constexpr unsigned kAlarmStates = 2;
std::string AlarmStateText(std::uint8_t code);

// --- Requests, read back (for a record of the line) -----------------------
struct SystemRequest { bool on; };
struct ScreenRequest { bool up; };
struct OutletRequest { std::uint8_t outlet; bool on; };
struct WriteDelaysRequest { Table table; DelayTable values; };  // kSwitchOnDelays or kSwitchOffDelays
struct WriteThresholdsRequest { ThresholdTable values; };
struct ReadTableRequest { Table table; };
struct ReadCurrentsRequest {};
struct ReadAlarmStatesRequest {};

using Request = std::variant<std::monostate, SystemRequest, ScreenRequest, OutletRequest,
                             WriteDelaysRequest, WriteThresholdsRequest, ReadTableRequest,
                             ReadCurrentsRequest, ReadAlarmStatesRequest>;

// Reads a whole frame (A0 01 ... B1) back into its command and values. Only
// a frame made by Frame() around one of the payloads above decodes; anything
// else is std::monostate.
Request DecodeRequest(const std::uint8_t* frame, std::size_t length);

}  // namespace SeqCodec
}  // namespace power
