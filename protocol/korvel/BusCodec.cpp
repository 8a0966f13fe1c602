/*
 * Turns commands into request frames and turns received bytes back into typed values, for replies
 * and for requests alike. The builders all go through frame(), which adds the fixed bytes and
 * narrows each value. Both decoders check the outer bytes first, then split on address 0, because
 * the same command byte means different things on either side of that split. A reply has its
 * address at offset 1 and a request at offset 2, so the two decoders can't stand in for each
 * other. Nothing is kept between calls.
 */
#include "BusCodec.h"

namespace korvel::BusCodec {

namespace {

// Keeps the value modulo 256, so 300 goes out as 44; range checks belong to the caller.
std::uint8_t low8(int v) { return static_cast<std::uint8_t>(v); }

// CloseOutlet(7, 3) gives FE 01 07 01 03 FF. Parameters are not escaped, so a value of 255 looks
// like the end byte and a frame's end can't be found by searching for the first FF.
Bytes frame(int address, std::uint8_t command, std::initializer_list<int> params)
{
    Bytes f{kStart, kFixed, low8(address), command};
    for (int p : params)
        f.push_back(low8(p));
    f.push_back(kEnd);
    return f;
}

// Spells out eight entries because an initializer_list can't be made from an array; a change of
// kOutlets has to be carried into this list and into the length 13 in DecodeRequest.
Bytes timingFrame(int unit, std::uint8_t command, const Timing& t)
{
    return frame(unit, command, {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]});
}

// Does no bounds check: the caller must have made sure that N bytes follow `from`.
template <std::size_t N>
std::array<std::uint8_t, N> take(const std::uint8_t* from)
{
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < N; ++i)
        a[i] = from[i];
    return a;
}

}  // namespace

// Queries carry one parameter of 0, which makes them 6 bytes long; DecodeRequest insists on that
// 0.
Bytes QueryAddress() { return frame(0, kQueryAddress, {0}); }
Bytes SetAddress(int newAddress) { return frame(0, kSetAddress, {newAddress}); }
Bytes DeviceOn() { return frame(0, kDevicePower, {1}); }
Bytes DeviceOff() { return frame(0, kDevicePower, {0}); }
Bytes CloseOutlet(int unit, int outlet) { return frame(unit, kCloseOutlet, {outlet}); }
Bytes OpenOutlet(int unit, int outlet) { return frame(unit, kOpenOutlet, {outlet}); }
Bytes QueryStatus(int unit) { return frame(unit, kQueryStatus, {0}); }
Bytes QueryPowerOnTiming(int unit) { return frame(unit, kQueryPowerOnTiming, {0}); }
Bytes SetPowerOnTiming(int unit, const Timing& t) { return timingFrame(unit, kSetPowerOnTiming, t); }
Bytes QueryPowerOffTiming(int unit) { return frame(unit, kQueryPowerOffTiming, {0}); }
Bytes SetPowerOffTiming(int unit, const Timing& t) { return timingFrame(unit, kSetPowerOffTiming, t); }
Bytes LinkedSwitch(int unit, int outletToOpen, int outletToClose)
{
    return frame(unit, kLinkedSwitch, {outletToOpen, outletToClose});
}

Reply Decode(const std::uint8_t* c, std::size_t n)
{
    // The length test stands before c[0] and c[n - 1], so neither is read from an empty chunk; it
    // also covers c[3] below.
    if (c == nullptr || n < kShortestReply || c[0] != kStart || c[n - 1] != kEnd)
        return {};

    const std::uint8_t address = c[1];
    const std::uint8_t command = c[3];

    // Has to come before the switch: kQueryAddress and kQueryStatus are both 0x00, and only the
    // address tells them apart.
    if (address == 0x00) {
        if (command == kQueryAddress && n >= kAddressReportLength)
            return AddressReport{c[4]};
        if (command == kSetAddress)
            return AddressStored{};
        return {};
    }

    switch (command) {
    case kQueryStatus:
        if (n < kStatusReportLength)
            return {};
        // In 18 bytes, 4 to 7 are the version, 8 the unit state, 9 to 16 the outlets and 17 the
        // end byte.
        return StatusReport{address, take<4>(c + 4), c[8], take<kOutlets>(c + 9)};
    case kQueryPowerOnTiming:
        if (n < kTimingReportLength)
            return {};
        return PowerOnTimingReport{address, take<kOutlets>(c + 4)};
    case kSetPowerOnTiming:
        return PowerOnTimingStored{address};
    case kQueryPowerOffTiming:
        if (n < kTimingReportLength)
            return {};
        return PowerOffTimingReport{address, take<kOutlets>(c + 4)};
    case kSetPowerOffTiming:
        return PowerOffTimingStored{address};
    default:
        return {};
    }
}

std::string UnitStateText(std::uint8_t code)
{
    static const char* const texts[kUnitStates] = {"待机", "开机", "正在开机", "正在关机"};
    // The code is unsigned, so one upper bound is enough; 4 gives 未知状态(4).
    if (code < kUnitStates)
        return texts[code];
    return "未知状态(" + std::to_string(code) + ")";
}

std::string OutletStateText(std::uint8_t code)
{
    static const char* const texts[kOutletStates] = {"断开", "闭合"};
    if (code < kOutletStates)
        return texts[code];
    return "未知状态(" + std::to_string(code) + ")";
}

std::string VersionText(const std::array<std::uint8_t, 4>& v)
{
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "."
           + std::to_string(v[3]);
}

Request DecodeRequest(const std::uint8_t* f, std::size_t n)
{
    // At least 6 bytes, so f[4] is a parameter and not the end byte.
    if (f == nullptr || n < 6 || f[0] != kStart || f[1] != kFixed || f[n - 1] != kEnd)
        return {};
    const std::uint8_t address = f[2];
    const std::uint8_t command = f[3];
    const std::uint8_t p = f[4];

    if (address == 0x00) {
        if (n != 6)
            return {};
        switch (command) {
        case kQueryAddress: return p == 0 ? Request{QueryAddressRequest{}} : Request{};
        case kSetAddress: return SetAddressRequest{p};
        case kDevicePower: return p <= 1 ? Request{DevicePowerRequest{p == 1}} : Request{};
        default: return {};
        }
    }

    switch (command) {
    case kQueryStatus:
        return n == 6 && p == 0 ? Request{QueryStatusRequest{address}} : Request{};
    case kCloseOutlet:
    case kOpenOutlet:
        return n == 6 ? Request{OutletRequest{address, p, command == kCloseOutlet}} : Request{};
    case kQueryPowerOnTiming:
    case kQueryPowerOffTiming:
        return n == 6 && p == 0 ? Request{QueryTimingRequest{address, command == kQueryPowerOnTiming}} : Request{};
    case kSetPowerOnTiming:
    case kSetPowerOffTiming:
        // Four leading bytes, eight times and the end byte; unlike Decode, which takes longer
        // replies, the length must match exactly.
        if (n != 13)
            return {};
        return SetTimingRequest{address, command == kSetPowerOnTiming, take<kOutlets>(f + 4)};
    case kLinkedSwitch:
        return n == 7 ? Request{LinkedSwitchRequest{address, f[4], f[5]}} : Request{};
    default:
        return {};
    }
}

}  // namespace korvel::BusCodec
