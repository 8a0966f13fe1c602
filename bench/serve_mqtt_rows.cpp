// The MQTT bridge's rows of seqbench_serve, each on a mosquitto broker of its
// own on 127.0.0.1 and a subscriber on it (libmosquitto on its own thread):
//
//   mqtt   this program plays the unit on a pseudo-terminal and switches one
//          of its outlets before each change; from the status reply's last
//          byte that carries the change to the unit's message at the
//          subscriber; each change a quiet spell after the last message
//   racks  korvel racks on tcp:// simulators; outlet 1 of every rack switched
//          once a second through POST /api/racks/ID/run (each a change: the
//          bridge publishes only what changed); the changes and the bridge's
//          messages a second, the server's resident memory and CPU
#include "ServeMqttRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mosquitto.h>
#include <poll.h>
#include <pwd.h>

#include "BusModel.h"
#include "MqttBridge.h"
#include "PtyPair.h"
#include "ServeBench.h"

namespace servebench {

namespace {

const QString kBase = QStringLiteral("bench");

// count ports nobody listens on, all different (each held until all are found).
std::vector<quint16> FreePorts(int count)
{
    std::vector<int> held;
    std::vector<quint16> ports;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        held.push_back(fd);
        ports.push_back(ntohs(a.sin_port));
    }
    for (const int fd : held) {
        ::close(fd);
    }
    return ports;
}

bool Listening(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool WaitListening(quint16 port, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!Listening(port)) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// A mosquitto of this run's own, nothing kept on disk.
class Broker {
public:
    Broker()
    {
        const quint16 port = FreePorts(1).front();
        QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
        conf.open(QIODevice::WriteOnly);
        // Run as root, mosquitto would become the user "mosquitto"; it stays who we are.
        const passwd* me = getpwuid(geteuid());
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\nuser %2\n")
                       .arg(port)
                       .arg(QString::fromLocal8Bit(me != nullptr ? me->pw_name : "root"))
                       .toUtf8());
        conf.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(MOSQUITTO_BROKER), {QStringLiteral("-c"), conf.fileName()});
        if (process_.waitForStarted(10000) && WaitListening(port, 10000)) {
            port_ = port;
        }
    }
    ~Broker()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    quint16 Port() const { return port_; }  // 0: it did not start
    qint64 Pid() const { return process_.processId(); }
    // The venue file's "mqtt" block for this broker.
    QString Mqtt(const QString& base = kBase) const
    {
        return QStringLiteral(R"("mqtt": {"url": "mqtt://127.0.0.1:%1", "base": "%2"})").arg(port_).arg(base);
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// A subscriber to one pattern on libmosquitto's own thread: every message's
// arrival time and payload.
class Subscriber {
public:
    struct Received {
        Clock::time_point at;
        std::string topic;
        QByteArray payload;
    };

    Subscriber(quint16 port, std::string pattern) : pattern_(std::move(pattern))
    {
        mosquitto_lib_init();
        static int count = 0;
        mosq_ = mosquitto_new(("seqbench-" + std::to_string(++count)).c_str(), true, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->pattern_.c_str(), 1);
            }
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Subscriber*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
            const Clock::time_point now = Clock::now();
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mutex_);
            s->received_.push_back(Received{now, m->topic, QByteArray(static_cast<const char*>(m->payload), m->payloadlen)});
        });
        if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) {
            mosquitto_loop_start(mosq_);
        }
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    bool WaitSubscribed(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!subscribed_ && clock.elapsed() < ms) {
            QThread::msleep(10);
        }
        return subscribed_;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_.size();
    }
    Received At(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_.at(i);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }
    // Until nothing came for quietMs (the bridge's first publishing of everything is over).
    void WaitQuiet(int quietMs, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        std::size_t seen = Count();
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < quietMs && clock.elapsed() < ms) {
            QThread::msleep(20);
            if (Count() != seen) {
                seen = Count();
                quiet.restart();
            }
        }
    }

private:
    std::string pattern_;
    mosquitto* mosq_ = nullptr;
    std::atomic<bool> subscribed_{false};
    std::mutex mutex_;
    std::vector<Received> received_;
};

