#include "HttpGuard.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace serve {

namespace {

// How much of a client's bytes Qt may hold for a connection while it waits.
constexpr qint64 kReadChunk = 16 * 1024;
// A reply is read from the server no faster than the client takes it: a
// client that stops reading leaves the server's own socket full, where the
// live stream sees it.
constexpr qint64 kMaxUnsentReply = 64 * 1024;
constexpr qsizetype kMaxReplyHead = 64 * 1024;
constexpr qsizetype kMaxChunkLine = 1024;
// After a refusal the client's remaining bytes are read and dropped this long,
// so that the refusal reaches it instead of being lost to a reset.
constexpr int kLingerMs = 2000;
constexpr int kAcceptPauseMs = 250;
// Descriptors kept for the racks, the log and Qt's own besides the clients'.
constexpr qint64 kReservedFiles = 128;


const char* Reason(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    }
    return "Error";
}

QByteArray Refusal(int status, const QString& text)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"error", text}}).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) +
           "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
           "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The end of a head: the empty line, after CRLF or a bare LF. -1: not yet.
qsizetype HeadEnd(const QByteArray& bytes, qsizetype* endLength)
{
    const qsizetype crlf = bytes.indexOf("\r\n\r\n");
    const qsizetype lf = bytes.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf)) {
        *endLength = 4;
        return crlf;
    }
    *endLength = 2;
    return lf;
}

bool IsToken(const QByteArray& word)
{
    if (word.isEmpty()) {
        return false;
    }
    for (const char c : word) {
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) {
            return false;
        }
    }
    return true;
}

// What is there, up to n bytes: read(n) alone would take n bytes of memory first.
QByteArray ReadUpTo(QTcpSocket* socket, qint64 n)
{
    return socket->read(std::min(n, socket->bytesAvailable()));
}

// Elsewhere the refusal waits for the linger's end to close.
void ShutdownSending(QTcpSocket* socket)
{
#ifdef Q_OS_UNIX
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#else
    Q_UNUSED(socket);
#endif
}

}  // namespace

// One client: its bytes read and checked, its requests passed on one at a
// time, the replies passed back.
class HttpGuard::Connection : public QObject {
public:
    Connection(HttpGuard* guard, QTcpSocket* outer, QString client)
        : QObject(guard), guard_(guard), limits_(guard->Limits()), outer_(outer), client_(std::move(client))
    {
        outer_->setParent(this);
        outer_->setReadBufferSize(kReadChunk);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, &Connection::late);
        connect(outer_, &QTcpSocket::readyRead, this, &Connection::pump);
        connect(outer_, &QTcpSocket::bytesWritten, this, &Connection::fromServer);
        connect(outer_, &QTcpSocket::disconnected, this, &Connection::end);
        connect(outer_, &QTcpSocket::errorOccurred, this, [this] {
            if (outer_->state() != QAbstractSocket::ConnectedState) {
                end();
            }
        });
        deadline_.start(limits_.headMs);
    }

