// NUT's network protocol on the wire (RFC 9271): lines cut from a client's
// stream, a line split into words as upsd splits it, a value quoted as upsd
// quotes it. Plain C++17, no Qt and no socket, so that it can be fuzzed.
//
// Lines end at LF; a CR before it is whitespace, a NUL byte is dropped (upsd
// does both). A line longer than kMaxLine is refused whole: upsd reads into
// buffers of NUT's LARGEBUF, and no request of the protocol comes near it.
// Words are separated by spaces or tabs; "..." holds spaces, a backslash
// takes the next byte as it is. A quote left open is an error (upsd would
// run on into the next line and never answer).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nut {

// NUT's LARGEBUF: the longest line taken, without its LF.
inline constexpr std::size_t kMaxLine = 4096;

class LineBuffer {
public:
    // Bytes as they came; the lines they completed, without their LF.
    // Once a line grows past kMaxLine, Overflowed() holds and nothing more is taken.
    std::vector<std::string> Feed(const char* data, std::size_t size);
    bool Overflowed() const { return overflowed_; }
    // The bytes of the line not yet ended.
    std::size_t Held() const { return partial_.size(); }

private:
    std::string partial_;
    bool overflowed_ = false;
};

// The line's words; none for a quote left open.
std::optional<std::vector<std::string>> SplitWords(const std::string& line);

// A value between double quotes, its backslashes and double quotes escaped.
std::string Quoted(const std::string& value);

// Printable ASCII (0x20..0x7E) and nothing else: what NUT's clients read.
bool IsPrintableAscii(const std::string& text);

}  // namespace nut
