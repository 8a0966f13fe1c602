// Bus reply decoding on arbitrary receive chunks.
//
// Besides memory errors (the chunk is an exact-size heap block, so ASan sees
// any read past its end) the harness checks:
//  - a decoded reply matches its header: start byte, end byte as the chunk's
//    last byte, address byte 0 for the address replies and a unit address
//    for the others, the answered command;
//  - the chunk is long enough for the fields of its kind, and every field
//    holds the byte at its offset;
//  - a chunk long enough for every kind decodes to the kind its header names;
//  - decoding is deterministic and keeps nothing from an earlier chunk.
//
// The same bytes read as a request frame must, when they decode, be exactly
// what the builder makes of the decoded values; and the traffic line for
// either direction is non-empty, well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "BusCodec.h"
#include "BusDescribe.h"
#include "FuzzCheck.h"

namespace bc = korvel::BusCodec;

namespace {

// The reply kind and every field as a byte string, for comparing replies.
std::vector<std::uint8_t> Flatten(const bc::Reply& r)
{
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(r.index())};
    auto add = [&out](const auto& a) { out.insert(out.end(), a.begin(), a.end()); };
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bc::AddressReport>) {
                out.push_back(v.address);
            } else if constexpr (std::is_same_v<T, bc::StatusReport>) {
                out.push_back(v.address);
                add(v.version);
                out.push_back(v.unitState);
                add(v.outlets);
            } else if constexpr (std::is_same_v<T, bc::PowerOnTimingReport>
                                 || std::is_same_v<T, bc::PowerOffTimingReport>) {
                out.push_back(v.address);
                add(v.t);
            } else if constexpr (std::is_same_v<T, bc::PowerOnTimingStored>
                                 || std::is_same_v<T, bc::PowerOffTimingStored>) {
                out.push_back(v.address);
            }
        },
        r);
    return out;
}

template <std::size_t N>
bool FieldsAt(const std::array<std::uint8_t, N>& field, const std::uint8_t* c, std::size_t offset)
{
    return std::memcmp(field.data(), c + offset, N) == 0;
}

// Smallest chunk holding each kind's fields and the end byte.
constexpr std::size_t kStoredLength = 5;
constexpr std::size_t kAddressLength = 6;
constexpr std::size_t kTimingLength = 13;
constexpr std::size_t kStatusLength = 18;

void CheckAgainstHeader(const bc::Reply& r, const std::uint8_t* c, std::size_t n)
{
    if (std::holds_alternative<std::monostate>(r))
        return;
    FUZZ_CHECK(n >= kStoredLength);
    FUZZ_CHECK(c[0] == bc::kStart);
    FUZZ_CHECK(c[n - 1] == bc::kEnd);
    const std::uint8_t address = c[1];
    const std::uint8_t command = c[3];

    if (auto* a = std::get_if<bc::AddressReport>(&r)) {
        FUZZ_CHECK(address == 0 && command == bc::kQueryAddress);
        FUZZ_CHECK(n >= kAddressLength);
        FUZZ_CHECK(a->address == c[4]);
    } else if (std::holds_alternative<bc::AddressStored>(r)) {
        FUZZ_CHECK(address == 0 && command == bc::kSetAddress);
    } else if (auto* s = std::get_if<bc::StatusReport>(&r)) {
        FUZZ_CHECK(address != 0 && command == bc::kQueryStatus);
        FUZZ_CHECK(n >= kStatusLength);
        FUZZ_CHECK(s->address == address);
        FUZZ_CHECK(FieldsAt(s->version, c, 4));
        FUZZ_CHECK(s->unitState == c[8]);
        FUZZ_CHECK(FieldsAt(s->outlets, c, 9));
    } else if (auto* t = std::get_if<bc::PowerOnTimingReport>(&r)) {
        FUZZ_CHECK(address != 0 && command == bc::kQueryPowerOnTiming);
        FUZZ_CHECK(n >= kTimingLength);
        FUZZ_CHECK(t->address == address);
        FUZZ_CHECK(FieldsAt(t->t, c, 4));
    } else if (auto* t = std::get_if<bc::PowerOffTimingReport>(&r)) {
        FUZZ_CHECK(address != 0 && command == bc::kQueryPowerOffTiming);
        FUZZ_CHECK(n >= kTimingLength);
        FUZZ_CHECK(t->address == address);
        FUZZ_CHECK(FieldsAt(t->t, c, 4));
    } else if (auto* t = std::get_if<bc::PowerOnTimingStored>(&r)) {
        FUZZ_CHECK(address != 0 && command == bc::kSetPowerOnTiming);
        FUZZ_CHECK(t->address == address);
    } else if (auto* t = std::get_if<bc::PowerOffTimingStored>(&r)) {
        FUZZ_CHECK(address != 0 && command == bc::kSetPowerOffTiming);
        FUZZ_CHECK(t->address == address);
    } else {
        FUZZ_CHECK(!"reply kind without a check");
    }
}

