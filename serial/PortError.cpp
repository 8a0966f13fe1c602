/*
 * Turns a failure kind into words in two ways, a short fixed text and a fuller phrase naming the
 * cause, by plain lookups that keep no state.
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
    // Kinds without a fixed text of their own share the general one: Busy and TimedOut both end
    // here, and only EnglishWords tells them apart.
    default:
        return PortErrorText::kCannotOpen;
    }
}

QString EnglishWords(const PortFailure& failure)
{
    switch (failure.kind) {
    // No failure gives an empty string, so a caller can test for text before showing it.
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
    case FailureKind::HungUp: return QStringLiteral("the line hung up");
    case FailureKind::WentAway: return QStringLiteral("the device went away");
    case FailureKind::NoAnswer: return QStringLiteral("no answer from the port");
    case FailureKind::Other: break;
    }
    // Reached by Other through its break: the text stored in the failure is passed on unchanged,
    // and may be empty.
    return failure.system;
}

}  // namespace seqlink
