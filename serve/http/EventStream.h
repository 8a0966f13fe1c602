// The live stream: Server-Sent Events on kept-open responses. Each event is
// one "data:" line of JSON, written to every client the moment it is made (a
// frame's meaning in the words the client asked for, if any); a
// comment line every 15 s keeps idle connections (and whatever sits between)
// awake and finds clients that went away without a word. A client's stream
// lasts as long as the right that opened it (its session, its token and role).
#pragma once

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>

namespace words {
class Catalogue;
}

namespace serve {

class EventStream : public QObject {
    Q_OBJECT
public:
    explicit EventStream(QObject* parent = nullptr);
    ~EventStream() override;

    // Whether the right that opened a client's stream still holds.
    using Right = std::function<bool()>;
    // Whose a stream is: the token's name, and the session it came by (empty: a bearer).
    struct Owner {
        QString token;
        QByteArray session;
    };

    // Answers the request with the stream's head and keeps the connection.
    // words: what a frame's meaning is worded in for this client (nullptr:
    // the codec's own line).
    void Add(QHttpServerResponder&& responder, const words::Catalogue* words, Right right, Owner owner);
    // Why one more stream for owner is refused (perSession streams for its
    // session, perToken for its token are open); empty when it is not.
    QString Refusal(const Owner& owner, int perSession, int perToken) const;
    // Closes every stream whose right no longer holds.
    void EndLost();
    void Send(const QJsonObject& event);
    // A frame's event; meaning words it for a client that asked for words.
    using Meaning = std::function<QString(const words::Catalogue& words)>;
    void Send(const QJsonObject& event, const Meaning& meaning);
    int Clients() const { return int(clients_.size()); }

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        std::unique_ptr<QHttpServerResponder> responder;
        const words::Catalogue* words;
        Right right;
        Owner owner;
    };
    // The bytes for each client, by the words it asked for.
    void write(const std::function<QByteArray(const words::Catalogue* words)>& bytes);
    void forget(QTcpSocket* socket);

    std::list<Client> clients_;
    QTimer keepAwake_;
};

}  // namespace serve
