// Why a port failed: a kind the link tells by, plus the system's own words
// where it gave some. Failures cross from the link's thread as this value;
// words for a reader are chosen where they are shown (EnglishWords for the
// command line, the traffic view's own translated texts).
#pragma once

#include <QString>

#include <stdexcept>
#include <utility>

namespace seqlink {

// The fixed texts a failed open raises; windows show them as they stand.
namespace PortErrorText {
inline constexpr const char* kAlreadyOpen = "This serial port already opened";
inline constexpr const char* kCannotOpen = "Error opening serial port";
inline constexpr const char* kNotACommHandle = "File handle is not a comm handle ";
}  // namespace PortErrorText

enum class FailureKind {
    None,              // no failure
    NoSuchDevice,
    PermissionDenied,  // the user may not open the device
    Busy,              // another program holds the device
    NotASerialLine,    // the name opened, but not as a serial line
    NameTooLong,       // the system takes no name that long
    AlreadyOpen,
    BadName,           // tcp:// or rfc2217:// without a well-formed HOST:PORT (its words name tcp:// alone)
    Refused,           // network port: nobody accepts connections there
    HostNotFound,
    TimedOut,          // network port: no answer to the connection
    ServerClosed,      // network port: the server closed the connection
    NoComPortOption,   // rfc2217://: the server refuses the Com Port option
    NotNegotiated,     // rfc2217://: the server left the line settings unanswered
    WrongBaudRate,     // rfc2217://: the server set another line; value holds what it set
    WrongDataSize,
    WrongParity,       // value: 2 odd, 3 even, 4 mark, 5 space (as RFC 2217 numbers them)
    WrongStopSize,     // value: 2 two stop bits, 3 one and a half
    HungUp,            // the line hung up while open
    WentAway,          // the device stopped reading or writing while open
    NoAnswer,          // the link's own thread did not answer
    Other,             // only the system's words tell
};

struct PortFailure {
    FailureKind kind = FailureKind::None;
    QString system;  // the system's own reason (errorString, errno text); may be empty
    quint32 value = 0;  // Wrong*: the value the server set instead

    bool operator==(const PortFailure& o) const { return kind == o.kind && system == o.system && value == o.value; }
};

// What the port events of an rfc2217:// port carry beyond the kind.
struct ServerNote {
    quint8 bits = 0;                 // LineState, ModemState: the bits as the server sent them
    bool controlUnanswered = false;  // SettingsUnanswered: no answer to flow control, DTR or RTS
    bool purgeUnanswered = false;    // SettingsUnanswered: no answer to purging the server's buffers

    bool operator==(const ServerNote& o) const
    {
        return bits == o.bits && controlUnanswered == o.controlUnanswered && purgeUnanswered == o.purgeUnanswered;
    }
};

// The fixed text of an open that failed this way.
const char* OpenErrorText(FailureKind kind);
// The failure in plain English words ("no such device", "connection
// refused"); the system's words for Other.
QString EnglishWords(const PortFailure& failure);

// The error raised when a port cannot be opened. Its text is the fixed port
// error text for the failure.
class PortError : public std::runtime_error {
public:
    explicit PortError(PortFailure failure)
        : std::runtime_error(OpenErrorText(failure.kind)), failure_(std::move(failure)) {}
    const PortFailure& failure() const { return failure_; }

private:
    PortFailure failure_;
};

}  // namespace seqlink
