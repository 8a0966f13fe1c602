/*
 * Serves one network client at a time on the loopback address. onNewConnection makes each waiting
 * socket client_ after dropping the one before, and Send discards its bytes when client_ is null.
 * A connection ends through Drop or through the socket's disconnected signal, and either way
 * client_ is cleared before ClientChanged(false) is emitted.
 */
#include "TcpLine.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace sim {

namespace {
constexpr qint64 kReadPiece = 64 * 1024;
}  // namespace

TcpLine::TcpLine(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &TcpLine::onNewConnection);
}

bool TcpLine::Listen(quint16 port)
{
    port_ = port;
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        error_ = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server_->errorString());
        return false;
    }
    return true;
}

void TcpLine::Send(const QByteArray& bytes)
{
    if (client_ != nullptr) {
        client_->write(bytes);
    }
}

void TcpLine::Drop()
{
    if (client_ == nullptr) {
        return;
    }
    QTcpSocket* gone = client_;
    client_ = nullptr;
    // Cuts readyRead and disconnected, so late bytes from the old client never reach the unit and
    // its end is reported once.
    gone->disconnect(this);
    gone->disconnectFromHost();
    gone->deleteLater();
    emit ClientChanged(false);
}

void TcpLine::SetAccepting(bool on)
{
    if (on && !server_->isListening()) {
        server_->listen(QHostAddress::LocalHost, port_);
    } else if (!on && server_->isListening()) {
        // Ends listening only; a connected client stays. port_, kept by Listen, lets a later call
        // resume on the same port.
        server_->close();
    }
}

void TcpLine::onNewConnection()
{
    while (QTcpSocket* next = server_->nextPendingConnection()) {
        if (client_ != nullptr) {
            Drop();
        }
        client_ = next;
        client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Taken in pieces, as a device server's serial side would: a client
        // that sends faster than the unit listens is held back by TCP rather
        // than queued here.
        client_->setReadBufferSize(kReadPiece);
        connect(client_, &QTcpSocket::readyRead, this, [this] { emit Received(client_->readAll()); });
        connect(client_, &QTcpSocket::disconnected, this, [this] {
            if (client_ == sender()) {
                client_->deleteLater();
                client_ = nullptr;
                emit ClientChanged(false);
            }
        });
        emit ClientChanged(true);
    }
}

}  // namespace sim
