// NUT's wire and conversation (serve/nut) under arbitrary client streams.
//
// The first byte picks one of two readings of the input:
//  - a client's stream, fed in reads of random sizes through the line buffer
//    into a session over two made-up devices. Checked: the buffer never holds
//    more than NUT's line limit; every answer is whole lines; a list that
//    begins ends with its own END line; nothing but an INSTCMD that passed the
//    protocol's checks goes unanswered, and it names a device and a command
//    the model has;
//  - a value: quoted as the server quotes it, it splits back into itself.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "NutSession.h"
#include "NutWire.h"

namespace {

class TwoDevices : public nut::Model {
public:
    std::vector<std::string> Names() const override { return {"amps", "bus-5"}; }
    std::optional<nut::Device> Find(const std::string& name) const override
    {
        if (name != "amps" && name != "bus-5") {
            return std::nullopt;
        }
        nut::Device d;
        d.name = name;
        d.description = name == "amps" ? "Amp \"room\" \\ 1" : "Stage";
        d.stale = name == "amps";
        d.variables = {{"device.type", "pdu", false}, {"outlet.1.status", "on", false}, {"outlet.count", "8", true}};
        d.commands = {"outlet.1.load.off", "outlet.1.load.on"};
        return d;
    }
};

// Whole lines, and a list's BEGIN closed by its END.
void CheckAnswer(const std::string& text)
{
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    const std::string begin = "BEGIN LIST ";
    if (text.compare(0, begin.size(), begin) == 0) {
        const std::string head = text.substr(begin.size(), text.find('\n') - begin.size());
        const std::string end = "END LIST " + head + "\n";
        FUZZ_CHECK(text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider in(bytes, size);
    if (in.ConsumeBool()) {
        const std::string value = in.ConsumeRemainingBytesAsString();
        const auto words = nut::SplitWords(nut::Quoted(value));
        FUZZ_CHECK(words && words->size() == 1 && words->front() == value);
        return 0;
    }
    const TwoDevices model;
    nut::Logins logins;
    nut::Session session(model, logins, "VER", "127.0.0.1", [](const std::string& u, const std::string& p) { return u == p; });
    nut::LineBuffer buffer;
    const std::string stream = in.ConsumeRemainingBytesAsString();
    std::size_t at = 0;
    std::size_t cut = 1;
    while (at < stream.size() && !buffer.Overflowed()) {
        // reads of 1, 2, 4 ... bytes, then again from 1
        const std::size_t n = std::min(cut, stream.size() - at);
        cut = cut >= 4096 ? 1 : cut * 2;
        for (const std::string& line : buffer.Feed(stream.data() + at, n)) {
            FUZZ_CHECK(line.size() <= nut::kMaxLine);
            FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\0') == std::string::npos);
            const nut::Reply r = session.Take(line);
            if (r.run) {
                FUZZ_CHECK(r.text.empty());
                const auto d = model.Find(r.run->device);
                FUZZ_CHECK(d && std::find(d->commands.begin(), d->commands.end(), r.run->command) != d->commands.end());
            } else {
                CheckAnswer(r.text);
            }
        }
        at += n;
        FUZZ_CHECK(buffer.Held() <= nut::kMaxLine);
    }
    return 0;
}
