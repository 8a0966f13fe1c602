// What the rows of seqbench_serve share: the real server in its own process,
// a blocking HTTP/1.1 client, a live-stream client on a thread of its own.
// The clients are plain sockets, so nothing of Qt's network code sits on the
// client side.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace servebench {

using Clock = std::chrono::steady_clock;

// Nothing in this header reads the gap; it is for rows that compare a measured time with a unit's
// own share.
inline constexpr int kGapMs = 20;  // the simulators' reply gap: a unit's reply time
// One token for both sides: Serve writes it to the server's token file, and Client and Stream send
// it as their bearer token.
inline const QByteArray kToken(64, 'b');

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median = 0, p95 = 0, p99 = 0, max = 0;
};
// Takes its samples by value, so sorting leaves the caller's order alone. No samples give all
// zeros.
inline Stats Of(std::vector<double> v)
{
    Stats s;
    if (v.empty()) {
        return s;
    }
    std::sort(v.begin(), v.end());
    // The index is cut down to a whole number and held to the last sample. With 50 samples p95 is
    // v[47] (47.5 cut) and p99 is v[49], the same as max. The median is v[25], the upper of the
    // two middle ones.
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
        // The second round is for a kept-open connection that the server has ended meanwhile:
        // close() sets fd_ to -1, so the next round connects afresh. A failed connect gives up at
        // once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !connect()) {
                return 0;
            }
            const std::string req = head(method, path, body);
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the bench instead of leading to the retry.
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
    // A request sent without waiting for its answer (one per connection at a
    // time), so that many connections can be asked at once; Finish reads it.
    bool Begin(const std::string& method, const std::string& path, const std::string& body)
    {
        // Unlike Send there is no second try: a stale connection shows as false here or as 0 from
        // Finish.
        if (fd_ < 0 && !connect()) {
            return false;
        }
        const std::string req = head(method, path, body);
        return ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size());
    }
    int Finish() { return read(nullptr); }
    // Counts successful connects after the first; -1 as long as there has been none.
    int Reconnects() const { return connects_ - 1; }

    // The raw socket, for the live stream.
    int Fd() const { return fd_; }
    bool Connect() { return connect(); }

private:
    std::string head(const std::string& method, const std::string& path, const std::string& body) const
    {
        std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nAuthorization: Bearer " + kToken.toStdString() + "\r\n";
        // A request without a body ends at the blank line, so it carries no length.
        if (!body.empty()) {
            req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        return req + "\r\n" + body;
    }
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
        // Without this the kernel may hold back a small request until earlier data is
        // acknowledged, and that wait would count as server time.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++connects_;
        // Half an answer left from the ended connection would otherwise be taken for the start of
        // the next one.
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
    // Reads until one whole answer is in buffer_, then takes just that off the front. "HTTP/1.1
    // 200 OK", "Content-Length: 5" and "hello" put the blank line at 34, so the answer is complete
    // at 34 + 4 + 5 = 43 bytes. An answer without Content-Length counts as having no body.
    int read(std::string* answer)
    {
        for (;;) {
            const std::size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                std::string head = buffer_.substr(0, end);
                // Header names may come in any case, so the search runs on a lower-case copy; the
                // body is cut from the untouched buffer.
                for (auto& c : head) {
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                }
                const std::size_t cl = head.find("content-length:");
                if (cl != std::string::npos) {
                    length = std::stoul(head.substr(cl + 15));
                }
                if (buffer_.size() >= end + 4 + length) {
                    // The status follows the first space, and atoi stops at the next one.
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
    // Sends its request by hand, since Client::Send would wait for the end of an answer that stays
    // open. If the connect fails no thread starts and Units stays empty.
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
        // The flag alone would not wake a thread blocked in recv; the shutdown makes recv return.
        // The join must come before the members that loop() uses are destroyed.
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
            // Stamped before parsing and before the lock, so neither adds to the time. Events that
            // arrive in one recv share a stamp.
            const Clock::time_point now = Clock::now();
            buffer.append(chunk, std::size_t(n));
            std::size_t end;
            while ((end = buffer.find("\n\n")) != std::string::npos) {
                // The find runs over the whole buffer, so its result must lie before end to belong
                // to this event; npos is larger than any end and fails too.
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
    // Returns once the server has printed its address, has exited, or 10 s are over; in the last
    // two cases Port() stays 0. dir is not kept here and must outlive this object, because the
    // server's files lie in it.
    Serve(const QString& seqctl, const QTemporaryDir& dir, const QString& venueJson)
    {
        const QString venue = dir.filePath(QStringLiteral("venue.json"));
        const QString token = dir.filePath(QStringLiteral("token"));
        QFile v(venue);
        v.open(QIODevice::WriteOnly | QIODevice::Truncate);
        v.write(venueJson.toUtf8());
        // Closing flushes the file, so its content is there before the server starts.
        v.close();
        QFile t(token);
        t.open(QIODevice::WriteOnly | QIODevice::Truncate);
        t.write(kToken + '\n');
        t.close();
        t.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(seqctl, {QStringLiteral("serve"), QStringLiteral("--venue"), venue, QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1:0"), QStringLiteral("--token-file"), token, QStringLiteral("--data"),
                                dir.filePath(QStringLiteral("data"))});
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
        // The server gets 5 s to end by itself before it is killed; the last wait collects the
        // killed process.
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
        // Up to 100 tries with 100 ms between them, so about 10 s plus the requests' own time.
        for (int i = 0; i < 100; ++i) {
            std::string answer;
            // The first pattern has no closing quote and so matches "opening" as well; the third
            // test rules that out. One open link is needed, and none may be lost or opening.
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

// units goes into the JSON array as it stands: "1, 2" becomes [1, 2]. No argument is escaped.
inline QString KorvelRack(const QString& port, const QString& units, const QString& pollSeconds)
{
    return QStringLiteral(R"({"format": 1, "name": "Bench", "racks": [{"id": "b", "port": "%1", "protocol": "korvel", "units": [%2], "poll_seconds": %3}]})")
        .arg(port, units, pollSeconds);
}

}  // namespace servebench
