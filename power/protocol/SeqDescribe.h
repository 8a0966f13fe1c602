// One line of meaning for what crosses the sequencer's line: a frame power
// sends or a receive chunk it gets, read by SeqCodec's own decoders. Used by
// the traffic view and by command-line tools that print the line's traffic.
//
// Plain C++17: no Qt, no port, no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace power::SeqDescribe {

enum class Direction { Request, Reply };

// "outlet 3 on", "alarm thresholds: 1000 1000 ... mA", "alarm states: 正常 报警 ...".
// UTF-8; never empty. Bytes that decode as nothing say so.
std::string Describe(const std::uint8_t* bytes, std::size_t length, Direction direction);

}  // namespace power::SeqDescribe
