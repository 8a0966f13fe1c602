// A network serial port (tcp://HOST:PORT): a TCP connection to a device
// server that passes bytes to and from its line, whose settings are the
// server's. Connecting, and whatever a kind of server needs before the port
// counts as open, must end within kConnectTimeoutMs.
#pragma once

#include <QString>
#include <QTimer>

#include "Transport.h"

class QTcpSocket;

namespace seqlink {

class TcpTransport : public Transport {
public:
    static constexpr int kConnectTimeoutMs = 3000;

    TcpTransport(TransportListener& listener, QString host, quint16 port);
    ~TcpTransport() override;

    void Open() override;
    void Close() override;
    void Write(const QByteArray& bytes) override;

protected:
    enum class State { Closed, Connecting, Negotiating, Open };

    // The connection is made; a plain port is open with it. A kind that
    // negotiates first calls negotiate() here, and opened() once agreed.
    virtual void connected();
    // Bytes from the server, while negotiating or open.
    virtual void arrived(const QByteArray& bytes);

    State state() const { return state_; }
    void negotiate() { state_ = State::Negotiating; }
    // The negotiation has got far enough: it no longer runs out of time.
    void stopConnectTimeout() { connectTimeout_.stop(); }
    void opened(const QByteArray& stale);
    void openFailed(const PortFailure& failure);
    // Bytes as they go on the connection.
    void send(const char* bytes, qint64 count);

private:
    void onError();
    void onGone();

    const QString host_;
    const quint16 port_;
    QTcpSocket* socket_ = nullptr;  // the open (or opening) connection, null when none
    State state_ = State::Closed;
    QTimer connectTimeout_;
};

}  // namespace seqlink