private:
    enum class State { Head, Body, Chunks, Waiting, Streaming, Closing };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    // --- from the client ----------------------------------------------------

    void pump()
    {
        while (state_ != State::Closing && !ended_) {
            if (state_ == State::Waiting) {
                return;  // the next request stays with the client until this one is answered
            }
            if (state_ == State::Streaming) {
                outer_->readAll();  // a stream's client has nothing more to ask
                return;
            }
            if (state_ == State::Head && !head()) {
                return;
            }
            if (state_ == State::Body && !body()) {
                return;
            }
            if (state_ == State::Chunks && !chunks()) {
                return;
            }
        }
        if (state_ == State::Closing) {
            outer_->readAll();
        }
    }

    // Takes up to the limit of client bytes into in_.
    void take(qsizetype upTo)
    {
        const qint64 room = upTo - in_.size();
        if (room > 0 && outer_->bytesAvailable() > 0) {
            in_ += ReadUpTo(outer_, room);
        }
    }

    bool head()
    {
        take(limits_.maxHead + 4);
        // Empty lines between requests are passed over.
        qsizetype lead = 0;
        while (lead < in_.size() && (in_[lead] == '\r' || in_[lead] == '\n')) {
            ++lead;
        }
        in_.remove(0, lead);
        if (in_.isEmpty()) {
            return false;
        }
        if (!headStarted_) {
            headStarted_ = true;
            deadline_.start(limits_.headMs);
        }
        qsizetype endLength = 0;
        const qsizetype end = HeadEnd(in_, &endLength);
        if (end < 0 || end > limits_.maxHead) {
            if (end > limits_.maxHead || in_.size() > limits_.maxHead) {
                refuse(431, QStringLiteral("request head larger than %1 bytes").arg(limits_.maxHead));
            }
            return false;
        }
        const QByteArray text = in_.left(end);
        in_.remove(0, end + endLength);
        return parseHead(text);
    }

    bool parseHead(const QByteArray& text)
    {
        QList<QByteArray> lines = text.split('\n');
        for (QByteArray& l : lines) {
            if (l.endsWith('\r')) {
                l.chop(1);
            }
        }
        const QList<QByteArray> request = lines.first().split(' ');
        if (request.size() != 3 || !IsToken(request[0]) || request[1].isEmpty() ||
            (request[2] != "HTTP/1.1" && request[2] != "HTTP/1.0")) {
            return refuse(400, QStringLiteral("malformed request line"));
        }
        closeAfter_ = request[2] == "HTTP/1.0";
        headRequest_ = request[0] == "HEAD";
        QList<QByteArray> lengths;
        QByteArray coding;
        bool coded = false;
        bool expectContinue = false;
        forward_ = lines.first() + "\r\n";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !IsToken(line.left(colon))) {
                return refuse(400, QStringLiteral("malformed header line"));
            }
            const QByteArray name = line.left(colon).toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                for (const QByteArray& v : value.split(',')) {
                    lengths << v.trimmed();
                }
                continue;
            }
            if (name == "transfer-encoding") {
                coding += (coded ? "," : "") + value;
                coded = true;
                continue;
            }
            if (name == "connection") {
                for (const QByteArray& option : value.split(',')) {
                    if (option.trimmed().toLower() == "close") {
                        closeAfter_ = true;
                    }
                }
                continue;
            }
            if (name == "expect") {
                expectContinue = value.toLower() == "100-continue";
                continue;
            }
            if (name == "keep-alive") {
                continue;
            }
            forward_ += line + "\r\n";
        }
        if (coded && !lengths.isEmpty()) {
            return refuse(400, QStringLiteral("both Content-Length and Transfer-Encoding"));
        }
        body_.clear();
        sayLength_ = coded || !lengths.isEmpty();
        if (coded) {
            if (coding.trimmed().toLower() != "chunked") {
                return refuse(501, QStringLiteral("transfer coding \"%1\" not taken (only chunked)").arg(QString::fromLatin1(coding)));
            }
            state_ = State::Chunks;
            chunk_ = Chunk::Size;
        } else if (!lengths.isEmpty()) {
            for (const QByteArray& l : lengths) {
                if (l != lengths.first()) {
                    return refuse(400, QStringLiteral("conflicting Content-Length"));
                }
            }
            bool ok = false;
            const qulonglong length = lengths.first().toULongLong(&ok);
            if (!ok || lengths.first().isEmpty() || !std::all_of(lengths.first().begin(), lengths.first().end(), [](char c) { return c >= '0' && c <= '9'; })) {
                return refuse(400, QStringLiteral("malformed Content-Length"));
            }
            if (length > qulonglong(limits_.maxBody)) {
                return refuse(413, QStringLiteral("request body larger than %1 bytes").arg(limits_.maxBody));
            }
            bodyLeft_ = qint64(length);
            state_ = State::Body;
        } else {
            bodyLeft_ = 0;
            state_ = State::Body;
        }
        if (expectContinue && (coded || bodyLeft_ > 0)) {
            outer_->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        deadline_.start(limits_.bodyMs);
        return true;
    }

    bool body()
    {
        if (bodyLeft_ > 0) {
            if (in_.isEmpty()) {
                in_ = ReadUpTo(outer_, bodyLeft_);
            }
            const QByteArray part = in_.left(bodyLeft_);
            in_.remove(0, part.size());
            body_ += part;
            bodyLeft_ -= part.size();
        }
        if (bodyLeft_ > 0) {
            return false;
        }
        return send();
    }

    bool chunks()
    {
        for (;;) {
            take(in_.size() + kReadChunk);
            if (chunk_ == Chunk::Data) {
                const QByteArray part = in_.left(bodyLeft_);
                in_.remove(0, part.size());
                body_ += part;
                bodyLeft_ -= part.size();
                if (bodyLeft_ > 0) {
                    return false;
                }
                chunk_ = Chunk::DataEnd;
                continue;
            }
            const qsizetype eol = in_.indexOf('\n');
            if (eol < 0) {
                if (in_.size() > kMaxChunkLine) {
                    return refuse(400, QStringLiteral("malformed chunked body"));
                }
                return false;
            }
            QByteArray line = in_.left(eol);
            in_.remove(0, eol + 1);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            if (chunk_ == Chunk::DataEnd) {
                if (!line.isEmpty()) {
                    return refuse(400, QStringLiteral("malformed chunked body"));
                }
                chunk_ = Chunk::Size;
            } else if (chunk_ == Chunk::Size) {
                const qsizetype extension = line.indexOf(';');
                const QByteArray hex = (extension < 0 ? line : line.left(extension)).trimmed();
                bool ok = false;
                const qulonglong size = hex.toULongLong(&ok, 16);
                if (!ok || hex.isEmpty() || hex.size() > 15) {
                    return refuse(400, QStringLiteral("malformed chunked body"));
                }
                if (size > qulonglong(limits_.maxBody - body_.size())) {
                    return refuse(413, QStringLiteral("request body larger than %1 bytes").arg(limits_.maxBody));
                }
                bodyLeft_ = qint64(size);
                chunk_ = size == 0 ? Chunk::Trailer : Chunk::Data;
            } else if (line.isEmpty()) {  // the trailer's end
                bodyLeft_ = 0;
                return send();
            } else if ((trailer_ += line.size()) > limits_.maxHead) {
                return refuse(431, QStringLiteral("request head larger than %1 bytes").arg(limits_.maxHead));
            }
        }
    }

    // The whole request, on to the server.
    bool send()
    {
        deadline_.stop();
        if (inner_ == nullptr) {
            if (!guard_->handOn(&inner_, &handed_, outer_->peerAddress())) {
                return refuse(503, QStringLiteral("the server cannot take this connection now"));
            }
            inner_->setParent(this);
            inner_->setReadBufferSize(kMaxUnsentReply);
            connect(inner_, &QTcpSocket::readyRead, this, &Connection::fromServer);
            connect(inner_, &QTcpSocket::disconnected, this, [this] {
                // The server let the client go (the stream's client read nothing for too long).
                outer_->abort();
                end();
            });
        }
        // A body's length is said once, in digits, however it came.
        if (sayLength_) {
            forward_ += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
        }
        inner_->write(forward_ + "\r\n" + body_);
        forward_.clear();
        body_.clear();
        trailer_ = 0;
        state_ = State::Waiting;
        reply_.clear();
        replyHead_ = false;
        return true;
    }

    // --- from the server ----------------------------------------------------

    void fromServer()
    {
        while (inner_ != nullptr && !ended_ && outer_->bytesToWrite() <= kMaxUnsentReply && inner_->bytesAvailable() > 0) {
            const QByteArray bytes = ReadUpTo(inner_, kMaxUnsentReply);
            if (state_ == State::Streaming) {
                outer_->write(bytes);
                continue;
            }
            if (state_ != State::Waiting) {
                continue;  // nothing was asked: nothing is passed on
            }
            if (!replyHead_) {
                reply_ += bytes;
                const qsizetype at = reply_.indexOf("\r\n\r\n");
                if (at < 0) {
                    if (reply_.size() > kMaxReplyHead) {
                        outer_->abort();
                        end();
                    }
                    continue;
                }
                replyHead_ = true;
                QByteArray head = reply_.left(at + 2);
                const QByteArray rest = reply_.mid(at + 4);
                reply_.clear();
                replyLeft_ = -1;
                const int status = head.mid(9, 3).toInt();
                // No body follows these, whatever length is said; bytes after them are dropped.
                if (status == 204 || status == 304 || headRequest_) {
                    replyLeft_ = 0;
                }
                for (const QByteArray& line : head.split('\n')) {
                    if (replyLeft_ < 0 && line.toLower().startsWith("content-length:")) {
                        replyLeft_ = line.mid(15).trimmed().toLongLong();
                    }
                }
                if (replyLeft_ < 0) {
                    // No length: the live stream, which ends with the connection.
                    state_ = State::Streaming;
                    outer_->write(head + "\r\n" + rest);
                    in_.clear();
                    pump();
                    continue;
                }
                if (closeAfter_) {
                    head += "Connection: close\r\n";
                }
                outer_->write(head + "\r\n");
                passBody(rest);
                continue;
            }
            passBody(bytes);
        }
    }

    void passBody(const QByteArray& bytes)
    {
        const QByteArray part = bytes.left(replyLeft_);
        outer_->write(part);
        replyLeft_ -= part.size();
        if (replyLeft_ > 0) {
            return;
        }
        // Answered: the connection closes or waits for the next request.
        if (closeAfter_) {
            state_ = State::Closing;
            outer_->disconnectFromHost();
            return;
        }
        state_ = State::Head;
        headStarted_ = false;
        deadline_.start(limits_.idleMs);
        QTimer::singleShot(0, this, &Connection::pump);
    }

    // --- ending -------------------------------------------------------------

    bool refuse(int status, const QString& text)
    {
        state_ = State::Closing;
        in_.clear();
        forward_.clear();
        body_.clear();
        outer_->write(Refusal(status, text));
        // Sent, then the sending side closed, the rest of the request read and
        // dropped until the client closes or the linger ends.
        connect(outer_, &QTcpSocket::bytesWritten, this, [this] {
            if (outer_->bytesToWrite() == 0) {
                ShutdownSending(outer_);
            }
        });
        deadline_.start(kLingerMs);
        outer_->readAll();
        return false;
    }

    void late()
    {
        if (state_ == State::Closing) {
            outer_->abort();
            end();
            return;
        }
        if (state_ == State::Head && !headStarted_ && in_.isEmpty() && outer_->bytesAvailable() == 0) {
            outer_->disconnectFromHost();  // idle: closed without a word
            return;
        }
        refuse(408, QStringLiteral("the request did not come in time"));
    }

    void end()
    {
        if (ended_) {
            return;
        }
        ended_ = true;
        deadline_.stop();
        if (inner_ != nullptr) {
            inner_->disconnect(this);
            inner_->abort();
        }
        guard_->closed(this, client_);
        deleteLater();
    }

    HttpGuard* guard_;
    const HttpLimits limits_;
    QTcpSocket* outer_;
    const QString client_;  // its address, as the guard counts it
    QTcpSocket* inner_ = nullptr;
    QTimer deadline_;
    State state_ = State::Head;
    Chunk chunk_ = Chunk::Size;
    bool headStarted_ = false;
    bool closeAfter_ = false;
    bool headRequest_ = false;
    bool ended_ = false;
    QPointer<QTcpSocket> handed_;  // the server's end, once a request went on

