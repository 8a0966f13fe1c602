// seqbench_serve SEQCTL KORVEL_SIM [COUNT]: figures of seqctl serve that need
// a unit on the line, each beside its anchor in the same run, printed as
// key=value lines for bench/serve.sh:
//
//   run      a command (korvel status 1) through POST /api/racks/ID/run on a
//            kept-open connection, against the same command through the
//            device layer (OperationRun on a RequestQueue) in this process,
//            taken in turns on two simulators alike
//   event    a status reply's last byte written (this program plays the unit
//            on a pseudo-terminal) to its "unit" event read by a live-stream
//            client
//   poll     readings a second of a rack polling three units back to back
//            (korvel-sim, its reply gap), against the line's floor: what the
//            frame lengths at 9600 baud 8N1 and the reply gap allow
//
// The server is the real program in its own process; the clients are plain
// blocking sockets, so nothing of Qt's network code sits on the client side.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BusCodec.h"
#include "BusModel.h"
#include "Operation.h"
#include "OperationRun.h"
#include "Protocol.h"
#include "PtyPair.h"
#include "RequestQueue.h"
#include "SerialLink.h"
#include "SimProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGapMs = 20;  // the simulators' reply gap: a unit's reply time
const QByteArray kToken(64, 'b');

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median = 0, p95 = 0, p99 = 0, max = 0;
};
Stats Of(std::vector<double> v)
{
    Stats s;
    if (v.empty()) {
        return s;
    }
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))]; };
    s.median = v[v.size() / 2];
    s.p95 = at(0.95);
    s.p99 = at(0.99);
    s.max = v.back();
    return s;
}

// --- a blocking HTTP/1.1 client on one kept-open connection -----------------

class Client {
public:
    explicit Client(quint16 port) : port_(port) {}
    ~Client() { close(); }

    // One request; the status, or 0 when the connection failed.
    int Send(const std::string& method, const std::string& path, const std::string& body, std::string* answer = nullptr)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !connect()) {
                return 0;
            }
            std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nAuthorization: Bearer " + kToken.toStdString() + "\r\n";
            if (!body.empty()) {
                req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
            }
            req += "\r\n" + body;
            if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
                const int status = read(answer);
                if (status > 0) {
                    return status;
                }
            }
            close();  // the server ended the connection: once more on a new one
        }
        return 0;
    }
    int Reconnects() const { return connects_ - 1; }

    // The raw socket, for the live stream.
    int Fd() const { return fd_; }
    bool Connect() { return connect(); }

private:
    bool connect()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close();
            return false;
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++connects_;
        buffer_.clear();
        return true;
    }
    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    int read(std::string* answer)
    {
        for (;;) {
            const std::size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                std::string head = buffer_.substr(0, end);
                for (auto& c : head) {
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                }
                const std::size_t cl = head.find("content-length:");
                if (cl != std::string::npos) {
                    length = std::stoul(head.substr(cl + 15));
                }
                if (buffer_.size() >= end + 4 + length) {
                    const int status = std::atoi(buffer_.c_str() + buffer_.find(' ') + 1);
                    if (answer != nullptr) {
                        *answer = buffer_.substr(end + 4, length);
                    }
                    buffer_.erase(0, end + 4 + length);
                    return status;
                }
            }
            char chunk[16384];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return 0;
            }
            buffer_.append(chunk, std::size_t(n));
        }
    }

    quint16 port_;
    int fd_ = -1;
    int connects_ = 0;
    std::string buffer_;
};

