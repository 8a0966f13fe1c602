// Finding whole replies in a byte stream, for every request both codecs build.
//
// The first input byte picks the request, the rest is the stream. Besides
// memory errors the harness checks:
//  - what is skipped and the reply found lie inside the stream;
//  - a whole reply has the awaited header, a length in the shape's range and
//    the end byte where the shape wants one; a report decodes, by its own
//    codec, as the kind that was asked for;
//  - scanning again from the first byte not skipped skips nothing and finds
//    the same reply (skipped bytes are never needed again).
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "BusReplies.h"
#include "FuzzCheck.h"
#include "SeqReplies.h"

namespace bc = korvel::BusCodec;
namespace sc = power::SeqCodec;

namespace {

struct Request {
    std::vector<std::uint8_t> bytes;
    bool korvel;
};

std::vector<Request> Requests()
{
    const bc::Timing t{1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<int, sc::kSlots> d{};
    return {
        {bc::QueryAddress(), true}, {bc::SetAddress(9), true}, {bc::DeviceOn(), true},
        {bc::CloseOutlet(7, 3), true}, {bc::OpenOutlet(255, 8), true}, {bc::QueryStatus(7), true},
        {bc::QueryPowerOnTiming(7), true}, {bc::SetPowerOnTiming(7, t), true},
        {bc::QueryPowerOffTiming(1), true}, {bc::SetPowerOffTiming(1, t), true},
        {bc::LinkedSwitch(7, 1, 2), true},
        {sc::SystemOn(), false}, {sc::OutletSwitch(3, true), false}, {sc::WriteSwitchOnDelays(d), false},
        {sc::ReadSwitchOnDelays(), false}, {sc::ReadSwitchOffDelays(), false}, {sc::ReadThresholds(), false},
        {sc::ReadCurrents(), false}, {sc::ReadAlarmStates(), false},
    };
}

// A report's reply decodes as the kind that was asked for.
void CheckDecodes(const Request& request, const std::uint8_t* reply, std::size_t length)
{
    if (request.korvel) {
        const bc::Reply r = bc::Decode(reply, length);
        const std::uint8_t address = request.bytes[2];
        switch (address == 0 ? 0xFF : request.bytes[3]) {
        case bc::kQueryStatus: FUZZ_CHECK(std::holds_alternative<bc::StatusReport>(r)); break;
        case bc::kQueryPowerOnTiming: FUZZ_CHECK(std::holds_alternative<bc::PowerOnTimingReport>(r)); break;
        case bc::kQueryPowerOffTiming: FUZZ_CHECK(std::holds_alternative<bc::PowerOffTimingReport>(r)); break;
        default: break;
        }
        if (address == 0 && request.bytes[3] == bc::kQueryAddress)
            FUZZ_CHECK(std::holds_alternative<bc::AddressReport>(r));
        return;
    }
    const sc::Reply r = sc::Decode(reply, length);
    switch (request.bytes[1]) {
    case sc::kReadCurrents: FUZZ_CHECK(std::holds_alternative<sc::Currents>(r)); break;
    case sc::kReadAlarmStates: FUZZ_CHECK(std::holds_alternative<sc::AlarmStates>(r)); break;
    case sc::kReadTable:
        FUZZ_CHECK(request.bytes[2] == sc::kThresholds ? std::holds_alternative<sc::Thresholds>(r)
                   : request.bytes[2] == sc::kSwitchOnDelays ? std::holds_alternative<sc::SwitchOnDelays>(r)
                                                              : std::holds_alternative<sc::SwitchOffDelays>(r));
        break;
    case sc::kOutlet: FUZZ_CHECK(std::holds_alternative<sc::OperationDone>(r)); break;
    case sc::kWriteTable: FUZZ_CHECK(std::holds_alternative<sc::TableSaved>(r)); break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<Request> requests = Requests();
    if (size == 0)
        return 0;
    const Request& request = requests[data[0] % requests.size()];
    const seqproto::ReplyShape shape = request.korvel ? korvel::BusReplies::AnswerTo(request.bytes)
                                                      : power::SeqReplies::AnswerTo(request.bytes);
    // An exact-size copy, so ASan sees any read past the stream's end.
    const std::vector<std::uint8_t> stream(data + 1, data + size);
    const std::size_t n = stream.size();

    const seqproto::ScanResult r = seqproto::FindReply(stream.data(), n, &shape, 1);
    FUZZ_CHECK(r.skip <= n);
    FUZZ_CHECK(r.length <= n - r.skip);
    if (r.Whole()) {
        const std::uint8_t* reply = stream.data() + r.skip;
        FUZZ_CHECK(r.shape == 0);
        FUZZ_CHECK(r.length >= shape.minLength && r.length <= shape.maxLength);
        for (std::size_t k = 0; k < shape.head.size() && k < r.length; ++k)
            FUZZ_CHECK(shape.head[k] == seqproto::ReplyShape::kAny || reply[k] == shape.head[k]);
        if (shape.end != seqproto::ReplyShape::kAny)
            FUZZ_CHECK(reply[r.length - 1] == shape.end);
        CheckDecodes(request, reply, r.length);
    } else {
        FUZZ_CHECK(r.length == 0);
    }

    const seqproto::ScanResult again = seqproto::FindReply(stream.data() + r.skip, n - r.skip, &shape, 1);
    FUZZ_CHECK(again.skip == 0);
    FUZZ_CHECK(again.length == r.length);
    return 0;
}