public:
    // Whether it may be closed to make room for another client: nobody
    // known has asked on it, and nothing it asked is being answered.
    bool Evictable() const
    {
        const bool trusted = !handed_.isNull() && handed_->property(kTrustedProperty).toBool();
        return !trusted && state_ != State::Waiting && state_ != State::Streaming && !ended_;
    }
    void Evict()
    {
        outer_->abort();
        end();
    }

private:
    bool replyHead_ = false;
    bool sayLength_ = false;
    QByteArray in_;       // the client's bytes not yet taken
    QByteArray forward_;  // the head as passed on
    QByteArray body_;
    qint64 bodyLeft_ = 0;
    qsizetype trailer_ = 0;
    QByteArray reply_;
    qint64 replyLeft_ = 0;
};

// The soft open file limit as /proc tells it (or -1), and whether it is the hard one too.
static qint64 SoftFileLimit(bool* atHard)
{
    *atHard = true;
    QFile f(QStringLiteral("/proc/self/limits"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (line.startsWith("Max open files") && words.size() >= 5) {
                bool ok = false;
                const qint64 soft = words[3].toLongLong(&ok);
                *atHard = words[3] == words[4];
                return ok ? soft : -1;
            }
        }
    }
    return -1;
}

HttpGuard::HttpGuard(HttpLimits limits, QObject* parent) : QTcpServer(parent), limits_(limits)
{
    bool atHard = true;
    const qint64 files = SoftFileLimit(&atHard);
    cap_ = limits_.maxConnections;
    if (files > 0) {
        cap_ = int(std::clamp<qint64>((files - kReservedFiles) / 3, 8, cap_));
    }
    // A failed accept (out of descriptors) is tried again a little later, not at once.
    connect(this, &QTcpServer::acceptError, this, [this] {
        pauseAccepting();
        QTimer::singleShot(kAcceptPauseMs, this, [this] { resumeAccepting(); });
    });
}

