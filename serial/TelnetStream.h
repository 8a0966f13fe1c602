// The client side of a Telnet connection to a network serial server that
// speaks the Com Port Control option (RFC 2217, rfc2217://HOST:PORT).
//
// Received bytes go in; the data bytes in them come out (IAC IAC as one
// 0xFF; commands, option negotiation and sub-negotiations taken out wherever
// they fall, also split across reads), and what the server said comes out as
// typed events. Answers the negotiation owes the server collect in Replies().
// Outgoing data is escaped (every 0xFF doubled), and the Com Port commands
// are built here.
//
// Plain C++17 without Qt, like the chunk rule, so it can be fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace seqlink {

namespace telnet {
inline constexpr std::uint8_t kSE = 240;
inline constexpr std::uint8_t kNOP = 241;
inline constexpr std::uint8_t kSB = 250;
inline constexpr std::uint8_t kWILL = 251;
inline constexpr std::uint8_t kWONT = 252;
inline constexpr std::uint8_t kDO = 253;
inline constexpr std::uint8_t kDONT = 254;
inline constexpr std::uint8_t kIAC = 255;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

// Com Port commands as the client sends them; the server answers each with
// the same code plus kServerOffset.
enum ComPortCommand : std::uint8_t {
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

// Values of the commands this client sends.
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopBits1 = 1;
inline constexpr std::uint8_t kControlNoFlow = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kPurgeBoth = 3;
}  // namespace telnet

class TelnetStream {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The longest sub-negotiation kept; the rest of a longer one is dropped
    // unread (a server that never ends one costs no more than this).
    static constexpr std::size_t kMaxSubnegotiation = 64;

    struct Event {
        enum Kind {
            ComPortAgreed,   // the server does the Com Port option (DO after our WILL)
            ComPortRefused,  // it does not (DONT)
            ComPortAnswer,   // an answer to a Com Port command: code (the client's) and value
            LineState,       // NOTIFY-LINESTATE: value[0] holds the bits
            ModemState,      // NOTIFY-MODEMSTATE: value[0] holds the bits
        } kind;
        std::uint8_t code = 0;
        Bytes value;
    };

    // What a client says first: it will do the Com Port option and BINARY,
    // and asks the server to send BINARY.
    Bytes Start();

    // Takes bytes received from the server; appends the data bytes among
    // them to data. Events and replies are kept until taken.
    void Feed(const std::uint8_t* bytes, std::size_t length, Bytes& data);

    // Answers to the server's negotiation, to send as they are (already Telnet).
    Bytes TakeReplies();
    std::vector<Event> TakeEvents();

    bool ComPortAgreed() const { return local_[telnet::kComPort] == On; }
    // Bytes held between calls (a sub-negotiation not yet ended).
    std::size_t HeldBytes() const { return sub_.size(); }

    // Data to send, with every 0xFF doubled.
    static void Escape(const std::uint8_t* bytes, std::size_t length, Bytes& out);
    static Bytes Escape(const Bytes& bytes);
    // IAC SB COM-PORT-OPTION command value IAC SE, 0xFF in the value doubled.
    static Bytes ComPort(std::uint8_t command, const Bytes& value);
    static Bytes SetBaudRate(std::uint32_t baud);

private:
    enum Parse : std::uint8_t { Data, Command, Option, Sub, SubCommand };
    enum OptionState : std::uint8_t { Off, AskedOn, On };

    void option(std::uint8_t verb, std::uint8_t option);
    void subnegotiation();
    void send(std::uint8_t verb, std::uint8_t option);

    Parse parse_ = Data;
    std::uint8_t verb_ = 0;
    bool subTooLong_ = false;
    Bytes sub_;
    OptionState local_[256] = {};   // what we do (WILL/WONT from us)
    OptionState remote_[256] = {};  // what the server does (DO/DONT from us)
    Bytes replies_;
    std::vector<Event> events_;
};

}  // namespace seqlink
