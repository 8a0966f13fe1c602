#include "ReplyScan.h"

namespace seqproto {

namespace {

enum class Fit { No, Partial, Whole };

// How the bytes from `at` on fit one shape; `length` is set when whole.
Fit FitAt(const std::uint8_t* data, std::size_t available, const ReplyShape& s, std::size_t* length)
{
    if (s.minLength == 0 || s.maxLength < s.minLength)
        return Fit::No;
    for (std::size_t k = 0; k < available && k < s.maxLength; ++k) {
        if (k < ReplyShape::kHeadBytes && s.head[k] != ReplyShape::kAny && data[k] != s.head[k])
            return Fit::No;
        if (k + 1 >= s.minLength && (s.end == ReplyShape::kAny || data[k] == s.end)) {
            *length = k + 1;
            return Fit::Whole;
        }
    }
    return available < s.maxLength ? Fit::Partial : Fit::No;
}

}  // namespace

ScanResult FindReply(const std::uint8_t* data, std::size_t size, const ReplyShape* shapes,
                     std::size_t shapeCount)
{
    if (data == nullptr || shapes == nullptr)
        return ScanResult{size, 0, 0};
    // The first start that may still grow into a reply; a whole reply
    // further on wins over it (the bytes before that one are then noise).
    std::size_t firstPartial = size;
    for (std::size_t at = 0; at < size; ++at) {
        for (std::size_t i = 0; i < shapeCount; ++i) {
            std::size_t length = 0;
            const Fit fit = FitAt(data + at, size - at, shapes[i], &length);
            if (fit == Fit::Whole)
                return ScanResult{at, length, i};
            if (fit == Fit::Partial && firstPartial == size)
                firstPartial = at;
        }
    }
    return ScanResult{firstPartial, 0, 0};
}

}  // namespace seqproto
