// Cuts a stream of received bytes into receive chunks: a chunk ends once more
// than 100 ms pass without a further byte, or when it reaches 2048 bytes.
//
// Plain C++17 and clock-free: the caller passes arrival times, so the rule
// can be tested (and fuzzed) without a port or an event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace seqlink {

class ChunkAssembler {
public:
    using Chunk = std::vector<std::uint8_t>;
    static constexpr std::size_t kMaxChunk = 2048;
    static constexpr std::int64_t kSilenceNs = 100'000'000;  // a chunk ends after MORE than this

    // Bytes that arrived at nowNs. Returns the chunks completed by this
    // arrival, oldest first: a pending chunk closed by the silence before
    // it, and every chunk filled to kMaxChunk.
    std::vector<Chunk> Arrive(const std::uint8_t* data, std::size_t length, std::int64_t nowNs);

    // The pending chunk if more than kSilenceNs passed since its last byte,
    // otherwise an empty chunk (nothing ends yet).
    Chunk Expire(std::int64_t nowNs);

    bool HasPending() const { return !pending_.empty(); }
    // When the pending chunk ends unless a byte comes first (-1 when none).
    // Saturates instead of overflowing for times near the end of the range.
    std::int64_t DeadlineNs() const
    {
        if (pending_.empty()) {
            return -1;
        }
        return lastArrivalNs_ > INT64_MAX - kSilenceNs ? INT64_MAX : lastArrivalNs_ + kSilenceNs;
    }

private:
    Chunk pending_;
    std::int64_t lastArrivalNs_ = 0;
};

}  // namespace seqlink
