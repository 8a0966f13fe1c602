// Sequencer reply decoding on arbitrary receive chunks.
//
// The decoder reads a chunk as if copied into a zero-filled buffer, and no
// field lies past offset 24. So besides memory errors the harness checks:
//  - zero bytes appended to a chunk change nothing;
//  - bytes past offset 24 change nothing;
//  - a decoded reply matches its header (A0 A9, the reply code, the table
//    byte of a table reply) and every field holds the (zero-filled) bytes at
//    its offsets, 16-bit values high byte first;
//  - decoding is deterministic, keeps nothing from an earlier chunk, and a
//    null chunk decodes as nothing.
//
// The same bytes read as a frame must, when they decode as a request, be
// exactly what Frame() and the payload builder make of the decoded values;
// and the traffic line for either direction is non-empty, well-formed UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "FuzzCheck.h"
#include "SeqCodec.h"
#include "SeqDescribe.h"

namespace sc = power::SeqCodec;

namespace {

constexpr std::size_t kLastField = 24;

std::vector<std::uint8_t> Flatten(const sc::Reply& r)
{
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(r.index())};
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, sc::SwitchOnDelays> || std::is_same_v<T, sc::SwitchOffDelays>
                          || std::is_same_v<T, sc::AlarmStates>) {
                const auto& [slots] = v;
                out.insert(out.end(), slots.begin(), slots.end());
            } else if constexpr (std::is_same_v<T, sc::Thresholds> || std::is_same_v<T, sc::Currents>) {
                const auto& [slots] = v;
                for (std::uint16_t w : slots) {
                    out.push_back(static_cast<std::uint8_t>(w >> 8));
                    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
                }
            }
        },
        r);
    return out;
}

// Each table reply holds one array of ten slots; it is unpacked by position.
template <class Reply>
bool BytesAt(const Reply& reply, const std::uint8_t* z, std::size_t offset)
{
    const auto& [slots] = reply;
    return std::equal(slots.begin(), slots.end(), z + offset);
}

template <class Reply>
bool WordsAt(const Reply& reply, const std::uint8_t* z, std::size_t offset)
{
    const auto& [slots] = reply;
    for (std::size_t i = 0; i < sc::kSlots; ++i) {
        const std::size_t at = offset + 2 * i;
        if (slots[i] != z[at] * 256 + z[at + 1])
            return false;
    }
    return true;
}

// z: the chunk's first bytes, zero-filled to kLastField + 1.
void CheckAgainstHeader(const sc::Reply& r, const std::uint8_t* z)
{
    if (std::holds_alternative<std::monostate>(r))
        return;
    FUZZ_CHECK(z[0] == sc::kStart && z[1] == sc::kReplyMark);
    const std::uint8_t code = z[3];
    const std::uint8_t table = z[4];
    if (std::holds_alternative<sc::OperationDone>(r)) {
        FUZZ_CHECK(code == sc::kOutlet);
    } else if (std::holds_alternative<sc::TableSaved>(r)) {
        FUZZ_CHECK(code == sc::kWriteTable);
    } else if (auto* d = std::get_if<sc::SwitchOnDelays>(&r)) {
        FUZZ_CHECK(code == sc::kReadTable && table == sc::kSwitchOnDelays);
        FUZZ_CHECK(BytesAt(*d, z, 5));
    } else if (auto* d = std::get_if<sc::SwitchOffDelays>(&r)) {
        FUZZ_CHECK(code == sc::kReadTable && table == sc::kSwitchOffDelays);
        FUZZ_CHECK(BytesAt(*d, z, 5));
    } else if (auto* t = std::get_if<sc::Thresholds>(&r)) {
        FUZZ_CHECK(code == sc::kReadTable && table == sc::kThresholds);
        FUZZ_CHECK(WordsAt(*t, z, 5));
    } else if (auto* c = std::get_if<sc::Currents>(&r)) {
        FUZZ_CHECK(code == sc::kReadCurrents);
        FUZZ_CHECK(WordsAt(*c, z, 4));
    } else if (auto* a = std::get_if<sc::AlarmStates>(&r)) {
        FUZZ_CHECK(code == sc::kReadAlarmStates);
        FUZZ_CHECK(BytesAt(*a, z, 4));
    } else {
        FUZZ_CHECK(!"reply kind without a check");
    }
}

