// Bus protocol of the addressed sequencer units (korvel).
//
// Request frame: FE 01 <address> <command> <parameters...> FF, no length, no
// checksum. Every value is sent as its low 8 bits, so a caller may pass an
// int straight from a control (a list position of -1 travels as 0xFF).
//
// Plain C++17: no Qt, no port, no window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korvel {

using Bytes = std::vector<std::uint8_t>;

namespace BusCodec {

constexpr std::uint8_t kStart = 0xFE;
constexpr std::uint8_t kFixed = 0x01;
constexpr std::uint8_t kEnd = 0xFF;

// Command bytes. Their meaning depends on the address byte: with address 0
// they are the bus-wide commands, with a unit address the unit commands.
enum Command : std::uint8_t {
    kQueryAddress = 0x00,  // address 0
    kSetAddress = 0x01,    // address 0
    kDevicePower = 0x02,   // address 0
    kQueryStatus = 0x00,   // unit address
    kCloseOutlet = 0x01,   // unit address
    kOpenOutlet = 0x02,    // unit address
    kQueryPowerOnTiming = 0x03,
    kSetPowerOnTiming = 0x04,
    kQueryPowerOffTiming = 0x05,
    kSetPowerOffTiming = 0x06,
    kLinkedSwitch = 0x07,
};

constexpr std::size_t kOutlets = 8;

// Whole length of the reply kinds that carry fields, start byte to end byte.
constexpr std::size_t kShortestReply = 5;        // FE a x cmd FF
constexpr std::size_t kAddressReportLength = 6;  // ... addr FF
constexpr std::size_t kTimingReportLength = 13;  // ... t1..t8 FF
constexpr std::size_t kStatusReportLength = 18;  // ... v1..v4 state o1..o8 FF

using Timing = std::array<int, kOutlets>;

// --- Requests (one builder per command) ---------------------------------
Bytes QueryAddress();
Bytes SetAddress(int newAddress);
Bytes DeviceOn();
Bytes DeviceOff();
Bytes CloseOutlet(int unit, int outlet);
Bytes OpenOutlet(int unit, int outlet);
Bytes QueryStatus(int unit);
Bytes QueryPowerOnTiming(int unit);
// t[i]: seconds of outlet i+1, 0 = not powered in the power-on sequence.
Bytes SetPowerOnTiming(int unit, const Timing& t);
Bytes QueryPowerOffTiming(int unit);
// t[i]: seconds of outlet i+1 (1..255).
Bytes SetPowerOffTiming(int unit, const Timing& t);
Bytes LinkedSwitch(int unit, int outletToOpen, int outletToClose);

// --- Replies -------------------------------------------------------------
struct AddressReport { std::uint8_t address; };
struct AddressStored {};
struct StatusReport {
    std::uint8_t address;
    std::array<std::uint8_t, 4> version;
    std::uint8_t unitState;
    std::array<std::uint8_t, kOutlets> outlets;
};
struct PowerOnTimingReport { std::uint8_t address; std::array<std::uint8_t, kOutlets> t; };
struct PowerOnTimingStored { std::uint8_t address; };
struct PowerOffTimingReport { std::uint8_t address; std::array<std::uint8_t, kOutlets> t; };
struct PowerOffTimingStored { std::uint8_t address; };

using Reply = std::variant<std::monostate, AddressReport, AddressStored, StatusReport,
                           PowerOnTimingReport, PowerOnTimingStored,
                           PowerOffTimingReport, PowerOffTimingStored>;

// Decodes one receive chunk. The header is read from the chunk's start and
// the end marker from its last byte, so two replies in one chunk decode as
// the first one. Only bytes of this chunk are read: a reply too short for
// the fields of its kind decodes as nothing (std::monostate).
Reply Decode(const std::uint8_t* chunk, std::size_t length);
inline Reply Decode(const Bytes& chunk) { return Decode(chunk.data(), chunk.size()); }

// Status code texts (UTF-8). Codes outside the tables name the code.
constexpr unsigned kUnitStates = 4;    // standby, on, switching on, switching off
constexpr unsigned kOutletStates = 2;  // open, closed
std::string UnitStateText(std::uint8_t code);
std::string OutletStateText(std::uint8_t code);
// "1.2.0.5"
std::string VersionText(const std::array<std::uint8_t, 4>& version);

// --- Requests, read back (for a record of the line) -----------------------
struct QueryAddressRequest {};
struct SetAddressRequest { std::uint8_t newAddress; };
struct DevicePowerRequest { bool on; };
struct OutletRequest { std::uint8_t unit; std::uint8_t outlet; bool close; };
struct QueryStatusRequest { std::uint8_t unit; };
struct QueryTimingRequest { std::uint8_t unit; bool powerOn; };
struct SetTimingRequest { std::uint8_t unit; bool powerOn; std::array<std::uint8_t, kOutlets> t; };
struct LinkedSwitchRequest { std::uint8_t unit; std::uint8_t outletToOpen; std::uint8_t outletToClose; };

using Request = std::variant<std::monostate, QueryAddressRequest, SetAddressRequest, DevicePowerRequest,
                             OutletRequest, QueryStatusRequest, QueryTimingRequest, SetTimingRequest,
                             LinkedSwitchRequest>;

// Reads a request frame back into its command and values. Only a frame one
// of the builders above makes decodes (its length, fixed bytes and end
// included); anything else is std::monostate.
Request DecodeRequest(const std::uint8_t* frame, std::size_t length);

}  // namespace BusCodec
}  // namespace korvel
