/*
 * Turns a PortFailure into text in two separate ways. OpenErrorText picks one of three fixed
 * strings by kind alone, and PortError's constructor takes its what() text from there.
 * EnglishWords gives a short phrase for a reader, and for the kinds that report a wrong line
 * setting it works the failure's value into the phrase. Neither keeps any state, so the result
 * depends on the argument alone.
 */
#include "PortError.h"

namespace seqlink {

const char* OpenErrorText(FailureKind kind)
{
    switch (kind) {
    case FailureKind::NotASerialLine:
        return PortErrorText::kNotACommHandle;
    case FailureKind::AlreadyOpen:
        return PortErrorText::kAlreadyOpen;
    // Kinds without a text of their own, None and Other included, end here, so the result is never
    // null, which the std::runtime_error base of PortError relies on.
    default:
        return PortErrorText::kCannotOpen;
    }
}

namespace {

QString ParityWords(quint32 value)
{
    switch (value) {
    case 1: return QStringLiteral("no parity");
    case 2: return QStringLiteral("odd parity");
    case 3: return QStringLiteral("even parity");
    case 4: return QStringLiteral("mark parity");
    case 5: return QStringLiteral("space parity");
    // A number outside 1 to 5 is shown as it came: 7 gives "parity 7".
    default: return QStringLiteral("parity %1").arg(value);
    }
}

QString StopWords(quint32 value)
{
    switch (value) {
    case 1: return QStringLiteral("1 stop bit");
    case 2: return QStringLiteral("2 stop bits");
    // The values are codes, not counts: 3 means one and a half stop bits.
    case 3: return QStringLiteral("1.5 stop bits");
    default: return QStringLiteral("stop size %1").arg(value);
    }
}

}  // namespace

QString EnglishWords(const PortFailure& failure)
{
    switch (failure.kind) {
    case FailureKind::None: return QString();
    case FailureKind::NoSuchDevice: return QStringLiteral("no such device");
    case FailureKind::PermissionDenied: return QStringLiteral("permission denied");
    case FailureKind::Busy: return QStringLiteral("busy: another program holds it");
    case FailureKind::NotASerialLine: return QStringLiteral("not a serial line");
    case FailureKind::NameTooLong: return QStringLiteral("name too long");
    case FailureKind::AlreadyOpen: return QStringLiteral("already open");
    case FailureKind::BadName: return QStringLiteral("not a network port (tcp://HOST:PORT)");
    case FailureKind::Refused: return QStringLiteral("connection refused");
    case FailureKind::HostNotFound: return QStringLiteral("no such host");
    case FailureKind::TimedOut: return QStringLiteral("timed out");
    case FailureKind::ServerClosed: return QStringLiteral("the server closed the connection");
    case FailureKind::NoComPortOption: return QStringLiteral("the server does not speak RFC 2217");
    case FailureKind::NotNegotiated: return QStringLiteral("the server did not answer the RFC 2217 line settings");
    case FailureKind::WrongBaudRate: return QStringLiteral("the server set %1 baud").arg(failure.value);
    case FailureKind::WrongDataSize: return QStringLiteral("the server set %1 data bits").arg(failure.value);
    // Parity and stop size arrive as codes and need words, while baud and data bits above read as
    // plain numbers: value 3 gives "the server set even parity".
    case FailureKind::WrongParity: return QStringLiteral("the server set %1").arg(ParityWords(failure.value));
    case FailureKind::WrongStopSize: return QStringLiteral("the server set %1").arg(StopWords(failure.value));
    case FailureKind::HungUp: return QStringLiteral("the line hung up");
    case FailureKind::WentAway: return QStringLiteral("the device went away");
    case FailureKind::NoAnswer: return QStringLiteral("no answer from the port");
    case FailureKind::Other: break;
    }
    // Reached for Other, and for a kind added to the enum without a case above; the text may be
    // empty.
    return failure.system;
}

}  // namespace seqlink