// The converse for chunks long enough for any kind: a framed chunk whose
// header names a reply kind decodes as that kind.
void CheckNothingMissed(const bc::Reply& r, const std::uint8_t* c, std::size_t n)
{
    if (n < kStatusLength || c[0] != bc::kStart || c[n - 1] != bc::kEnd)
        return;
    const std::uint8_t command = c[3];
    if (c[1] == 0) {
        if (command == bc::kQueryAddress)
            FUZZ_CHECK(std::holds_alternative<bc::AddressReport>(r));
        else if (command == bc::kSetAddress)
            FUZZ_CHECK(std::holds_alternative<bc::AddressStored>(r));
        else
            FUZZ_CHECK(std::holds_alternative<std::monostate>(r));
        return;
    }
    switch (command) {
    case bc::kQueryStatus: FUZZ_CHECK(std::holds_alternative<bc::StatusReport>(r)); break;
    case bc::kQueryPowerOnTiming: FUZZ_CHECK(std::holds_alternative<bc::PowerOnTimingReport>(r)); break;
    case bc::kSetPowerOnTiming: FUZZ_CHECK(std::holds_alternative<bc::PowerOnTimingStored>(r)); break;
    case bc::kQueryPowerOffTiming: FUZZ_CHECK(std::holds_alternative<bc::PowerOffTimingReport>(r)); break;
    case bc::kSetPowerOffTiming: FUZZ_CHECK(std::holds_alternative<bc::PowerOffTimingStored>(r)); break;
    default: FUZZ_CHECK(std::holds_alternative<std::monostate>(r)); break;
    }
}

// The frame the builders make of a decoded request.
korvel::Bytes Rebuild(const bc::Request& request)
{
    return std::visit(
        [](const auto& r) -> korvel::Bytes {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, bc::QueryAddressRequest>) {
                return bc::QueryAddress();
            } else if constexpr (std::is_same_v<T, bc::SetAddressRequest>) {
                return bc::SetAddress(r.newAddress);
            } else if constexpr (std::is_same_v<T, bc::DevicePowerRequest>) {
                return r.on ? bc::DeviceOn() : bc::DeviceOff();
            } else if constexpr (std::is_same_v<T, bc::OutletRequest>) {
                return r.close ? bc::CloseOutlet(r.unit, r.outlet) : bc::OpenOutlet(r.unit, r.outlet);
            } else if constexpr (std::is_same_v<T, bc::QueryStatusRequest>) {
                return bc::QueryStatus(r.unit);
            } else if constexpr (std::is_same_v<T, bc::QueryTimingRequest>) {
                return r.powerOn ? bc::QueryPowerOnTiming(r.unit) : bc::QueryPowerOffTiming(r.unit);
            } else if constexpr (std::is_same_v<T, bc::SetTimingRequest>) {
                bc::Timing t{};
                for (std::size_t i = 0; i < t.size(); ++i)
                    t[i] = r.t[i];
                return r.powerOn ? bc::SetPowerOnTiming(r.unit, t) : bc::SetPowerOffTiming(r.unit, t);
            } else if constexpr (std::is_same_v<T, bc::LinkedSwitchRequest>) {
                return bc::LinkedSwitch(r.unit, r.outletToOpen, r.outletToClose);
            } else {
                return {};
            }
        },
        request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bc::Reply first = bc::Decode(data, size);
    CheckAgainstHeader(first, data, size);
    CheckNothingMissed(first, data, size);

    // A long status report of another unit, with every byte past its fields
    // set, must leave no trace in what the same chunk decodes to next.
    std::vector<std::uint8_t> other(1200, 0xA5);
    const std::uint8_t head[] = {bc::kStart, 0x7E, 0x00, bc::kQueryStatus};
    std::memcpy(other.data(), head, sizeof head);
    other.back() = bc::kEnd;
    FUZZ_CHECK(std::holds_alternative<bc::StatusReport>(bc::Decode(other)));
    FUZZ_CHECK(Flatten(bc::Decode(data, size)) == Flatten(first));

    const bc::Request request = bc::DecodeRequest(data, size);
    if (!std::holds_alternative<std::monostate>(request))
        FUZZ_CHECK(Rebuild(request) == korvel::Bytes(data, data + size));
    namespace bd = korvel::BusDescribe;
    for (const auto direction : {bd::Direction::Request, bd::Direction::Reply}) {
        const std::string line = bd::Describe(data, size, direction);
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(ValidUtf8(line));
    }
    return 0;
}
