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
//   mqtt, racks  the MQTT bridge (serve_mqtt_rows.cpp)
//
// The server is the real program in its own process (ServeBench.h).
#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>

#include <cstdio>
#include <poll.h>

#include "BusCodec.h"
#include "BusModel.h"
#include "Operation.h"
#include "OperationRun.h"
#include "Protocol.h"
#include "PtyPair.h"
#include "RequestQueue.h"
#include "SerialLink.h"
#include "ServeBench.h"
#include "ServeMqttRows.h"
#include "SimProcess.h"

namespace {

using namespace servebench;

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
        std::fprintf(stderr, "usage: seqbench_serve run|event|poll|mqtt SEQCTL KORVEL_SIM [COUNT]\n"
                             "       seqbench_serve racks SEQCTL KORVEL_SIM RACKS[,RACKS...] [RACKS_A_SERVER] [SECONDS] [without]\n");
        return 2;
    }
    const QString row = QString::fromLocal8Bit(argv[1]);
    const QString seqctl = QString::fromLocal8Bit(argv[2]);
    const QString sim = QString::fromLocal8Bit(argv[3]);
#ifdef SEQ_BENCH_MQTT
    if (row == QLatin1String("mqtt")) {
        return servebench::MqttReplyRow(seqctl, argc > 4 ? std::max(1, std::atoi(argv[4])) : 200);
    }
    if (row == QLatin1String("racks")) {
        QList<int> counts;
        for (const QString& n : QString::fromLocal8Bit(argc > 4 ? argv[4] : "32").split(QLatin1Char(','))) {
            counts << std::max(1, n.toInt());
        }
        const int perServer = argc > 5 ? std::max(1, std::atoi(argv[5])) : 50;
        const int seconds = argc > 6 ? std::max(1, std::atoi(argv[6])) : 10;
        const bool withoutToo = argc > 7 && QLatin1String(argv[7]) == QLatin1String("without");
        return servebench::MqttRacksRow(seqctl, sim, counts, perServer, withoutToo, seconds);
    }
#else
    if (row == QLatin1String("mqtt") || row == QLatin1String("racks")) {
        std::fprintf(stderr, "seqbench_serve: built without libmosquitto or the mosquitto broker\n");
        return 3;
    }
#endif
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
