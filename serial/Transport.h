// One kind of port as the link's worker drives it: a serial device, a TCP
// connection (tcp://) or one that speaks Telnet with the Com Port option
// (rfc2217://). Everything a kind needs of its own (line settings, the
// device's lock, a hang-up watch, the Telnet negotiation, how a failure is
// named) stays behind this; the worker keeps what all share.
//
// Made, used and destroyed on the link's thread only. It tells what
// happens through its listener, at times before the call that caused it
// returns (a serial open, a failed write).
#pragma once

#include <QByteArray>
#include <QObject>

#include "PortError.h"
#include "PortEvent.h"

namespace seqlink {

// The line's speed, on a port of this machine and on a network port that
// is told it (RFC 2217); 8 data bits, no parity, one stop bit.
inline constexpr qint32 kBaudRate = 9600;

class TransportListener {
public:
    // The port is open; stale holds what was waiting in it from before (sent
    // while nobody had it open, so never a reply).
    virtual void TransportOpened(const QByteArray& stale) = 0;
    // The open did not come about; the port is closed again by then.
    virtual void TransportOpenFailed(const PortFailure& failure) = 0;
    // Data bytes from the open port, as one read brought them.
    virtual void TransportReceived(const QByteArray& data) = 0;
    // Everything written to the open port has left for the line.
    virtual void TransportDrained() = 0;
    // The open port went away; it is closed by then.
    virtual void TransportLost(const PortFailure& failure) = 0;
    // What a server told of its line (rfc2217:// ports only).
    virtual void TransportServerSaid(PortEventKind kind, const ServerNote& note) = 0;

protected:
    ~TransportListener() = default;
};

// A QObject for the connections to its port's signals.
class Transport : public QObject {
public:
    explicit Transport(TransportListener& listener) : listener_(listener) {}

    // Opens the port (again, after a Close): ends in TransportOpened or
    // TransportOpenFailed, for some kinds before this returns.
    virtual void Open() = 0;
    // Releases the port; nothing more is told until the next Open. Allowed
    // inside any call to the listener.
    virtual void Close() = 0;
    // Data for the open port, sent as it is on the line.
    virtual void Write(const QByteArray& bytes) = 0;

protected:
    TransportListener& listener_;
};

}  // namespace seqlink
