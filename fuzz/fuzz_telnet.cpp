// The Telnet stream of rfc2217:// ports under arbitrary server streams.
//
// The first byte picks one of two readings of the input:
//  - a script: pieces of data (escaped as a server sends them) mixed with
//    Telnet commands, option negotiation and sub-negotiations of any
//    content and length, the whole stream fed in reads of random sizes.
//    Checked: the data side gets exactly the data pieces, in order, and
//    nothing else; every answer owed is a whole IAC verb option triple; no
//    more events than sub-negotiations and negotiations sent;
//  - raw bytes fed in reads of random sizes: no crash, no more data out
//    than bytes in.
// Both: the bytes held between reads never exceed the bound on a
// sub-negotiation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "TelnetStream.h"

using seqlink::TelnetStream;
namespace telnet = seqlink::telnet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds the stream in reads of sizes the provider picks.
void FeedInReads(FuzzedDataProvider& in, TelnetStream& stream, const Bytes& wire, Bytes& data)
{
    std::size_t at = 0;
    while (at < wire.size()) {
        const std::size_t n = in.remaining_bytes() > 0
                                  ? in.ConsumeIntegralInRange<std::size_t>(1, wire.size() - at)
                                  : wire.size() - at;
        stream.Feed(wire.data() + at, n, data);
        at += n;
        FUZZ_CHECK(stream.HeldBytes() <= TelnetStream::kMaxSubnegotiation);
    }
}

void CheckReplies(const Bytes& replies)
{
    FUZZ_CHECK(replies.size() % 3 == 0);
    for (std::size_t i = 0; i < replies.size(); i += 3) {
        FUZZ_CHECK(replies[i] == telnet::kIAC);
        FUZZ_CHECK(replies[i + 1] >= telnet::kWILL && replies[i + 1] <= telnet::kDONT);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider in(bytes, size);
    TelnetStream stream;
    stream.Start();
    Bytes data;

    if (in.ConsumeBool()) {
        const Bytes raw = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 4096));
        FeedInReads(in, stream, raw, data);
        FUZZ_CHECK(data.size() <= raw.size());
        CheckReplies(stream.TakeReplies());
        return 0;
    }

    Bytes wire;      // what the server sends
    Bytes expected;  // the data in it
    std::size_t said = 0;  // negotiations and sub-negotiations sent
    for (int piece = 0; piece < 100 && in.remaining_bytes() > 0; ++piece) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {  // data, 0xFF doubled
            const Bytes d = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
            expected.insert(expected.end(), d.begin(), d.end());
            TelnetStream::Escape(d.data(), d.size(), wire);
            break;
        }
        case 1: {  // a one-byte command: SE, NOP, data mark .. go-ahead
            const auto c = in.ConsumeIntegralInRange<std::uint8_t>(telnet::kSE, telnet::kSB - 1);
            wire.insert(wire.end(), {telnet::kIAC, c});
            break;
        }
        case 2: {  // WILL, WONT, DO or DONT of any option
            const auto verb = in.ConsumeIntegralInRange<std::uint8_t>(telnet::kWILL, telnet::kDONT);
            wire.insert(wire.end(), {telnet::kIAC, verb, in.ConsumeIntegral<std::uint8_t>()});
            ++said;
            break;
        }
        case 3: {  // a sub-negotiation, often the Com Port option's, of any length
            Bytes body;
            if (in.ConsumeBool()) {
                body.push_back(telnet::kComPort);
                body.push_back(in.ConsumeIntegralInRange<std::uint8_t>(telnet::kServerOffset, telnet::kServerOffset + 12));
            }
            const Bytes rest = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 200));
            body.insert(body.end(), rest.begin(), rest.end());
            wire.insert(wire.end(), {telnet::kIAC, telnet::kSB});
            TelnetStream::Escape(body.data(), body.size(), wire);
            wire.insert(wire.end(), {telnet::kIAC, telnet::kSE});
            ++said;
            break;
        }
        }
    }
    FeedInReads(in, stream, wire, data);
    FUZZ_CHECK(data == expected);
    FUZZ_CHECK(stream.HeldBytes() == 0);
    CheckReplies(stream.TakeReplies());
    FUZZ_CHECK(stream.TakeEvents().size() <= said);
    return 0;
}