HttpGuard::~HttpGuard() = default;

void HttpGuard::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // A reply goes out as the server hands it on, in pieces: with Nagle's
    // algorithm a piece waited for the client's delayed ACK of the one before
    // (GET of a rack: 1,083 requests a second with a p99 of 55 ms; 9,233 and
    // 6.8 ms without).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString client = socket->peerAddress().toString();
    if (connections_ >= cap_ && perClient_.value(client) < limits_.maxPerClient) {
        // Full: the oldest connection nobody known has asked on makes room,
        // so that clients who never sign in cannot keep out those who do.
        const auto victim = std::find_if(open_.begin(), open_.end(), [](const Connection* c) { return c->Evictable(); });
        if (victim != open_.end()) {
            (*victim)->Evict();
        }
    }
    int& fromClient = perClient_[client];
    if (connections_ >= cap_ || fromClient >= limits_.maxPerClient) {
        const QString why = connections_ >= cap_ ? QStringLiteral("too many connections")
                                                 : QStringLiteral("too many connections from %1").arg(client);
        if (fromClient == 0) {
            perClient_.remove(client);
        }
        socket->write(Refusal(503, why));
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    ++connections_;
    ++fromClient;
    open_.push_back(new Connection(this, socket, client));
}

void HttpGuard::closed(Connection* connection, const QString& client)
{
    --connections_;
    open_.remove(connection);
    const auto it = perClient_.find(client);
    if (it != perClient_.end() && --it.value() <= 0) {
        perClient_.erase(it);
    }
#if defined(__GLIBC__)
    // The last client gone: the buffers a burst of clients took go back to
    // the system instead of staying with the allocator.
    if (connections_ == 0) {
        QTimer::singleShot(0, this, [this] {
            if (connections_ == 0) {
                ::malloc_trim(0);
            }
        });
    }
#endif
}