// A live-stream client on a thread of its own: the arrival time of every
// "unit" event.
class Stream {
public:
    explicit Stream(quint16 port) : client_(port)
    {
        if (!client_.Connect()) {
            return;
        }
        const std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + kToken.toStdString() + "\r\n\r\n";
        ::send(client_.Fd(), req.data(), req.size(), MSG_NOSIGNAL);
        thread_ = std::thread([this] { loop(); });
    }
    ~Stream()
    {
        stop_ = true;
        ::shutdown(client_.Fd(), SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::vector<Clock::time_point> Units()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return units_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        units_.clear();
    }

private:
    void loop()
    {
        std::string buffer;
        char chunk[65536];
        while (!stop_) {
            const ssize_t n = ::recv(client_.Fd(), chunk, sizeof chunk, 0);
            if (n <= 0) {
                return;
            }
            const Clock::time_point now = Clock::now();
            buffer.append(chunk, std::size_t(n));
            std::size_t end;
            while ((end = buffer.find("\n\n")) != std::string::npos) {
                if (buffer.compare(0, 6, "data: ") == 0 && buffer.find("\"kind\":\"unit\"") < end) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    units_.push_back(now);
                }
                buffer.erase(0, end + 2);
            }
            // the response's head arrives first: drop it
            const std::size_t head = buffer.find("\r\n\r\n");
            if (head != std::string::npos) {
                buffer.erase(0, head + 4);
            }
        }
    }

    Client client_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> units_;
};

// --- the server ----------------------------------------------------------------

