// Finding one whole reply of an awaited kind in a byte stream.
//
// A reader that knows what it asked for knows what the answer looks like:
// fixed bytes at the start (start byte, address, command, table), a length
// and sometimes an end byte. With that it can tell a whole reply the moment
// its last byte arrives, instead of waiting for the line to fall silent, and
// can tell the bytes before it apart as noise.
//
// Plain C++17: no Qt, no port. Each protocol describes its replies in its
// own codec folder (BusReplies, SeqReplies).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace seqproto {

struct ReplyShape {
    static constexpr int kAny = -1;
    static constexpr std::size_t kHeadBytes = 5;
    // Byte expected at each of the first offsets, kAny where any byte will do.
    std::array<int, kHeadBytes> head{kAny, kAny, kAny, kAny, kAny};
    // A reply is whole at the first offset k, minLength - 1 <= k < maxLength,
    // that holds `end` (any byte when end is kAny). A fixed-length reply has
    // minLength == maxLength; one that ends at its end byte a range.
    std::size_t minLength = 0;
    std::size_t maxLength = 0;
    int end = kAny;
};

struct ScanResult {
    // Bytes before the reply (or the start of one still arriving) that no
    // reply of the awaited shapes can start at: noise, never needed again.
    std::size_t skip = 0;
    // Length of the whole reply at `skip`; 0 while none is whole yet.
    std::size_t length = 0;
    // Which of the shapes it is (meaningful when length > 0).
    std::size_t shape = 0;
    bool Whole() const { return length > 0; }
};

// Looks in data[0..size) for the first whole reply of one of the shapes;
// when there is none, for the first place where one may still become whole
// as more bytes arrive. Shapes with minLength 0 or maxLength < minLength never match.
ScanResult FindReply(const std::uint8_t* data, std::size_t size, const ReplyShape* shapes,
                     std::size_t shapeCount);

}  // namespace seqproto