QString HttpGuard::ClientOf(const QTcpSocket* socket)
{
    return socket != nullptr ? socket->property(kClientProperty).toString() : QString();
}

void HttpGuard::Trust(QTcpSocket* socket)
{
    if (socket != nullptr) {
        socket->setProperty(kTrustedProperty, true);
    }
}

bool HttpGuard::handOn(QTcpSocket** ours, QPointer<QTcpSocket>* theirs, const QHostAddress& client)
{
#ifdef Q_OS_UNIX
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    auto* guardEnd = new QTcpSocket;
    auto* serverEnd = new QTcpSocket(this);
    if (!guardEnd->setSocketDescriptor(fds[0]) || !serverEnd->setSocketDescriptor(fds[1])) {
        delete guardEnd;
        delete serverEnd;
        return false;
    }
#else
    // No socket pairs here: the two ends of a loopback connection, the
    // accepted one checked to be the one just made.
    QTcpServer listener;
    auto* guardEnd = new QTcpSocket;
    if (!listener.listen(QHostAddress::LocalHost, 0)) {
        delete guardEnd;
        return false;
    }
    guardEnd->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QTcpSocket* serverEnd = nullptr;
    if (guardEnd->waitForConnected(1000) && listener.waitForNewConnection(1000)) {
        serverEnd = listener.nextPendingConnection();
    }
    if (serverEnd == nullptr || serverEnd->peerPort() != guardEnd->localPort()) {
        delete serverEnd;
        delete guardEnd;
        return false;
    }
    serverEnd->setParent(this);
    // Loopback TCP here: no piece of a request or reply waits for an ACK either.
    guardEnd->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    serverEnd->setSocketOption(QAbstractSocket::LowDelayOption, 1);
#endif
    *ours = guardEnd;
    *theirs = serverEnd;
    // An IPv4 client of a dual-stack socket is shown as IPv4.
    bool v4 = false;
    const quint32 ip4 = client.toIPv4Address(&v4);
    serverEnd->setProperty(kClientProperty, v4 ? QHostAddress(ip4).toString() : client.toString());
    addPendingConnection(serverEnd);
    emit newConnection();
    return true;
}

qint64 HttpGuard::RaiseFileLimit()
{
    bool atHard = true;
    const qint64 soft = SoftFileLimit(&atHard);
#ifdef Q_OS_UNIX
    // Only when below the hard limit: a sandbox that forbids the call (and
    // kills for it) gives the limit itself, soft and hard alike.
    if (!atHard) {
        rlimit l{};
        if (::getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
            l.rlim_cur = l.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &l) == 0) {
                return SoftFileLimit(&atHard);
            }
        }
    }
#endif
    return soft;
}

}  // namespace serve
