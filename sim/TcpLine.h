// The unit reached over the network, as through a serial device server: a
// TCP server on 127.0.0.1 (never any other address) that passes the bytes
// of one client at a time to the unit and the unit's writes to the client.
// A new client takes the place of the one before, as on most device servers.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace sim {

class TcpLine : public QObject {
    Q_OBJECT
public:
    explicit TcpLine(QObject* parent = nullptr);

    // Listens on 127.0.0.1:port. False with ErrorText() when it cannot.
    bool Listen(quint16 port);
    QString ErrorText() const { return error_; }
    bool HasClient() const { return client_ != nullptr; }

    // Bytes to the client, if there is one.
    void Send(const QByteArray& bytes);
    // Closes the client's connection (the host sees the server close it);
    // the server goes on accepting.
    void Drop();
    // Stops or resumes accepting: while stopped, connections are refused.
    void SetAccepting(bool on);

signals:
    void Received(const QByteArray& bytes);
    void ClientChanged(bool connected);

private:
    void onNewConnection();

    QTcpServer* server_;
    QTcpSocket* client_ = nullptr;
    quint16 port_ = 0;
    QString error_;
};

}  // namespace sim
