// What the server's tests share: a venue of simulated racks served in the
// test's own process, and HTTP clients on raw sockets (so a test can send
// any Host, any Origin, any body, and many requests at once).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "Rack.h"
#include "Server.h"
#include "SimProcess.h"
#include "Venue.h"

namespace servetest {

inline const QByteArray kToken = QByteArray(64, 'a').replace(0, 8, "0123beef");

// A port nobody listens on at the moment.
inline quint16 FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

struct Response {
    int status = 0;  // 0: no answer (the connection closed or nothing came)
    QMap<QByteArray, QByteArray> headers;  // names in lowercase
    QByteArray body;

    QJsonObject Json() const { return QJsonDocument::fromJson(body).object(); }
    QString Error() const { return Json().value(QStringLiteral("error")).toString(); }
};

// One HTTP exchange on its own connection; the answer is read as it comes.
class Exchange {
public:
    Exchange(quint16 port, const QByteArray& raw)
    {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { take(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.write(raw);
    }
    bool Done() const { return done_; }
    // Waits until the whole answer came or the connection ended.
    const Response& Wait(int ms = 15000)
    {
        static_cast<void>(QTest::qWaitFor([this] { return done_ || socket_.state() == QAbstractSocket::UnconnectedState; }, ms));
        return response_;
    }

private:
    void take()
    {
        buffer_ += socket_.readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (done_ || end < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        response_.status = lines.first().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            response_.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = response_.headers.value("content-length").toInt();
        if (buffer_.size() - end - 4 >= length) {
            response_.body = buffer_.mid(end + 4, length);
            done_ = true;
        }
    }

    QTcpSocket socket_;
    QByteArray buffer_;
    Response response_;
    bool done_ = false;
};

inline QByteArray RawRequest(const QByteArray& method, const QByteArray& path, quint16 port, const QByteArray& body = {},
                             const QList<QByteArray>& headers = {}, bool bearer = true)
{
    QByteArray raw = method + ' ' + path + " HTTP/1.1\r\n";
    bool host = false;
    for (const QByteArray& h : headers) {
        host = host || h.toLower().startsWith("host:");
        raw += h + "\r\n";
    }
    if (!host) {
        raw += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    }
    if (bearer) {
        raw += "Authorization: Bearer " + kToken + "\r\n";
    }
    if (!body.isEmpty() || method == "POST" || method == "PUT") {
        raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return raw + "\r\n" + body;
}

inline Response Call(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                     const QList<QByteArray>& headers = {}, bool bearer = true)
{
    Exchange e(port, RawRequest(method, path, port, body, headers, bearer));
    return e.Wait();
}

inline QByteArray Args(const QStringList& words)
{
    return QJsonDocument(QJsonObject{{"args", QJsonArray::fromStringList(words)}}).toJson(QJsonDocument::Compact);
}

// A client of the live stream: the events as they come.
class StreamClient {
public:
    // from: the local address to connect from (127.0.0.2 is another client); none: any.
    explicit StreamClient(quint16 port, const QList<QByteArray>& headers = {}, const QByteArray& path = "/api/events",
                          bool bearer = true, const QHostAddress& from = {})
    {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { take(); });
        if (!from.isNull()) {
            socket_.bind(from);
        }
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.write(RawRequest("GET", path, port, {}, headers, bearer));
    }
    int Status() const { return status_; }
    bool WaitOpen() { return QTest::qWaitFor([this] { return status_ != 0; }, 5000) && status_ == 200; }
    const QList<QJsonObject>& Events() const { return events_; }
    QList<QJsonObject> Events(const QString& kind) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& e : events_) {
            if (e.value(QStringLiteral("kind")).toString() == kind) {
                out << e;
            }
        }
        return out;
    }
    // Waits for an event for which match is true; the first such.
    std::optional<QJsonObject> WaitFor(const std::function<bool(const QJsonObject&)>& match, int ms = 10000)
    {
        std::optional<QJsonObject> found;
        static_cast<void>(QTest::qWaitFor([&] {
            for (const QJsonObject& e : events_) {
                if (match(e)) {
                    found = e;
                    return true;
                }
            }
            return false;
        }, ms));
        return found;
    }
    QTcpSocket& Socket() { return socket_; }

private:
    void take()
    {
        buffer_ += socket_.readAll();
        if (status_ == 0) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            status_ = buffer_.left(buffer_.indexOf('\r')).split(' ').value(1).toInt();
            buffer_.remove(0, end + 4);
        }
        qsizetype end;
        while ((end = buffer_.indexOf("\n\n")) >= 0) {
            const QByteArray block = buffer_.left(end);
            buffer_.remove(0, end + 2);
            if (block.startsWith("data: ")) {
                events_ << QJsonDocument::fromJson(block.mid(6)).object();
            }
        }
    }

