// seqbench_store [DIR [PARTS]]: figures of the venue's store (store/), printed as
// key=value on one line for bench/serve.sh, never judged here:
//
//   append   Append under 1,000 rows a second for 10 s from a 10 ms timer:
//            the caller's time per call, and how late the timer ran (the
//            event loop held), against the same timer with nothing to do
//   log      Log's newest 100 over 1,000,000 rows: unfiltered, by rack, by
//            rack and kind (and how long the million took to go in)
//   month    one power rack recording every second for 30 days, its time
//            fed faster than it passes: the file's size and how long it took;
//            then a week's history at the server's default step (<= 360
//            steps) and the last hour at 10 s
//
// The files go in DIR (default a temporary folder), on the disk it is on;
// PARTS picks some, e.g. "log,month" (default all three).
#include "Database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Lets the writer catch up when more than `most` rows are waiting.
void Pace(store::Database& db, int most)
{
    while (db.Waiting() > most)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Drain(store::Database& db)
{
    Pace(db, 0);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

qint64 FolderBytes(const QString& dir)
{
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files))
        bytes += f.size();
    return bytes;
}

store::LogEntry Row(qint64 n, qint64 at)
{
    static const QString racks[] = {"amps", "lights", "stage", "foh", "mon", "desk", "video", "led"};
    static const QString kinds[] = {"switch", "switch", "switch", "alarm", "config", "link", "job"};
    store::LogEntry e;
    e.atMs = at;
    e.rack = racks[n % 8];
    e.kind = kinds[n % 7];
    e.outlet = int(n % 8) + 1;
    e.action = n % 2 ? QStringLiteral("on") : QStringLiteral("off");
    e.who = QStringLiteral("alice");
    e.origin = QStringLiteral("192.168.1.20");
    e.outcome = QStringLiteral("acknowledged");
    e.detail = QStringLiteral("功放 %1").arg(n % 8 + 1);
    return e;
}

// A 10 ms timer for `ms`, calling `work` each time; how late it ran (ms).
std::vector<double> Ticks(qint64 ms, const std::function<void()>& work)
{
    std::vector<double> lateMs;
    QElapsedTimer clock;
    clock.start();
    qint64 due = 10;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        lateMs.push_back(double(std::max<qint64>(0, clock.elapsed() - due)));
        due = clock.elapsed() + 10;
        work();
    });
    tick.start(10);
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return lateMs;
}

void Append(const QString& dir)
{
    // The anchor: the same timer with nothing to do, on the machine as it is.
    const std::vector<double> floorLate = Ticks(5000, [] {});
    QString error;
    auto db = store::Database::Open(dir, &error);
    std::vector<double> callUs;
    qint64 n = 0;
    const std::vector<double> lateMs = Ticks(10000, [&] {
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            db->Append(Row(n, QDateTime::currentMSecsSinceEpoch()), [](qint64) {});
            callUs.push_back(double(t.nsecsElapsed()) / 1000.0);
            ++n;
        }
    });
    Drain(*db);
    std::printf("append_rows=%lld append_p50_us=%.1f append_p99_us=%.1f append_max_us=%.1f loop_late_p99_ms=%.1f "
                "loop_late_max_ms=%.1f floor_late_p99_ms=%.1f floor_late_max_ms=%.1f ",
                static_cast<long long>(n), Percentile(callUs, 0.5), Percentile(callUs, 0.99),
                *std::max_element(callUs.begin(), callUs.end()), Percentile(lateMs, 0.99),
                *std::max_element(lateMs.begin(), lateMs.end()), Percentile(floorLate, 0.99),
                *std::max_element(floorLate.begin(), floorLate.end()));
}

void Log(const QString& dir)
{
    QString error;
    auto db = store::Database::Open(dir, &error);
    QElapsedTimer fill;
    fill.start();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int rows = 1000000;
    for (qint64 n = 0; n < rows; ++n) {
        db->Append(Row(n, now - (rows - n) * 20));  // a year's rows, 20 ms apart
        if (n % 2000 == 0)
            Pace(*db, 5000);
    }
    Drain(*db);
    const double fillS = double(fill.elapsed()) / 1000.0;
    auto time = [&](store::LogQuery q) {
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer t;
            t.start();
            const auto got = db->Log(q);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (got.size() != 100)
                std::fprintf(stderr, "seqbench_store: %d rows, not 100\n", int(got.size()));
        }
        return std::make_pair(Percentile(ms, 0.5), Percentile(ms, 0.99));
    };
    store::LogQuery q;
    const auto all = time(q);
    q.rack = QStringLiteral("amps");
    const auto rack = time(q);
    q.kind = QStringLiteral("alarm");
    const auto rackKind = time(q);
    std::printf("log_rows=%d log_fill_s=%.1f log_p50_ms=%.2f log_p99_ms=%.2f log_rack_p50_ms=%.2f log_rack_p99_ms=%.2f "
                "log_rack_kind_p50_ms=%.2f log_rack_kind_p99_ms=%.2f log_mb=%.1f ",
                rows, fillS, all.first, all.second, rack.first, rack.second, rackKind.first, rackKind.second,
                double(FolderBytes(dir)) / 1e6);
}

void Month(const QString& dir)
{
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    const qint64 start = (QDateTime::currentMSecsSinceEpoch() - 31 * kDay) / 60000 * 60000;
    std::atomic<qint64> fed{start};
    QString error;
    auto db = store::Database::Open(dir, &error, [&fed] { return fed.load(); });
    QElapsedTimer took;
    took.start();
    const qint64 end = start + 30 * kDay;
    int n = 0;
    for (qint64 t = start; t < end; t += 1000, ++n) {
        store::Currents mA;
        for (int c = 0; c < 8; ++c)
            mA[c] = 400 + (n + c * 37) % 300;
        mA[8] = 120;
        mA[9] = 4000 + n % 500;
        fed = t;
        db->Record(QStringLiteral("amps"), t, mA);
        if (n % 1000 == 0)
            Pace(*db, 2000);
    }
    Drain(*db);
    const double tookS = double(took.elapsed()) / 1000.0;
    const double mb = double(FolderBytes(dir)) / 1e6;
    auto time = [&](qint64 from, qint64 step, int* steps) {
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer t;
            t.start();
            const auto s = db->History({QStringLiteral("amps"), from, end, step});
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            *steps = int(s.channels[9].size());
        }
        return std::make_pair(Percentile(ms, 0.5), Percentile(ms, 0.99));
    };
    int weekSteps = 0, hourSteps = 0;
    const auto week = time(end - 7 * kDay, 7 * kDay / 360, &weekSteps);
    const auto hour = time(end - 3600000, 10000, &hourSteps);
    std::printf("month_readings=%d month_s=%.1f month_mb=%.1f week_steps=%d week_p50_ms=%.2f week_p99_ms=%.2f "
                "hour_steps=%d hour_p50_ms=%.2f hour_p99_ms=%.2f",
                n, tookS, mb, weekSteps, week.first, week.second, hourSteps, hour.first, hour.second);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QStringList parts = QString::fromLocal8Bit(argc > 2 ? argv[2] : "append,log,month").split(',');
    if (parts.contains("append"))
        Append(base + "/append");
    if (parts.contains("log"))
        Log(base + "/log");
    if (parts.contains("month"))
        Month(base + "/month");
    std::printf("\n");
    return 0;
}
