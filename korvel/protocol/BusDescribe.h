// One line of meaning for what crosses the bus: a request frame korvel
// sends or a receive chunk it gets, read by BusCodec's own decoders. Used by
// the traffic view and by command-line tools that print the line's traffic.
//
// Plain C++17: no Qt, no port, no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel::BusDescribe {

enum class Direction { Request, Reply };

// "status report: unit 7, firmware 1.0.0.3, state 开机, outlets 闭合 断开 ...",
// "set power-off timing: unit 2, 1 2 255 30 30 30 30 30 s". UTF-8; never empty.
// Bytes that decode as nothing say so.
std::string Describe(const std::uint8_t* bytes, std::size_t length, Direction direction);

}  // namespace korvel::BusDescribe
