/*
 * Builds sequencer payloads, wraps them in frames and reads both directions back into variants.
 * The builders return a bare payload, which must go through Frame to become a whole frame. Decode
 * is lenient with replies and reads missing bytes as zero, while DecodeRequest insists on exact
 * lengths and argument values. Both return std::monostate for bytes they don't recognise, and no
 * call leaves state behind for the next.
 */
#include "SeqCodec.h"

namespace power::SeqCodec {

namespace {

// The cast wraps modulo 256: -1 becomes FF and 256 becomes 00. Nothing is range-checked here.
std::uint8_t low8(int v) { return static_cast<std::uint8_t>(v); }

Bytes payload(std::uint8_t command, std::initializer_list<int> args)
{
    Bytes p{kPayloadStart, command};
    for (int a : args)
        p.push_back(low8(a));
    return p;
}

// Puts the table's code and byte count before the ten values, so a switch-off table starts A9 94
// 20 0A. DecodeRequest checks for these same two bytes.
Bytes delayPayload(Table table, const std::array<int, kSlots>& slots)
{
    Bytes p = payload(kWriteTable, {table, kDelayTableBytes});
    for (int s : slots)
        p.push_back(low8(s));
    return p;
}

// Chunk bytes past the end read as zero.
struct Chunk {
    const std::uint8_t* data;
    std::size_t length;
    // The bounds check lets Decode index any position without testing the length first.
    std::uint8_t operator[](std::size_t i) const { return i < length ? data[i] : 0; }
    std::uint16_t word(std::size_t i) const
    {
        // The sum is worked out as int and is at most 255 * 256 + 255 = 65535, so the cast loses
        // nothing. Bytes 01 F4 give 500.
        return static_cast<std::uint16_t>((*this)[i] * 256 + (*this)[i + 1]);
    }
};

DelayTable bytesAt(const Chunk& c, std::size_t offset)
{
    DelayTable t{};
    for (std::size_t i = 0; i < kSlots; ++i)
        t[i] = c[offset + i];
    return t;
}

ThresholdTable wordsAt(const Chunk& c, std::size_t offset)
{
    ThresholdTable t{};
    // Each slot takes two bytes. From offset 5 the last slot uses bytes 23 and 24, the end of a
    // 25-byte threshold reply.
    for (std::size_t i = 0; i < kSlots; ++i)
        t[i] = c.word(offset + 2 * i);
    return t;
}

}  // namespace

Bytes Frame(const Bytes& p)
{
    // A longer payload is cut to 100 bytes and still gets its end byte, so a frame has at most 103
    // bytes.
    const std::size_t n = p.size() < kMaxPayload ? p.size() : kMaxPayload;
    Bytes f{kStart, kFixed};
    f.insert(f.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
    f.push_back(kEnd);
    return f;
}

Bytes SystemOn() { return payload(kSystem, {1}); }
Bytes SystemOff() { return payload(kSystem, {0}); }
Bytes ScreenUp() { return payload(kScreen, {1}); }
Bytes ScreenDown() { return payload(kScreen, {0}); }
Bytes OutletSwitch(int outlet, bool on) { return payload(kOutlet, {outlet, on ? 1 : 0}); }

Bytes WriteSwitchOnDelays(const std::array<int, kSlots>& s) { return delayPayload(kSwitchOnDelays, s); }
Bytes WriteSwitchOffDelays(const std::array<int, kSlots>& s) { return delayPayload(kSwitchOffDelays, s); }

Bytes EncodeThresholds(const std::array<std::int32_t, kSlots>& mA)
{
    Bytes out;
    out.reserve(2 * kSlots);
    for (std::int32_t v : mA) {
        // The inverse of Chunk::word for 0 to 65535: 300 gives 1 and 44, sent as 01 2C.
        out.push_back(low8(v / 256));
        out.push_back(low8(v % 256));
    }
    return out;
}

Bytes WriteThresholds(const std::array<std::int32_t, kSlots>& mA)
{
    Bytes p = payload(kWriteTable, {kThresholds, kThresholdTableBytes});
    const Bytes data = EncodeThresholds(mA);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes ReadSwitchOnDelays() { return payload(kReadTable, {kSwitchOnDelays, kDelayTableBytes}); }
Bytes ReadSwitchOffDelays() { return payload(kReadTable, {kSwitchOffDelays, kDelayTableBytes}); }
Bytes ReadThresholds() { return payload(kReadTable, {kThresholds, kThresholdTableBytes}); }
Bytes ReadCurrents() { return payload(kReadCurrents, {}); }
Bytes ReadAlarmStates() { return payload(kReadAlarmStates, {}); }

Reply Decode(const std::uint8_t* data, std::size_t length)
{
    // A null pointer counts as an empty chunk whatever length came with it, so it is never read.
    const Chunk c{data, data == nullptr ? 0 : length};
    if (c.length == 0 || c[0] != kStart || c[1] != kReplyMark)
        return {};

    switch (c[3]) {
    case kOutlet:
        return OperationDone{};
    case kWriteTable:
        return TableSaved{};
    case kReadTable:
        // A missing table byte reads as 0, which is the code of the switch-on table. The four
        // bytes A0 A9 00 95 therefore decode as switch-on delays, all zero; the chunk's length is
        // what tells them from a full reply.
        switch (c[4]) {
        case kSwitchOnDelays: return SwitchOnDelays{bytesAt(c, 5)};
        case kSwitchOffDelays: return SwitchOffDelays{bytesAt(c, 5)};
        case kThresholds: return Thresholds{wordsAt(c, 5)};
        default: return {};
        }
    case kReadCurrents:
        // This reply has no table byte, so its data starts at 4 and not at 5.
        return Currents{wordsAt(c, 4)};
    case kReadAlarmStates: {
        AlarmStates a{};
        a.values = bytesAt(c, 4);
        return a;
    }
    default:
        return {};
    }
}

std::string AlarmStateText(std::uint8_t code)
{
    static const char* const texts[kAlarmStates] = {"正常", "报警"};
    if (code < kAlarmStates)
        return texts[code];
    return "未知(" + std::to_string(code) + ")";
}

Request DecodeRequest(const std::uint8_t* f, std::size_t n)
{
    // A0 01 A9 <command> <arguments...> B1
    if (f == nullptr || n < 5 || f[0] != kStart || f[1] != kFixed || f[2] != kPayloadStart || f[n - 1] != kEnd)
        return {};
    const std::uint8_t* a = f + 4;       // arguments
    // The five bytes not counted are the four before the arguments and the end byte. The n < 5
    // test above keeps this unsigned subtraction from wrapping.
    const std::size_t count = n - 5;     // how many
    // A switch byte of 2 or more makes the whole request unrecognised instead of counting as on or
    // off.
    auto onOff = [](std::uint8_t v) { return v <= 1; };

    switch (f[3]) {
    case kSystem:
        return count == 1 && onOff(a[0]) ? Request{SystemRequest{a[0] == 1}} : Request{};
    case kScreen:
        return count == 1 && onOff(a[0]) ? Request{ScreenRequest{a[0] == 1}} : Request{};
    case kOutlet:
        return count == 2 && onOff(a[1]) ? Request{OutletRequest{a[0], a[1] == 1}} : Request{};
    case kWriteTable:
        // Twelve arguments: table code, byte count and ten values. Checking the code first means
        // the cast below yields one of the two delay tables.
        if (count == 2 + kSlots && (a[0] == kSwitchOnDelays || a[0] == kSwitchOffDelays) && a[1] == kDelayTableBytes) {
            WriteDelaysRequest r{static_cast<Table>(a[0]), {}};
            for (std::size_t i = 0; i < kSlots; ++i)
                r.values[i] = a[2 + i];
            return r;
        }
        if (count == 2 + 2 * kSlots && a[0] == kThresholds && a[1] == kThresholdTableBytes) {
            WriteThresholdsRequest r{};
            for (std::size_t i = 0; i < kSlots; ++i)
                r.values[i] = static_cast<std::uint16_t>(a[2 + 2 * i] * 256 + a[3 + 2 * i]);
            // High byte first, as EncodeThresholds writes it; the arguments 01 2C give 300.
            return r;
        }
        return {};
    case kReadTable:
        if (count != 2)
            return {};
        if ((a[0] == kSwitchOnDelays || a[0] == kSwitchOffDelays) && a[1] == kDelayTableBytes)
            return ReadTableRequest{static_cast<Table>(a[0])};
        if (a[0] == kThresholds && a[1] == kThresholdTableBytes)
            return ReadTableRequest{kThresholds};
        return {};
    case kReadCurrents:
        // No arguments are allowed, so the frame is exactly A0 01 A9 98 B1.
        return count == 0 ? Request{ReadCurrentsRequest{}} : Request{};
    case kReadAlarmStates:
        return count == 0 ? Request{ReadAlarmStatesRequest{}} : Request{};
    default:
        return {};
    }
}

}  // namespace power::SeqCodec
