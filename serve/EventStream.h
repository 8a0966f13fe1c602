// The live stream: Server-Sent Events on kept-open responses. Each event is
// one "data:" line of JSON, written to every client the moment it is made; a
// comment line every 15 s keeps idle connections (and whatever sits between)
// awake and finds clients that went away without a word.
#pragma once

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <list>
#include <memory>

namespace serve {

class EventStream : public QObject {
    Q_OBJECT
public:
    explicit EventStream(QObject* parent = nullptr);
    ~EventStream() override;

    // Answers the request with the stream's head and keeps the connection.
    void Add(QHttpServerResponder&& responder);
    void Send(const QJsonObject& event);
    int Clients() const { return int(clients_.size()); }

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        std::unique_ptr<QHttpServerResponder> responder;
    };
    void write(const QByteArray& bytes);
    void forget(QTcpSocket* socket);

    std::list<Client> clients_;
    QTimer keepAwake_;
};

}  // namespace serve
