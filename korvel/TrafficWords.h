// The traffic view's meaning column for the bus, in the window's language:
// BusDescribe reads the bytes into parts, this words them through the
// translation catalogue.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace korvel {

QString TrafficWords(const std::uint8_t* bytes, std::size_t length, bool request);

}  // namespace korvel
