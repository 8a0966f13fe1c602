// The listening socket in front of the HTTP server. QtHttpServer 6.4 reads a
// request whole, body and all, into memory before its owner sees a byte of
// it, and it neither caps connections nor times them out, nor keeps
// pipelined requests apart. So the server is never given the network: each
// client's bytes are read here first, the head checked and the body counted
// as they come, and only one whole request at a time, within the limits, is
// handed on over a private socket pair whose other end the server takes as
// its connection. Its reply comes back the same way and is passed on before
// the next request is.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <list>

namespace serve {

struct HttpLimits {
    qsizetype maxHead = 16 * 1024;   // request line and headers; beyond: 431
    qsizetype maxBody = 64 * 1024;   // declared or counted (chunked); beyond: 413
    int maxConnections = 512;        // open at once; beyond: refused at once (fewer when descriptors are short)
    int maxPerClient = 64;           // open at once from one address; beyond: refused at once
    // Live streams open at once for one session, and for one token however
    // it came (a page in a few tabs or on a few phones, never a flood); beyond: 429.
    int maxStreamsPerSession = 8;
    int maxStreamsPerToken = 32;
    int headMs = 10000;              // a head must have come this long after the first byte (or the connection)
    int bodyMs = 30000;              // the body after its head
    int idleMs = 60000;              // a kept-alive connection with nothing asked is closed
};

class HttpGuard : public QTcpServer {
    Q_OBJECT
public:
    explicit HttpGuard(HttpLimits limits, QObject* parent = nullptr);
    ~HttpGuard() override;

    const HttpLimits& Limits() const { return limits_; }
    // The connection cap as applied: maxConnections, or fewer when the open
    // file limit cannot hold three descriptors for each.
    int ConnectionCap() const { return cap_; }
    int Connections() const { return connections_; }

    // The process's open file limit raised to its hard limit, unless already
    // there (a sandbox that forbids setrlimit gives the limit itself). The soft
    // limit after, read from /proc where there is one.
    static qint64 RaiseFileLimit();

    // The client's address behind a connection the server was handed
    // ("192.0.2.7", "::1"); empty for any other socket.
    static QString ClientOf(const class QTcpSocket* socket);
    // Marks a connection the server was handed as one a known client (a
    // token, a session) asked on: it is never closed to make room.
    static void Trust(class QTcpSocket* socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    class Connection;
    friend class Connection;

    // A connected pair: one end for the guard, the other handed to the server.
    bool handOn(class QTcpSocket** ours, QPointer<class QTcpSocket>* theirs, const class QHostAddress& client);
    static constexpr const char* kClientProperty = "seqctl.client";
    static constexpr const char* kTrustedProperty = "seqctl.trusted";
    void closed(Connection* connection, const QString& client);

    HttpLimits limits_;
    int cap_;
    int connections_ = 0;
    QHash<QString, int> perClient_;  // connections open by client address
    std::list<Connection*> open_;    // oldest first
};

}  // namespace serve
