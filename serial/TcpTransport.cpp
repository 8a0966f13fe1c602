/*
 * Carries a port's bytes over one TCP socket and tells the listener how the connection fares. Open
 * starts the attempt and its timer; the socket's signals then lead through connected() and
 * opened() to the open state, with a negotiation in between for a kind that needs one. state_
 * decides how an ending is told: as a failed open before the port is open, as a loss afterwards.
 * Either way the socket is given up before the listener hears of it.
 */
#include "TcpTransport.h"

#include <QNetworkProxy>
#include <QTcpSocket>

namespace seqlink {

namespace {

// Why a network port failed to connect, or its connection ended.
PortFailure SocketFailure(const QTcpSocket& socket)
{
    const QString system = socket.errorString();
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return {FailureKind::Refused, system};
    case QAbstractSocket::HostNotFoundError:
        return {FailureKind::HostNotFound, system};
    case QAbstractSocket::SocketTimeoutError:
        return {FailureKind::TimedOut, system};
    case QAbstractSocket::RemoteHostClosedError:
        return {FailureKind::ServerClosed, system};
    default:
        return {FailureKind::Other, system};
    }
}

}  // namespace

TcpTransport::TcpTransport(TransportListener& listener, QString host, quint16 port)
    : Transport(listener), host_(std::move(host)), port_(port), connectTimeout_(this)
{
    connectTimeout_.setSingleShot(true);
    connectTimeout_.setTimerType(Qt::PreciseTimer);  // a coarse one may end 5 % early
    connect(&connectTimeout_, &QTimer::timeout, this, [this] {
        // One timer covers both stages, so the state tells which ran out: no connection within the
        // 3 s, or a server that connected but did not come to an agreement.
        openFailed({state_ == State::Negotiating ? FailureKind::NotNegotiated : FailureKind::TimedOut, {}});
    });
}

TcpTransport::~TcpTransport()
{
    TcpTransport::Close();
}

void TcpTransport::Open()
{
    Close();
    auto* socket = new QTcpSocket(this);
    // Straight to the device server: a proxy the system or the environment
    // names is meant for the web and would only stand in the way.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket_ = socket;
    state_ = State::Connecting;
    connect(socket, &QTcpSocket::connected, this, [this] {
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // small frames, wanted at once
        connected();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (state_ != State::Negotiating && state_ != State::Open) {
            return;
        }
        const QByteArray bytes = socket_->readAll();
        if (!bytes.isEmpty()) {
            arrived(bytes);
        }
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        // Bytes may leave in several portions, and only an empty queue counts as drained. What a
        // negotiation sends is not reported.
        if (state_ == State::Open && socket_->bytesToWrite() == 0) {
            listener_.TransportDrained();
        }
    });
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpTransport::onError);
    connect(socket, &QTcpSocket::disconnected, this, &TcpTransport::onGone);
    connectTimeout_.start(kConnectTimeoutMs);
    // Last, so that the handlers and the timer are in place before the socket can report anything.
    socket->connectToHost(host_, port_);
}

void TcpTransport::Close()
{
    connectTimeout_.stop();
    state_ = State::Closed;
    if (socket_ == nullptr) {
        return;
    }
    // Cut off before abort(), which can emit signals itself: none of them may come back into this
    // object while it closes.
    socket_->disconnect(this);
    socket_->abort();
    // Possibly inside one of its own signals: deleted once that returns.
    socket_->deleteLater();
    socket_ = nullptr;
}

void TcpTransport::Write(const QByteArray& bytes)
{
    send(bytes.constData(), bytes.size());
}

void TcpTransport::connected()
{
    opened({});
}

void TcpTransport::arrived(const QByteArray& bytes)
{
    listener_.TransportReceived(bytes);
}

void TcpTransport::opened(const QByteArray& stale)
{
    connectTimeout_.stop();
    // Set before the listener is told, so that a frame it writes from within the call is already
    // reported as drained.
    state_ = State::Open;
    listener_.TransportOpened(stale);
}

void TcpTransport::openFailed(const PortFailure& failure)
{
    // Closing comes first, so the listener may call Open again from within its call without the
    // new attempt being torn down here.
    Close();
    listener_.TransportOpenFailed(failure);
}

void TcpTransport::send(const char* bytes, qint64 count)
{
    if (socket_ != nullptr) {
        socket_->write(bytes, count);
    }
}

void TcpTransport::onError()
{
    if (socket_ == nullptr) {
        return;
    }
    // Taken before Close(), which lets go of the socket that holds the reason.
    const PortFailure failure = SocketFailure(*socket_);
    if (state_ == State::Open) {
        Close();
        listener_.TransportLost(failure);
    } else {
        openFailed(failure);
    }
}

void TcpTransport::onGone()
{
    // When the server closes, Qt normally reports an error first, and onError has then closed the
    // port and cut this signal off. This covers a connection that ends without one.
    if (state_ == State::Open) {
        Close();
        listener_.TransportLost({FailureKind::ServerClosed, {}});
    } else if (state_ == State::Negotiating) {
        openFailed({FailureKind::ServerClosed, {}});
    }
}

}  // namespace seqlink
