#include "ChunkAssembler.h"

#include <algorithm>

namespace seqlink {

namespace {

// True when more than kSilenceNs lie between the last byte and now. Written
// without a signed subtraction, so arbitrary times (a clock that jumps, a
// fuzzer's extremes) cannot overflow; a clock that goes back counts as no gap.
bool SilenceOver(std::int64_t lastNs, std::int64_t nowNs)
{
    if (nowNs <= lastNs) {
        return false;
    }
    const auto gap = static_cast<std::uint64_t>(nowNs) - static_cast<std::uint64_t>(lastNs);
    return gap > static_cast<std::uint64_t>(ChunkAssembler::kSilenceNs);
}

}  // namespace

std::vector<ChunkAssembler::Chunk> ChunkAssembler::Arrive(const std::uint8_t* data, std::size_t length,
                                                          std::int64_t nowNs)
{
    std::vector<Chunk> done;
    if (!pending_.empty() && SilenceOver(lastArrivalNs_, nowNs)) {
        done.push_back(std::move(pending_));
        pending_.clear();
    }
    if (data == nullptr || length == 0) {
        return done;
    }
    lastArrivalNs_ = nowNs;
    std::size_t taken = 0;
    while (taken < length) {
        const std::size_t room = kMaxChunk - pending_.size();
        const std::size_t n = std::min(room, length - taken);
        pending_.insert(pending_.end(), data + taken, data + taken + n);
        taken += n;
        if (pending_.size() == kMaxChunk) {
            done.push_back(std::move(pending_));
            pending_.clear();
        }
    }
    return done;
}

ChunkAssembler::Chunk ChunkAssembler::Expire(std::int64_t nowNs)
{
    Chunk chunk;
    if (!pending_.empty() && SilenceOver(lastArrivalNs_, nowNs)) {
        chunk.swap(pending_);
    }
    return chunk;
}

}  // namespace seqlink
