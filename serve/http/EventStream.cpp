/*
 * Keeps HTTP responses open as live event streams and writes each event to the clients listed. Add
 * sends the response head and enters the client in clients_; both Send overloads and the
 * keep-awake timer go through write, which also drops clients that are gone or too far behind.
 * EndLost drops those whose right has lapsed, forget those whose socket closes by itself. The
 * timer is needed only while clients_ has entries, so whatever removes clients stops it once the
 * list is empty. Add checks no limit itself, so Refusal has to be asked first.
 */
#include "EventStream.h"

#include <QJsonDocument>

#include <map>

#include "Words.h"

namespace serve {

namespace {

constexpr int kKeepAwakeMs = 15000;
// A client that reads nothing while events pile up is let go.
constexpr qint64 kMaxUnsent = 1024 * 1024;

}  // namespace

EventStream::EventStream(QObject* parent) : QObject(parent)
{
    keepAwake_.setInterval(kKeepAwakeMs);
    connect(&keepAwake_, &QTimer::timeout, this, [this] { write([](const words::Catalogue*) { return QByteArrayLiteral(":\n\n"); }); });
}

EventStream::~EventStream()
{
    for (Client& c : clients_) {
        if (!c.socket.isNull()) {
            // Signals are cut first: disconnectFromHost can emit disconnected at once, and forget
            // would then remove entries from the list this loop is walking.
            c.socket->disconnect(this);
            c.socket->disconnectFromHost();
        }
    }
}

QString EventStream::Refusal(const Owner& owner, int perSession, int perToken) const
{
    int bySession = 0;
    int byToken = 0;
    for (const Client& c : clients_) {
        if (c.socket.isNull() || c.owner.token != owner.token) {
            continue;
        }
        ++byToken;
        // A bearer's empty session is never counted here, only towards its token. With perSession
        // 2, two open streams of one session refuse a third.
        bySession += !owner.session.isEmpty() && c.owner.session == owner.session ? 1 : 0;
    }
    if (bySession >= perSession) {
        return QStringLiteral("%1 live streams are open for this sign-in already").arg(bySession);
    }
    if (byToken >= perToken) {
        return QStringLiteral("%1 live streams are open for %2 already").arg(byToken).arg(owner.token);
    }
    return {};
}

void EventStream::Add(QHttpServerResponder&& responder, const words::Catalogue* words, Right right, Owner owner)
{
    auto r = std::make_unique<QHttpServerResponder>(std::move(responder));
    QTcpSocket* socket = r->socket();
    r->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    r->writeHeaders({{"Content-Type", "text/event-stream; charset=utf-8"},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"}});
    // The body has no length: it ends when either side closes.
    r->writeBody(QByteArrayLiteral(":\n\n"));
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
    // Covers a socket deleted without a disconnected signal; if both arrive, the second forget
    // finds nothing to remove.
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    clients_.push_back(Client{socket, std::move(r), words, std::move(right), std::move(owner)});
    if (!keepAwake_.isActive()) {
        keepAwake_.start();
    }
}

void EventStream::forget(QTcpSocket* socket)
{
    clients_.remove_if([socket](const Client& c) { return c.socket.isNull() || c.socket.data() == socket; });
    if (clients_.empty()) {
        keepAwake_.stop();
    }
}

void EventStream::EndLost()
{
    for (auto it = clients_.begin(); it != clients_.end();) {
        QTcpSocket* s = it->socket.data();
        if (s != nullptr && it->right()) {
            ++it;
            continue;
        }
        if (s != nullptr) {
            s->disconnect(this);
            s->disconnectFromHost();
        }
        it = clients_.erase(it);
    }
    if (clients_.empty()) {
        keepAwake_.stop();
    }
}

void EventStream::Send(const QJsonObject& event)
{
    if (clients_.empty()) {
        return;
    }
    const QByteArray line = "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    write([&line](const words::Catalogue*) { return line; });
}

void EventStream::Send(const QJsonObject& event, const Meaning& meaning)
{
    if (clients_.empty()) {
        return;
    }
    std::map<const words::Catalogue*, QByteArray> lines;
    write([&](const words::Catalogue* words) {
        // Worded and serialised once per catalogue, at the first client that needs it, then
        // reused; nullptr is a key of its own, without a meaning.
        QByteArray& line = lines[words];
        if (line.isEmpty()) {
            QJsonObject e = event;
            if (words != nullptr) {
                e.insert(QStringLiteral("meaning"), meaning(*words));
            }
            line = "data: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
        }
        return line;
    });
}

void EventStream::write(const std::function<QByteArray(const words::Catalogue* words)>& bytes)
{
    for (auto it = clients_.begin(); it != clients_.end();) {
        QTcpSocket* s = it->socket.data();
        // The backlog is measured before writing: at exactly 1,048,576 unsent bytes a client still
        // gets this line, one byte more and it is dropped.
        if (s == nullptr || s->state() != QAbstractSocket::ConnectedState || s->bytesToWrite() > kMaxUnsent) {
            if (s != nullptr) {
                s->disconnect(this);
                // abort discards the unsent bytes, where disconnectFromHost would wait for a
                // client that is not reading.
                s->abort();
            }
            it = clients_.erase(it);
            continue;
        }
        s->write(bytes(it->words));
        ++it;
    }
    if (clients_.empty()) {
        keepAwake_.stop();
    }
}

}  // namespace serve