    QTcpSocket socket_;
    QByteArray buffer_;
    int status_ = 0;
    QList<QJsonObject> events_;
};

// A venue of simulated racks: "bus" (three korvel units on a pseudo-terminal),
// "amps" (a power sequencer on a pseudo-terminal), "net" (a korvel unit over
// tcp://), and any racks a test adds; served in this process.
class Venue {
public:
    bool Start(const QList<QJsonObject>& more = {}, double gapSeconds = 0.2, serve::ServerOptions options = {})
    {
        netPort_ = FreePort();
        const QStringList fast{QStringLiteral("--reply-gap"), QStringLiteral("20"), QStringLiteral("--time-scale"),
                               QStringLiteral("0.01")};
        if (!bus.Start(QStringLiteral(KORVEL_SIM), QStringList{QStringLiteral("--units"), QStringLiteral("1,5,12")} + fast) ||
            !amps.Start(QStringLiteral(POWER_SIM), fast) ||
            !net.Start(QStringLiteral(KORVEL_SIM),
                       QStringList{QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--tcp"),
                                   QString::number(netPort_)} + fast)) {
            return false;
        }
        return Serve(more, gapSeconds, options);
    }
    // A server (again) on the simulators already started; extra: more keys of the venue file.
    bool Serve(const QList<QJsonObject>& more = {}, double gapSeconds = 0.2, serve::ServerOptions options = {},
               const QJsonObject& extra = {})
    {
        // bus: read once when opened, then only when asked; amps and net polled often.
        QJsonArray racks{
            QJsonObject{{"id", "bus"}, {"name", "舞台左"}, {"port", bus.Link()}, {"protocol", "korvel"},
                        {"units", QJsonArray{1, 5, 12}}, {"poll_seconds", 3600},
                        {"outlets", QJsonObject{{"5", QJsonArray{"功放 1", "功放 2"}}}}},
            QJsonObject{{"id", "amps"}, {"name", "功放房"}, {"port", amps.Link()}, {"protocol", "power"}, {"poll_seconds", 0.3},
                        {"outlets", QJsonArray{"主扩 L", "主扩 R"}}},
            QJsonObject{{"id", "net"}, {"port", QStringLiteral("tcp://127.0.0.1:%1").arg(netPort_)}, {"protocol", "korvel"},
                        {"units", QJsonArray{2}}, {"poll_seconds", 0.3}}};
        for (const QJsonObject& r : more) {
            racks.append(r);
        }
        QJsonObject venue{{"format", 1}, {"name", "Hall A"}, {"rack_gap_seconds", gapSeconds}, {"racks", racks}};
        QJsonObject keys = venueKeys;
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            keys.insert(it.key(), it.value());
        }
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            venue.insert(it.key(), it.value());
        }
        options.address = QHostAddress::LocalHost;
        options.port = 0;
        options.token = kToken;
        if (options.timing.timeoutMs == 500) {
            options.timing = device::Timing{150, 2};
        }
        const int busRequests = int(bus.Events(QStringLiteral("request")).size());
        server = std::make_unique<serve::Server>(
            serve::ParseVenue(QJsonDocument(venue).toJson(), QStringLiteral("venue")), options);
        if (!server->Start()) {
            return false;
        }
        // Every line open, and the bus's first readings in.
        return QTest::qWaitFor([this, busRequests] {
            for (const char* id : {"bus", "amps", "net"}) {
                if (!server->FindRack(QLatin1String(id))->IsOpen()) {
                    return false;
                }
            }
            return bus.Events(QStringLiteral("request")).size() >= busRequests + 3;
        }, 10000);
    }
    quint16 Port() const { return server->Port(); }
    quint16 NetPort() const { return netPort_; }
    // More keys of the venue file (a schedule, notify targets), set before Start.
    QJsonObject venueKeys;

    SimProcess bus, amps, net;
    std::unique_ptr<serve::Server> server;

private:
    quint16 netPort_ = 0;
};

}  // namespace servetest
