/*
 * Goes from bytes to words and back. LineBuffer keeps an unfinished line between Feed calls and
 * hands out whole ones, SplitWords takes such a line apart, and Quoted writes a value so that
 * SplitWords would read it back unchanged as one word.
 */
#include "NutWire.h"

namespace nut {

std::vector<std::string> LineBuffer::Feed(const char* data, std::size_t size)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < size && !overflowed_; ++i) {
        const char c = data[i];
        if (c == '\n') {
            lines.push_back(std::move(partial_));
            partial_.clear();
        } else if (c != '\0') {
            // Tested before the byte is added: a line of exactly 4096 bytes passes if LF comes
            // next, and one more byte overflows. Lines completed earlier in the same call are
            // still returned.
            if (partial_.size() == kMaxLine) {
                overflowed_ = true;
                partial_.clear();
                break;
            }
            partial_.push_back(c);
        }
    }
    return lines;
}

std::optional<std::vector<std::string>> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty word from no word: "" in quotes sets it and yields an empty word, while
    // spaces alone yield nothing.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (i + 1 < line.size()) {
                word.push_back(line[++i]);
            }
            inWord = true;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string Quoted(const std::string& value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool IsPrintableAscii(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            return false;
        }
    }
    return true;
}

}  // namespace nut
