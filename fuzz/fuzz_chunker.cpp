// The chunk rule under arbitrary arrival patterns.
//
// The input is read as a script of calls on one ChunkAssembler: bytes that
// arrive (sizes up to several chunks, times that move forward by any amount,
// often right at the 100 ms edge), and Expire calls at arbitrary times or at
// the deadline itself and one nanosecond either side. Times never go back.
// After the script a final Expire far in the future flushes the rest.
//
// Checked:
//  - every chunk holds 1..2048 bytes, and all chunks together are the input
//    bytes in order, none lost, none repeated;
//  - a chunk ends where more than 100 ms passed between two arrivals, and
//    everywhere else only when it is full (2048 bytes) or the input ends;
//  - a full chunk comes out of the call that filled it, and a silent one
//    out of the first call after the silence, not earlier;
//  - HasPending and DeadlineNs agree with what was delivered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "ChunkAssembler.h"
#include "FuzzCheck.h"

using seqlink::ChunkAssembler;

namespace {

constexpr std::int64_t kSilence = ChunkAssembler::kSilenceNs;
constexpr std::size_t kMax = ChunkAssembler::kMaxChunk;
// Arrivals stay below this, so the final Expire at INT64_MAX lies past
// every deadline.
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max() - kSilence - 1;

// now + step, held at kLatest (now never exceeds kLatest).
std::int64_t Later(std::int64_t now, std::uint64_t step)
{
    const std::uint64_t room = static_cast<std::uint64_t>(kLatest) - static_cast<std::uint64_t>(now);
    return step >= room ? kLatest : static_cast<std::int64_t>(static_cast<std::uint64_t>(now) + step);
}

std::uint64_t Step(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return static_cast<std::uint64_t>(kSilence) - 1;
    case 3: return static_cast<std::uint64_t>(kSilence);
    case 4: return static_cast<std::uint64_t>(kSilence) + 1;
    case 5: return in.ConsumeIntegralInRange<std::uint64_t>(0, 3 * kSilence);
    default: return in.ConsumeIntegral<std::uint64_t>();
    }
}

struct Run {
    ChunkAssembler assembler;
    std::vector<std::uint8_t> sent;       // every byte handed to Arrive, in order
    std::vector<std::uint8_t> received;   // every chunk's bytes, in order
    std::set<std::size_t> chunkEnds;      // offsets in the stream where a chunk ended
    std::set<std::size_t> silences;       // offsets of arrivals more than 100 ms after the one before
    std::int64_t now = 0;
    std::int64_t lastByteAt = 0;
    bool anyByte = false;

    void Take(const ChunkAssembler::Chunk& chunk)
    {
        FUZZ_CHECK(!chunk.empty() && chunk.size() <= kMax);
        received.insert(received.end(), chunk.begin(), chunk.end());
        chunkEnds.insert(received.size());
    }

    bool SilenceSinceLastByte(std::int64_t t) const
    {
        // t >= lastByteAt always; unsigned, so far-apart times cannot overflow.
        const auto gap = static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(lastByteAt);
        return anyByte && gap > static_cast<std::uint64_t>(kSilence);
    }

    void CheckPending() const
    {
        const std::size_t pending = sent.size() - received.size();
        FUZZ_CHECK(received.size() <= sent.size());
        FUZZ_CHECK(pending < kMax);
        FUZZ_CHECK(assembler.HasPending() == (pending > 0));
        FUZZ_CHECK(assembler.DeadlineNs() == (pending > 0 ? lastByteAt + kSilence : -1));
    }

    void Arrive(const std::vector<std::uint8_t>& bytes, bool nullData)
    {
        const std::size_t before = received.size();
        const bool silence = SilenceSinceLastByte(now);
        if (!bytes.empty()) {
            if (silence)
                silences.insert(sent.size());
            sent.insert(sent.end(), bytes.begin(), bytes.end());
        }
        static const std::uint8_t spare = 0;  // a valid buffer for an empty arrival
        const std::uint8_t* buffer = nullData ? nullptr : bytes.empty() ? &spare : bytes.data();
        for (const auto& chunk : assembler.Arrive(buffer, bytes.size(), now))
            Take(chunk);
        if (!silence && received.size() > before) {
            // Nothing closes by silence yet: only full chunks can come out.
            FUZZ_CHECK((received.size() - before) % kMax == 0);
        }
        if (!bytes.empty()) {
            lastByteAt = now;
            anyByte = true;
        }
        CheckPending();
    }

    void Expire(std::int64_t t)
    {
        const bool silence = SilenceSinceLastByte(t);
        const bool hadPending = assembler.HasPending();
        const ChunkAssembler::Chunk chunk = assembler.Expire(t);
        FUZZ_CHECK(chunk.empty() == !(silence && hadPending));
        if (!chunk.empty())
            Take(chunk);
        now = t;
        CheckPending();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    Run run;
    // Any start, including negative times and times near the end of the range.
    run.now = std::min(in.ConsumeIntegral<std::int64_t>(), kLatest);
    std::uint8_t counter = 0;

    for (int calls = 0; calls < 200 && in.remaining_bytes() > 0; ++calls) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {  // a few bytes from the input
            run.now = Later(run.now, Step(in));
            const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 64);
            run.Arrive(in.ConsumeBytes<std::uint8_t>(n), false);
            break;
        }
        case 1: {  // a large burst, numbered so that order and loss show
            run.now = Later(run.now, Step(in));
            std::vector<std::uint8_t> bytes(in.ConsumeIntegralInRange<std::size_t>(0, 3 * kMax + 1));
            for (auto& b : bytes)
                b = counter++;
            run.Arrive(bytes, false);
            break;
        }
        case 2:  // a wake-up with no data (a null or an empty buffer)
            run.now = Later(run.now, Step(in));
            run.Arrive({}, in.ConsumeBool());
            break;
        case 3:
            run.Expire(Later(run.now, Step(in)));
            break;
        case 4: {  // the deadline itself and one nanosecond either side
            const std::int64_t deadline = run.assembler.DeadlineNs();
            if (deadline > run.now && deadline < kLatest) {
                const int edge = in.ConsumeIntegralInRange<int>(-1, 1);
                run.Expire(deadline + edge);
            }
            break;
        }
        }
    }

    run.Expire(std::numeric_limits<std::int64_t>::max());
    FUZZ_CHECK(!run.assembler.HasPending());
    FUZZ_CHECK(run.received == run.sent);

    // Chunk ends: at every silence, and elsewhere only after full chunks.
    for (std::size_t at : run.silences)
        FUZZ_CHECK(run.chunkEnds.count(at) == 1);
    std::size_t start = 0;
    for (std::size_t end : run.chunkEnds) {
        FUZZ_CHECK(end - start == kMax || run.silences.count(end) == 1 || end == run.sent.size());
        start = end;
    }
    return 0;
}
