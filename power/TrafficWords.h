// The traffic view's meaning column for the sequencer's line, in the
// window's language: SeqDescribe reads the bytes into parts, this words them
// through the translation catalogue.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace power {

QString TrafficWords(const std::uint8_t* bytes, std::size_t length, bool request);

}  // namespace power
