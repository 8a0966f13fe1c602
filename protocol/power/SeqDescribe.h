// What crosses the sequencer's line, read by SeqCodec's own decoders: a
// frame power sends or a receive chunk it gets. Read() gives the meaning as
// parts (what it is, then a field of numbers or state codes) so that a
// window can word it in its own language; Describe() words it as one English
// line for command-line tools that print the line's traffic.
//
// Plain C++17: no Qt, no port, no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace power::SeqDescribe {

enum class Direction { Request, Reply };

enum class What : std::uint8_t {
    // requests
    NotARequest, SystemOn, SystemOff, ScreenUp, ScreenDown, OutletOn, OutletOff, WriteSwitchOnDelays,
    WriteSwitchOffDelays, WriteThresholds, ReadSwitchOnDelays, ReadSwitchOffDelays, ReadThresholds, ReadCurrents,
    ReadAlarmStates,
    // replies
    NoReply, OperationDone, TableSaved, SwitchOnDelays, SwitchOffDelays, Thresholds, Currents, AlarmStates,
};

enum class Field : std::uint8_t {
    Outlet,       // the outlet switched
    Delays,       // seconds per slot
    Currents,     // mA per slot: thresholds or readings
    AlarmStates,  // a state code per slot
};

enum class Measure : std::uint8_t { None, Seconds, Milliamperes };

struct Part {
    Field field;
    Measure measure;
    std::vector<unsigned> values;
};

struct Meaning {
    What what;
    std::vector<Part> parts;
    // Replies: the bytes read, and how many a whole reply of this kind has
    // (0 when it has no fixed length). A reply with fewer is cut off: its
    // parts read the missing bytes as 0, as a window reads the chunk.
    std::size_t length = 0;
    std::size_t whole = 0;
};

// Fewer bytes than a whole reply of its kind.
inline bool CutOff(const Meaning& meaning) { return meaning.length < meaning.whole; }

Meaning Read(const std::uint8_t* bytes, std::size_t length, Direction direction);

// "outlet 3 on", "alarm thresholds: 1000 1000 ... mA", "alarm states: 正常 报警 ...".
// UTF-8 (the unit's own state names); never empty. Bytes that decode as
// nothing say so; a cut-off reply says so with its length and no values
// ("alarm thresholds reply, cut off: 9 of 25 bytes").
std::string Text(const Meaning& meaning);
std::string Describe(const std::uint8_t* bytes, std::size_t length, Direction direction);

}  // namespace power::SeqDescribe