// The frame the builders make of a decoded request.
power::Bytes Rebuild(const sc::Request& request)
{
    const power::Bytes payload = std::visit(
        [](const auto& r) -> power::Bytes {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, sc::SystemRequest>) {
                return r.on ? sc::SystemOn() : sc::SystemOff();
            } else if constexpr (std::is_same_v<T, sc::ScreenRequest>) {
                return r.up ? sc::ScreenUp() : sc::ScreenDown();
            } else if constexpr (std::is_same_v<T, sc::OutletRequest>) {
                return sc::OutletSwitch(r.outlet, r.on);
            } else if constexpr (std::is_same_v<T, sc::WriteDelaysRequest>) {
                std::array<int, sc::kSlots> v{};
                std::copy(r.values.begin(), r.values.end(), v.begin());
                return r.table == sc::kSwitchOnDelays ? sc::WriteSwitchOnDelays(v) : sc::WriteSwitchOffDelays(v);
            } else if constexpr (std::is_same_v<T, sc::WriteThresholdsRequest>) {
                std::array<std::int32_t, sc::kSlots> v{};
                std::copy(r.values.begin(), r.values.end(), v.begin());
                return sc::WriteThresholds(v);
            } else if constexpr (std::is_same_v<T, sc::ReadTableRequest>) {
                return r.table == sc::kSwitchOnDelays    ? sc::ReadSwitchOnDelays()
                       : r.table == sc::kSwitchOffDelays ? sc::ReadSwitchOffDelays()
                                                         : sc::ReadThresholds();
            } else if constexpr (std::is_same_v<T, sc::ReadCurrentsRequest>) {
                return sc::ReadCurrents();
            } else if constexpr (std::is_same_v<T, sc::ReadAlarmStatesRequest>) {
                return sc::ReadAlarmStates();
            } else {
                return {};
            }
        },
        request);
    return sc::Frame(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const sc::Reply first = sc::Decode(data, size);
    const auto flat = Flatten(first);

    std::vector<std::uint8_t> zeroFilled(kLastField + 1, 0);
    std::copy(data, data + std::min(size, zeroFilled.size()), zeroFilled.begin());
    CheckAgainstHeader(first, zeroFilled.data());

    // Only the first 25 bytes count, and missing ones read as zero. Each
    // variant is its own exact-size block, so reads past it are caught.
    const std::vector<std::uint8_t> head(data, data + std::min(size, zeroFilled.size()));
    FUZZ_CHECK(Flatten(sc::Decode(head.data(), head.size())) == flat);
    if (size > 0) {
        std::vector<std::uint8_t> padded(data, data + size);
        padded.resize(size + 40, 0);
        FUZZ_CHECK(Flatten(sc::Decode(padded.data(), padded.size())) == flat);
    }

    // A full currents reply of large values first, then the same chunk again.
    std::vector<std::uint8_t> other(30, 0xEE);
    other[0] = sc::kStart;
    other[1] = sc::kReplyMark;
    other[3] = sc::kReadCurrents;
    FUZZ_CHECK(std::holds_alternative<sc::Currents>(sc::Decode(other)));
    FUZZ_CHECK(Flatten(sc::Decode(data, size)) == flat);
    FUZZ_CHECK(std::holds_alternative<std::monostate>(sc::Decode(nullptr, size)));

    const sc::Request request = sc::DecodeRequest(data, size);
    if (!std::holds_alternative<std::monostate>(request))
        FUZZ_CHECK(Rebuild(request) == power::Bytes(data, data + size));
    namespace sd = power::SeqDescribe;
    for (const auto direction : {sd::Direction::Request, sd::Direction::Reply}) {
        const std::string line = sd::Describe(data, size, direction);
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(ValidUtf8(line));
    }
    return 0;
}
