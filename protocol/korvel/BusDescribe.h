// What crosses the bus, read by BusCodec's own decoders: a request frame
// korvel sends or a receive chunk it gets. Read() gives the meaning as parts
// (what it is, then fields of numbers or state codes) so that a window can
// word it in its own language; Describe() words it as one English line for
// command-line tools that print the line's traffic.
//
// Plain C++17: no Qt, no port, no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel::BusDescribe {

enum class Direction { Request, Reply };

enum class What : std::uint8_t {
    // requests
    NotARequest, QueryAddress, SetAddress, DeviceOn, DeviceOff, CloseOutlet, OpenOutlet, QueryStatus,
    QueryPowerOnTiming, QueryPowerOffTiming, SetPowerOnTiming, SetPowerOffTiming, LinkedSwitch,
    // replies
    NoReply, AddressReport, AddressStored, StatusReport, PowerOnTimingReport, PowerOnTimingStored,
    PowerOffTimingReport, PowerOffTimingStored,
};

enum class Field : std::uint8_t {
    NewAddress,    // the address a unit is given
    Unit,          // the unit addressed or answering
    Outlet,
    OutletToOpen,
    OutletToClose,
    Firmware,      // four numbers
    UnitState,     // one state code
    OutletStates,  // a state code per outlet
    OnTiming,      // seconds per outlet; 0 leaves the outlet unpowered
    OffTiming,     // seconds per outlet
};

enum class Measure : std::uint8_t { None, Seconds };

struct Part {
    Field field;
    Measure measure;
    std::vector<unsigned> values;
};

struct Meaning {
    What what;
    std::vector<Part> parts;
};

Meaning Read(const std::uint8_t* bytes, std::size_t length, Direction direction);

// "status report: unit 7, firmware 1.0.0.3, state 开机, outlets 闭合 断开 ...",
// "set power-off timing: unit 2, 1 2 255 30 30 30 30 30 s". UTF-8 (the
// units' own state names); never empty. Bytes that decode as nothing say so.
std::string Text(const Meaning& meaning);
std::string Describe(const std::uint8_t* bytes, std::size_t length, Direction direction);

}  // namespace korvel::BusDescribe