// Waits until GET /api/venue says the bridge is connected.
bool BridgeConnected(quint16 port, int ms)
{
    Client c(port);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        std::string answer;
        if (c.Send("GET", "/api/venue", "", &answer) == 200 && answer.find(R"("state":"connected")") != std::string::npos) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// /proc/PID/status's field in kB, as MB.
double StatusMb(qint64 pid, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// User and system time of a process, in seconds.
double CpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray stat = f.readAll();
    // The fields after the command's name (which may hold spaces), from field 3 on.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Korvel simulators, each serving one unit on tcp://127.0.0.1:port.
class TcpSims {
public:
    TcpSims(const QString& program, int count)
    {
        for (const quint16 port : FreePorts(count)) {
            auto p = std::make_unique<QProcess>();
            p->setStandardInputFile(QProcess::nullDevice());
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
            p->start(program, {QStringLiteral("--ignore-eof"), QStringLiteral("--units"), QStringLiteral("1"), QStringLiteral("--tcp"),
                               QString::number(port), QStringLiteral("--reply-gap"), QString::number(kGapMs)});
            processes_.push_back(std::move(p));
            ports_.push_back(port);
        }
    }
    ~TcpSims()
    {
        for (auto& p : processes_) {
            p->terminate();
        }
        for (auto& p : processes_) {
            p->waitForFinished(5000);
        }
    }
    bool WaitListening() const
    {
        return std::all_of(ports_.begin(), ports_.end(), [](quint16 port) { return servebench::WaitListening(port, 20000); });
    }
    quint16 Port(int i) const { return ports_.at(std::size_t(i)); }
    std::size_t Count() const { return ports_.size(); }

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::vector<quint16> ports_;
};

}  // namespace

int MqttReplyRow(const QString& seqctl, int count)
{
    seqtest::PtyPair pty;
    Broker broker;
    if (!pty.IsValid() || broker.Port() == 0) {
        std::fprintf(stderr, "mqtt: no pseudo-terminal or no broker\n");
        return 1;
    }
    // The unit: answers at once, so the time measured is all the server's and the broker's.
    sim::BusOptions options;
    options.addresses = {1};
    sim::BusModel unit(options);
    bool switching = false;  // the bench's own outlet request: its acknowledgement stays off the line
    bool armed = false;      // the next status reply carries a change
    Clock::time_point written;
    QObject::connect(&unit, &sim::UnitModel::Reply, [&](const QByteArray& reply) {
        if (switching) {
            return;
        }
        ssize_t off = 0;
        while (off < reply.size()) {
            const ssize_t n = ::write(pty.ControllerFd(), reply.constData() + off, std::size_t(reply.size() - off));
            if (n > 0) {
                off += n;
            }
        }
        // A status reply: FE A 00 00, then version, state and the eight outlets; 18 bytes.
        const bool status = reply.size() == 18 && reply.at(2) == 0 && reply.at(3) == 0;
        if (armed && status) {
            written = Clock::now();
            armed = false;
        }
    });

    Subscriber subscriber(broker.Port(), (kBase + QStringLiteral("/b/1")).toStdString());
    if (!subscriber.WaitSubscribed(10000)) {
        std::fprintf(stderr, "mqtt: the subscriber did not subscribe\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString venue = QStringLiteral(R"({"format": 1, "name": "Bench", %1, "racks": [{"id": "b", "port": "%2", "protocol": "korvel", "units": [1], "poll_seconds": 0.05}]})")
                              .arg(broker.Mqtt(), pty.Path());
    Serve server(seqctl, dir, venue);
    if (server.Port() == 0) {
        std::fprintf(stderr, "mqtt: the server did not start\n");
        return 1;
    }

    std::vector<double> ms;
    int wrong = 0;  // a message that did not carry the change
    bool closed = false;
    bool waiting = false;  // for the message of the change
    std::size_t seen = 0;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer settled;  // since the unit's first message: the server settles before the first change
    QElapsedTimer published;  // since the last change's message
    while (clock.elapsed() < 180000 && ms.size() < std::size_t(count)) {
        pollfd p{pty.ControllerFd(), POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN) != 0) {
            char bytes[256];
            const ssize_t n = ::read(pty.ControllerFd(), bytes, sizeof bytes);
            if (n > 0) {
                unit.Receive(QByteArray(bytes, int(n)));
            }
        }
        if (!settled.isValid()) {
            if (subscriber.Count() > 0) {
                settled.start();
            }
            continue;
        }
        if (settled.elapsed() < 1000) {
            continue;
        }
        if (waiting) {
            if (armed || subscriber.Count() <= seen) {
                continue;
            }
            const Subscriber::Received m = subscriber.At(seen);
            ms.push_back(Ms(m.at - written));
            const QJsonArray outlets = QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("outlets")).toArray();
            wrong += outlets.at(0).toInt() == (closed ? 1 : 0) ? 0 : 1;
            waiting = false;
            published.start();
            continue;
        }
        // A change as a hand or a button makes it: after a quiet spell, not
        // inside the bridge's flush spacing (a change within it waits for the spell's end).
        if (published.isValid() && published.elapsed() < serve::MqttBridge::kFlushMs + 50) {
            continue;
        }
        // Outlet 1 the other way, as a hand on the unit would; the next status reply carries it.
        closed = !closed;
        const char request[] = {'\xFE', '\x01', '\x01', closed ? '\x01' : '\x02', '\x01', '\xFF'};
        switching = true;
        unit.Receive(QByteArray(request, sizeof request));
        switching = false;
        armed = true;
        waiting = true;
        seen = subscriber.Count();
    }
    const Stats s = Of(ms);
    std::printf("mqtt_count=%zu mqtt_wrong=%d mqtt_median_ms=%.3f mqtt_p95_ms=%.3f mqtt_p99_ms=%.3f mqtt_max_ms=%.3f flush_ms=%d\n",
                ms.size(), wrong, s.median, s.p95, s.p99, s.max, serve::MqttBridge::kFlushMs);
    return ms.size() >= std::size_t(count) * 9 / 10 && wrong == 0 ? 0 : 1;
}

int MqttRacksRow(const QString& seqctl, const QString& sim, const QList<int>& counts, int perServer, bool withoutToo, int seconds)
{
    const int most = *std::max_element(counts.begin(), counts.end());
    TcpSims sims(sim, most);
    if (!sims.WaitListening()) {
        std::fprintf(stderr, "racks: a simulator did not start\n");
        return 1;
    }
    Broker broker;
    if (broker.Port() == 0) {
        std::fprintf(stderr, "racks: no broker\n");
        return 1;
    }
    std::vector<bool> closed(sims.Count(), false);  // outlet 1 of every simulator, as switched so far
    int status = 0;
    for (const int n : counts) {
        for (const bool bridged : withoutToo ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
            std::unique_ptr<Subscriber> subscriber;
            if (bridged) {
                subscriber = std::make_unique<Subscriber>(broker.Port(), (kBase + QStringLiteral("/#")).toStdString());
                subscriber->WaitSubscribed(10000);
            }
            // A server a hall, each with perServer racks at most and a base of its own.
            std::vector<std::unique_ptr<QTemporaryDir>> dirs;
            std::vector<std::unique_ptr<Serve>> servers;
            std::vector<int> serverOf;  // rack -> its server
            for (int first = 0; first < n; first += perServer) {
                const int hall = int(servers.size()) + 1;
                QStringList racks;
                for (int i = first; i < std::min(n, first + perServer); ++i) {
                    racks << QStringLiteral(R"({"id": "r%1", "port": "tcp://127.0.0.1:%2", "protocol": "korvel", "units": [1], "poll_seconds": 5})")
                                 .arg(i + 1)
                                 .arg(sims.Port(i));
                    serverOf.push_back(hall - 1);
                }
                const QString mqtt = bridged ? broker.Mqtt(QStringLiteral("%1/hall-%2").arg(kBase).arg(hall)) + QStringLiteral(", ") : QString();
                dirs.push_back(std::make_unique<QTemporaryDir>());
                servers.push_back(std::make_unique<Serve>(seqctl, *dirs.back(),
                                                          QStringLiteral(R"({"format": 1, "name": "Hall %1", %2"racks": [%3]})")
                                                              .arg(hall)
                                                              .arg(mqtt, racks.join(QStringLiteral(", ")))));
                Serve& server = *servers.back();
                if (server.Port() == 0 || !server.Open() || (bridged && !BridgeConnected(server.Port(), 20000))) {
                    std::fprintf(stderr, "racks: hall %d's server did not start\n", hall);
                    return 1;
                }
            }
            if (subscriber) {
                subscriber->WaitQuiet(1000, 30000);
            }
            std::vector<std::unique_ptr<Client>> clients;
            for (int i = 0; i < n; ++i) {
                clients.push_back(std::make_unique<Client>(servers[std::size_t(serverOf[std::size_t(i)])]->Port()));
            }
            // One round: every rack's outlet 1 the other way, all asked at once.
            int changes = 0, failed = 0;
            double longestRoundMs = 0;
            const auto round = [&] {
                const Clock::time_point t0 = Clock::now();
                std::vector<bool> asked(std::size_t(n), false);
                for (int i = 0; i < n; ++i) {
                    const std::string body = std::string(R"({"args": ["outlet", "1", ")") + (closed[std::size_t(i)] ? "open" : "close") + R"(", "1"]})";
                    asked[std::size_t(i)] = clients[std::size_t(i)]->Begin("POST", "/api/racks/r" + std::to_string(i + 1) + "/run", body);
                }
                for (int i = 0; i < n; ++i) {
                    if (asked[std::size_t(i)] && clients[std::size_t(i)]->Finish() == 200) {
                        closed[std::size_t(i)] = !closed[std::size_t(i)];
                        ++changes;
                    } else {
                        ++failed;
                    }
                }
                longestRoundMs = std::max(longestRoundMs, Ms(Clock::now() - t0));
            };
            const auto rounds = [&](int count, Clock::time_point& next) {
                for (int r = 0; r < count; ++r) {
                    std::this_thread::sleep_until(next);
                    next += std::chrono::seconds(1);
                    round();
                }
            };
            const auto serversCpu = [&] {
                double sum = 0;
                for (const auto& server : servers) {
                    sum += CpuSeconds(server->Pid());
                }
                return sum;
            };
            Clock::time_point next = Clock::now();
            rounds(2, next);  // the connections made, the first commands through
            std::this_thread::sleep_until(next);
            changes = failed = 0;
            longestRoundMs = 0;
            if (subscriber) {
                subscriber->Clear();
            }
            const double cpu0 = serversCpu();
            const double brokerCpu0 = CpuSeconds(broker.Pid());
            const Clock::time_point t0 = Clock::now();
            rounds(seconds, next);
            std::this_thread::sleep_until(next);  // the last round's changes published
            const double window = Ms(Clock::now() - t0) / 1000.0;
            const double cpu = serversCpu() - cpu0;
            const double brokerCpu = CpuSeconds(broker.Pid()) - brokerCpu0;
            const double messages = subscriber ? double(subscriber->Count()) : 0.0;
            double rss = 0, largest = 0, peak = 0;
            for (const auto& server : servers) {
                rss += StatusMb(server->Pid(), "VmRSS:");
                largest = std::max(largest, StatusMb(server->Pid(), "VmRSS:"));
                peak = std::max(peak, StatusMb(server->Pid(), "VmHWM:"));
            }
            std::printf("racks=%d servers=%zu bridge=%d seconds=%.1f changes_per_s=%.1f messages_per_s=%.1f ratio=%.3f failed=%d "
                        "round_max_ms=%.0f rss_mb=%.1f server_rss_mb=%.1f server_hwm_mb=%.1f cpu_pct=%.1f broker_cpu_pct=%.1f\n",
                        n, servers.size(), bridged ? 1 : 0, window, changes / window, messages / window,
                        changes > 0 ? messages / changes : 0.0, failed, longestRoundMs, rss, largest, peak, 100.0 * cpu / window,
                        100.0 * brokerCpu / window);
            std::fflush(stdout);
            status |= failed == 0 ? 0 : 1;
        }
    }
    return status;
}

}  // namespace servebench
