/*
 * Separates Telnet from the data of a connection and builds what has to be sent in Telnet form.
 * Feed runs the received bytes through a state machine whose state outlasts the call, so a command
 * may be split anywhere between two reads. Plain bytes go to the caller's buffer, while answers to
 * option requests and news of the Com Port option collect until TakeReplies and TakeEvents fetch
 * them. Nothing is sent from here: the caller must put the results of Start, TakeReplies, ComPort
 * and Escape on the connection.
 */
#include "TelnetStream.h"

namespace seqlink {

using namespace telnet;

namespace {

// Options this client does itself, and options it lets the server do.
// Suppress-go-ahead is what servers offer and ask for first, and costs
// nothing: this client never waits for a go-ahead nor sends one. ECHO and
// everything else is refused.
bool WeDo(std::uint8_t option)
{
    return option == kBinary || option == kComPort || option == kSuppressGoAhead;
}

bool ServerMay(std::uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead;
}

}  // namespace

TelnetStream::Bytes TelnetStream::Start()
{
    // AskedOn marks a request already made, so that option() takes the server's agreement as the
    // answer to it and does not reply once more.
    local_[kComPort] = AskedOn;
    local_[kBinary] = AskedOn;
    remote_[kBinary] = AskedOn;
    return {kIAC, kWILL, kComPort, kIAC, kWILL, kBinary, kIAC, kDO, kBinary};
}

void TelnetStream::Feed(const std::uint8_t* bytes, std::size_t length, Bytes& data)
{
    if (bytes == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        switch (parse_) {
        case Data:
            if (b == kIAC) {
                parse_ = Command;
            } else {
                data.push_back(b);
            }
            break;
        case SubCommand:
            if (b == kSE) {
                subnegotiation();
                parse_ = Data;
                break;
            }
            if (b == kIAC) {
                // A doubled IAC stands for one value byte of 255: IAC SB, option, code, IAC IAC,
                // IAC SE yields the option, the code and a single 255.
                if (sub_.size() < kMaxSubnegotiation) {
                    sub_.push_back(kIAC);
                } else {
                    subTooLong_ = true;
                }
                parse_ = Sub;
                break;
            }
            // IAC and anything but SE or IAC inside a sub-negotiation: the
            // server broke it off. It is dropped, and the byte read as the
            // command it is.
            sub_.clear();
            [[fallthrough]];
        case Command:
            if (b == kIAC) {
                data.push_back(kIAC);
                parse_ = Data;
            } else if (b >= kWILL) {
                // WILL, WONT, DO and DONT are the codes 251 to 254, and IAC, 255, was taken above;
                // the option they speak of is the next byte.
                verb_ = b;
                parse_ = Option;
            } else if (b == kSB) {
                sub_.clear();
                subTooLong_ = false;
                parse_ = Sub;
            } else {
                parse_ = Data;  // NOP, go-ahead, a stray SE and the other one-byte commands
            }
            break;
        case Option:
            option(verb_, b);
            parse_ = Data;
            break;
        case Sub:
            if (b == kIAC) {
                parse_ = SubCommand;
            } else if (sub_.size() < kMaxSubnegotiation) {
                sub_.push_back(b);
            } else {
                // The excess is dropped but remembered, so that the whole sub-negotiation is
                // discarded at its end instead of being read cut short.
                subTooLong_ = true;
            }
            break;
        }
    }
}

// Replies to an option it supports only when the request changes something, which keeps two sides
// from answering each other forever. A DO for an option that is Off gets a WILL; after our own
// WILL it only turns the option On; once On, it gets no reply.
void TelnetStream::option(std::uint8_t verb, std::uint8_t opt)
{
    switch (verb) {
    case kDO:
        if (!WeDo(opt)) {
            send(kWONT, opt);
        } else if (local_[opt] != On) {
            if (local_[opt] == Off) {
                send(kWILL, opt);
            }
            local_[opt] = On;
            if (opt == kComPort) {
                events_.push_back({Event::ComPortAgreed, 0, {}});
            }
        }
        break;
    case kDONT:
        if (local_[opt] != Off) {
            // A DONT that turns down our offer needs no reply; one that ends an option in use is
            // confirmed. The Com Port event is told in both cases.
            if (local_[opt] == On) {
                send(kWONT, opt);
            }
            local_[opt] = Off;
            if (opt == kComPort) {
                events_.push_back({Event::ComPortRefused, 0, {}});
            }
        }
        break;
    case kWILL:
        if (!ServerMay(opt)) {
            send(kDONT, opt);
        } else if (remote_[opt] != On) {
            if (remote_[opt] == Off) {
                send(kDO, opt);
            }
            remote_[opt] = On;
        }
        break;
    case kWONT:
        if (remote_[opt] == On) {
            send(kDONT, opt);
        }
        remote_[opt] = Off;
        break;
    default:
        break;
    }
}

void TelnetStream::subnegotiation()
{
    const bool tooLong = subTooLong_;
    subTooLong_ = false;
    // The first byte is the option and the second the code, which a server sends raised by the
    // offset: in RFC 2217 it answers command 1 with 101, which becomes 1 again below.
    if (tooLong || sub_.size() < 2 || sub_[0] != kComPort || sub_[1] < kServerOffset) {
        sub_.clear();
        return;  // not ours, or cut short
    }
    const auto code = static_cast<std::uint8_t>(sub_[1] - kServerOffset);
    Bytes value(sub_.begin() + 2, sub_.end());
    sub_.clear();
    switch (code) {
    case kNotifyLineState:
    case kNotifyModemState:
        // A notification without its state byte says nothing and is dropped, whereas an answer
        // below is passed on even with an empty value.
        if (!value.empty()) {
            events_.push_back({code == kNotifyLineState ? Event::LineState : Event::ModemState, code, std::move(value)});
        }
        break;
    case kSetBaudRate:
    case kSetDataSize:
    case kSetParity:
    case kSetStopSize:
    case kSetControl:
    case kSetLineStateMask:
    case kSetModemStateMask:
    case kPurgeData:
        events_.push_back({Event::ComPortAnswer, code, std::move(value)});
        break;
    default:
        break;  // the signature, flow control suspend and resume: nothing to do here
    }
}

void TelnetStream::send(std::uint8_t verb, std::uint8_t opt)
{
    replies_.insert(replies_.end(), {kIAC, verb, opt});
}

TelnetStream::Bytes TelnetStream::TakeReplies()
{
    Bytes out;
    // The swap leaves the member empty, so each reply is handed out once.
    out.swap(replies_);
    return out;
}

std::vector<TelnetStream::Event> TelnetStream::TakeEvents()
{
    std::vector<Event> out;
    out.swap(events_);
    return out;
}

void TelnetStream::Escape(const std::uint8_t* bytes, std::size_t length, Bytes& out)
{
    if (bytes == nullptr) {
        return;
    }
    out.reserve(out.size() + length);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(bytes[i]);
        // A data byte of 255 would be read as the start of a command, so it goes out twice: 1,
        // 255, 2 becomes 1, 255, 255, 2.
        if (bytes[i] == kIAC) {
            out.push_back(kIAC);
        }
    }
}

TelnetStream::Bytes TelnetStream::Escape(const Bytes& bytes)
{
    Bytes out;
    Escape(bytes.data(), bytes.size(), out);
    return out;
}

TelnetStream::Bytes TelnetStream::ComPort(std::uint8_t command, const Bytes& value)
{
    Bytes out{kIAC, kSB, kComPort, command};
    // Only the value is escaped; the IACs of the frame around it must stay single to be read as
    // commands.
    Escape(value.data(), value.size(), out);
    out.insert(out.end(), {kIAC, kSE});
    return out;
}

TelnetStream::Bytes TelnetStream::SetBaudRate(std::uint32_t baud)
{
    // Four bytes, highest first: 9600 is 0x2580 and goes out as 00 00 25 80.
    return ComPort(kSetBaudRate, {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                                  static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
}

}  // namespace seqlink