class Serve {
public:
    Serve(const QString& seqctl, const QTemporaryDir& dir, const QString& venueJson)
    {
        const QString venue = dir.filePath(QStringLiteral("venue.json"));
        const QString token = dir.filePath(QStringLiteral("token"));
        QFile v(venue);
        v.open(QIODevice::WriteOnly | QIODevice::Truncate);
        v.write(venueJson.toUtf8());
        v.close();
        QFile t(token);
        t.open(QIODevice::WriteOnly | QIODevice::Truncate);
        t.write(kToken + '\n');
        t.close();
        t.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(seqctl, {QStringLiteral("serve"), QStringLiteral("--venue"), venue, QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1:0"), QStringLiteral("--token-file"), token});
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (clock.elapsed() < 10000 && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            out += process_.readAllStandardOutput();
            const qsizetype at = out.indexOf("http://127.0.0.1:");
            if (at >= 0 && out.indexOf('/', at + 17) > 0) {
                port_ = quint16(out.mid(at + 17, out.indexOf('/', at + 17) - at - 17).toUInt());
                break;
            }
        }
    }
    ~Serve()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    quint16 Port() const { return port_; }
    qint64 Pid() const { return process_.processId(); }
    // Waits until every rack's line is open.
    bool Open()
    {
        Client c(port_);
        for (int i = 0; i < 100; ++i) {
            std::string answer;
            if (c.Send("GET", "/api/venue", "", &answer) == 200 && answer.find("\"link\":\"open") != std::string::npos &&
                answer.find("\"link\":\"lost") == std::string::npos && answer.find("\"link\":\"opening") == std::string::npos) {
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

QString KorvelRack(const QString& port, const QString& units, const QString& pollSeconds)
{
    return QStringLiteral(R"({"format": 1, "name": "Bench", "racks": [{"id": "b", "port": "%1", "protocol": "korvel", "units": [%2], "poll_seconds": %3}]})")
        .arg(port, units, pollSeconds);
}

// --- the rows ------------------------------------------------------------------------

int RunRow(const QString& seqctl, const QString& sim, int count)
{
    // No reply gap: the simulator spaces its writes from the previous one, which
    // would hide what either path costs behind a wait of the unit's.
    const QStringList simArgs{QStringLiteral("--units"), QStringLiteral("1,5,12"), QStringLiteral("--reply-gap"),
                              QStringLiteral("0")};
    SimProcess direct;
    SimProcess served;
    if (!direct.Start(sim, simArgs) || !served.Start(sim, simArgs)) {
        std::fprintf(stderr, "run: the simulators did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    Serve server(seqctl, dir, KorvelRack(served.Link(), QStringLiteral("1, 5, 12"), QStringLiteral("0")));
    if (server.Port() == 0 || !server.Open()) {
        std::fprintf(stderr, "run: the server did not start\n");
        return 1;
    }
    seqlink::SerialLink link;
    link.SetCommName(direct.Link());
    link.Open();
    device::RequestQueue queue(link);
    const device::Operation* status = device::OperationsOf(device::Protocol::Korvel).Find(QStringLiteral("status"));

    Client client(server.Port());
    const std::string body = R"({"args": ["status", "1"]})";
    std::vector<double> viaDevice, viaHttp, bareHttp;
    int failed = 0;
    for (int i = 0; i < count + 5; ++i) {
        // Taken in turns, so that whatever else the machine does weighs on both alike.
        Clock::time_point t0 = Clock::now();
        device::OperationRun run(queue, status->prepare(*status, {QStringLiteral("1")}, device::Options{}), device::Timing{});
        failed += device::RunToEnd(run).has_value() ? 1 : 0;
        const double d = Ms(Clock::now() - t0);
        t0 = Clock::now();
        failed += client.Send("POST", "/api/racks/b/run", body) == 200 ? 0 : 1;
        const double h = Ms(Clock::now() - t0);
        // What an exchange with the server costs without the line: the venue's summary.
        t0 = Clock::now();
        failed += client.Send("GET", "/api/venue", "") == 200 ? 0 : 1;
        const double g = Ms(Clock::now() - t0);
        if (i >= 5) {  // the first few warm both paths up
            viaDevice.push_back(d);
            viaHttp.push_back(h);
            bareHttp.push_back(g);
        }
    }
    const Stats sd = Of(viaDevice), sh = Of(viaHttp), sg = Of(bareHttp);
    std::printf("run_count=%d run_failed=%d run_reconnects=%d device_median_ms=%.3f device_p95_ms=%.3f http_median_ms=%.3f "
                "http_p95_ms=%.3f extra_median_ms=%.3f extra_p95_ms=%.3f get_venue_median_ms=%.3f\n",
                count, failed, client.Reconnects(), sd.median, sd.p95, sh.median, sh.p95, sh.median - sd.median, sh.p95 - sd.p95,
                sg.median);
    return failed == 0 ? 0 : 1;
}

int EventRow(const QString& seqctl, int count)
{
    seqtest::PtyPair pty;
    if (!pty.IsValid()) {
        std::fprintf(stderr, "event: no pseudo-terminal\n");
        return 1;
    }
    // The unit: answers at once, so the time measured is all the server's.
    sim::BusOptions options;
    options.addresses = {1};
    sim::BusModel unit(options);
    std::vector<Clock::time_point> written;
    std::size_t replyLength = 0;
    QObject::connect(&unit, &sim::UnitModel::Reply, [&](const QByteArray& reply) {
        ssize_t off = 0;
        while (off < reply.size()) {
            const ssize_t n = ::write(pty.ControllerFd(), reply.constData() + off, std::size_t(reply.size() - off));
            if (n > 0) {
                off += n;
            }
        }
        written.push_back(Clock::now());
        replyLength = std::size_t(reply.size());
    });

    QTemporaryDir dir;
    Serve server(seqctl, dir, KorvelRack(pty.Path(), QStringLiteral("1"), QStringLiteral("0.05")));
    if (server.Port() == 0) {
        std::fprintf(stderr, "event: the server did not start\n");
        return 1;
    }
    Stream stream(server.Port());
    QElapsedTimer clock;
    clock.start();
    bool counting = false;
    while (clock.elapsed() < 120000) {
        pollfd p{pty.ControllerFd(), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
            char bytes[256];
            const ssize_t n = ::read(pty.ControllerFd(), bytes, sizeof bytes);
            if (n > 0) {
                unit.Receive(QByteArray(bytes, int(n)));
            }
        }
        // The first replies go to a server still settling: counted from the tenth on.
        if (!counting && written.size() >= 10) {
            QThread::msleep(60);
            written.clear();
            stream.Clear();
            counting = true;
        }
        if (counting && written.size() >= std::size_t(count)) {
            break;
        }
    }
    QThread::msleep(200);
    const std::vector<Clock::time_point> events = stream.Units();
    std::vector<double> ms;
    for (std::size_t i = 0; i < std::min(events.size(), written.size()); ++i) {
        ms.push_back(Ms(events[i] - written[i]));
    }
    const Stats s = Of(ms);
    std::printf("event_count=%zu event_median_ms=%.3f event_p95_ms=%.3f event_p99_ms=%.3f event_max_ms=%.3f reply_bytes=%zu\n",
                ms.size(), s.median, s.p95, s.p99, s.max, replyLength);
    return ms.size() >= std::size_t(count) * 9 / 10 ? 0 : 1;
}

int PollRow(const QString& seqctl, const QString& sim, int seconds)
{
    SimProcess bus;
    if (!bus.Start(sim, {QStringLiteral("--units"), QStringLiteral("1,5,12"), QStringLiteral("--reply-gap"), QString::number(kGapMs)})) {
        std::fprintf(stderr, "poll: the simulator did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    // A period shorter than a round: each round starts as the last ends.
    Serve server(seqctl, dir, KorvelRack(bus.Link(), QStringLiteral("1, 5, 12"), QStringLiteral("0.001")));
    if (server.Port() == 0 || !server.Open()) {
        std::fprintf(stderr, "poll: the server did not start\n");
        return 1;
    }
    Stream stream(server.Port());
    // Waiting in the event loop: the simulator's report lines must be read, or its pipe fills and it stalls.
    QTest::qWait(1000);
    stream.Clear();
    const Clock::time_point t0 = Clock::now();
    QTest::qWait(seconds * 1000);
    const std::size_t readings = stream.Units().size();
    const double perSecond = double(readings) / (Ms(Clock::now() - t0) / 1000.0);

    // The floor: a status request and its reply at 9600 baud, 10 bits a byte, and the unit's reply time.
    sim::BusModel model(sim::BusOptions{});
    std::size_t replyBytes = 0;
    QObject::connect(&model, &sim::UnitModel::Reply, [&](const QByteArray& r) { replyBytes = std::size_t(r.size()); });
    const korvel::Bytes request = korvel::BusCodec::QueryStatus(1);
    model.Receive(QByteArray(reinterpret_cast<const char*>(request.data()), int(request.size())));
    const double wireMs = double(request.size() + replyBytes) * 10.0 * 1000.0 / 9600.0;
    const double floor9600 = 1000.0 / (wireMs + kGapMs);
    // A pseudo-terminal carries the bytes in no time: there only the reply gap is left.
    const double floorPty = 1000.0 / kGapMs;
    std::printf("poll_seconds=%d poll_per_s=%.2f request_bytes=%zu reply_bytes=%zu gap_ms=%d floor9600_per_s=%.2f "
                "ratio9600=%.2f floorpty_per_s=%.2f ratiopty=%.2f\n",
                seconds, perSecond, request.size(), replyBytes, kGapMs, floor9600, perSecond / floor9600, floorPty,
                perSecond / floorPty);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: seqbench_serve run|event|poll SEQCTL KORVEL_SIM [COUNT]\n");
        return 2;
    }
    const QString row = QString::fromLocal8Bit(argv[1]);
    const QString seqctl = QString::fromLocal8Bit(argv[2]);
    const QString sim = QString::fromLocal8Bit(argv[3]);
    const int count = argc > 4 ? std::max(1, std::atoi(argv[4])) : 0;
    if (row == QLatin1String("run")) {
        return RunRow(seqctl, sim, count > 0 ? count : 200);
    }
    if (row == QLatin1String("event")) {
        return EventRow(seqctl, count > 0 ? count : 200);
    }
    if (row == QLatin1String("poll")) {
        return PollRow(seqctl, sim, count > 0 ? count : 10);
    }
    std::fprintf(stderr, "seqbench_serve: unknown row %s\n", argv[1]);
    return 2;
}
