// The network port module: QTcpSocket behind the functions the link calls
// (TcpPortApi.h). Built as a loadable module, linked to QtNetwork; nothing
// else of the link is linked into it.
#include <QNetworkProxy>
#include <QTcpSocket>

#include "TcpPortApi.h"

namespace {

// Null for a device that is no QTcpSocket; the functions below then do nothing, and FailureReason
// falls back on the device's own text.
QTcpSocket* Socket(QIODevice* device) { return qobject_cast<QTcpSocket*>(device); }

QIODevice* Create(QObject* parent)
{
    auto* socket = new QTcpSocket(parent);
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

void ConnectTo(QIODevice* device, const QString& host, quint16 port)
{
    if (QTcpSocket* socket = Socket(device)) {
        // Only starts the connection; the outcome comes later, through the socket's signals.
        socket->connectToHost(host, port);
    }
}

void SetLowDelay(QIODevice* device)
{
    if (QTcpSocket* socket = Socket(device)) {
        // Turns off Nagle's algorithm, which may hold a small frame back until earlier data has
        // been acknowledged.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
}

void Abort(QIODevice* device)
{
    if (QTcpSocket* socket = Socket(device)) {
        // Ends the connection at once and discards what is still unwritten, where a normal close
        // would first try to send it.
        socket->abort();
    }
}

QString FailureReason(QIODevice* device)
{
    QTcpSocket* socket = Socket(device);
    if (socket == nullptr) {
        return device->errorString();
    }
    switch (socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("no such host");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("timed out");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("the server closed the connection");
    default:
        return socket->errorString();
    }
}

}  // namespace

extern "C" Q_DECL_EXPORT const seqlink::TcpPortApi* seqlink_tcp_api()
{
    // Filled by position, so the order must match the fields of TcpPortApi. Static, because the
    // caller keeps the pointer after this returns.
    static const seqlink::TcpPortApi api{seqlink::kTcpPortApiVersion, Create, ConnectTo, SetLowDelay, Abort,
                                         FailureReason};
    return &api;
}
