// In-process measurements of a real window (or the bare serial link) on a
// pseudo-terminal. Each mode prints one line of key=value figures.
//
//   seqbench_inproc click korvel|power N   button click to the frame's first byte on the line
//   seqbench_inproc reply korvel|power N   last byte of a reply to the window's fields updated
//   seqbench_inproc chunks N               silences of 90, 98, 102 and 110 ms, N tries each
//   seqbench_inproc flood korvel|power N   N replies that each open a box, then a click
//   seqbench_inproc waiting S              CPU and memory while the link waits S s for a lost device
//
// Traffic view (its own section at the end of this file):
//   seqbench_inproc traffic-idle korvel|power S    CPU over S s, traffic window closed, then open
//   seqbench_inproc traffic-flood korvel|power N   N replies with the traffic window open, clicks within
//
// Times come from the steady clock; the line is read by a thread of its
// own that blocks in poll(), so the window's thread runs as it would.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTableView>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../korvel/Unit1.h"
#include "../power/Unit1.h"
#include "MessageBox.h"
#include "PtyPair.h"
#include "SerialLink.h"
#include "TrafficLog.h"
#include "TrafficMenu.h"

using seqtest::PtyPair;

namespace {

long long Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Stats {
    double median = 0, min = 0, max = 0, p95 = 0;
};

Stats Summarise(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    s.p95 = v[std::min(n - 1, size_t(double(n) * 0.95))];
    return s;
}

void Print(const char* name, const Stats& s, const char* unit)
{
    std::printf("%s_median_%s=%.3f %s_min_%s=%.3f %s_max_%s=%.3f %s_p95_%s=%.3f ", name, unit, s.median, name, unit,
                s.min, name, unit, s.max, name, unit, s.p95);
}

// A pseudo-terminal in raw mode: the program opens the device side, the
// bench plays the unit on the controller side. Tells when none could be had.
bool Usable(const PtyPair& line)
{
    if (!line.IsValid())
        std::perror("openpty");
    return line.IsValid();
}

// Waits in poll() on fd and stamps the moment bytes become readable; the
// stamp is handed to the window's thread, whose loop it ends.
class Watch {
public:
    Watch(int fd, QEventLoop* loop) : fd_(fd), loop_(loop)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Watch()
    {
        stop_ = true;
        thread_.join();
    }
    long long Stamp() const { return stamp_; }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                const long long t = Now();
                char buf[4096];
                while (::read(fd_, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
                }
                stamp_ = t;
                QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
            }
        }
    }

    int fd_;
    QEventLoop* loop_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> stamp_{0};
    std::thread thread_;
};

void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs loop until it is quit, or gives up after timeoutMs; false then.
bool RunUntilQuit(QEventLoop& loop, int timeoutMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    guard.start(timeoutMs);
    loop.exec();
    return !timedOut;
}

// Either window with what the bench drives.
struct Window {
    std::unique_ptr<QWidget> widget;
    QPushButton* button = nullptr;                     // sends one short frame
    std::function<void(const QByteArray&)> receive;    // the window's receive handler
    QByteArray reply;                                  // fills fields, then opens a box
    QByteArray boxReply;                               // opens a box at once
};

Window Open(const QString& program)
{
    Window w;
    if (program == QLatin1String("korvel")) {
        auto* form = new korvel::TForm1;
        w.widget.reset(form);
        w.button = form->findChild<QPushButton*>(QStringLiteral("Button23"));
        w.receive = [form](const QByteArray& chunk) { form->Comm1ReceiveData(chunk); };
        w.reply = QByteArray::fromHex("FE 05 00 00 01 02 00 05 01 01 00 01 00 00 00 00 01 FF");
        w.boxReply = QByteArray::fromHex("FE 00 00 01 FF");
    } else {
        auto* form = new power::TForm1;
        w.widget.reset(form);
        w.button = form->findChild<QPushButton*>(QStringLiteral("Button20"));
        w.receive = [form](const QByteArray& chunk) { form->CommTavroReceiveData(chunk); };
        w.reply = QByteArray::fromHex("A0A9009540");
        for (int k = 0; k < 10; ++k)
            w.reply += QByteArray::fromHex("03E8");
        w.boxReply = QByteArray::fromHex("A0A90093");
    }
    w.widget->show();
    if (!QTest::qWaitForWindowExposed(w.widget.get()))
        std::fprintf(stderr, "window not exposed\n");
    Pump(300);
    return w;
}

// Click to wire, and the line's own latency (a write on the device side of a
// second pseudo-terminal to readable on its controller side) as the anchor.
int Click(const QString& program, int n)
{
    PtyPair line;
    if (!Usable(line))
        return 2;
    line.BindTo(1);
    Window w = Open(program);
    seqwidgets::SetMessageSink([](const QString&) {});

    std::vector<double> clicks, anchor;
    {
        QEventLoop loop;
        Watch watch(line.ControllerFd(), &loop);
        for (int i = 0; i < n + 5; ++i) {
            const long long t0 = Now();
            QTest::mouseClick(w.button, Qt::LeftButton);
            if (!RunUntilQuit(loop, 5000)) {
                std::fprintf(stderr, "no frame on the line\n");
                return 1;
            }
            if (i >= 5)  // the first clicks warm caches and fonts
                clicks.push_back(double(watch.Stamp() - t0) / 1e3);
            Pump(3);
        }
    }
    {
        PtyPair raw;
        if (!Usable(raw))
            return 2;
        QEventLoop loop;
        Watch watch(raw.ControllerFd(), &loop);
        const char frame[] = "\xFE\x01\x00\x02\x01\xFF";
        for (int i = 0; i < n + 5; ++i) {
            const long long t0 = Now();
            if (::write(raw.DeviceFd(), frame, 6) != 6)
                return 1;
            RunUntilQuit(loop, 5000);
            if (i >= 5)
                anchor.push_back(double(watch.Stamp() - t0) / 1e3);
            Pump(3);
        }
    }
    Print("click", Summarise(clicks), "us");
    Print("line", Summarise(anchor), "us");
    std::printf("\n");
    return 0;
}

// Reply to screen: the reply's last byte leaves the unit's side, the window
// shows its values (the box is the next thing it does; here a sink stamps it).
int Reply(const QString& program, int n)
{
    PtyPair line;
    if (!Usable(line))
        return 2;
    line.BindTo(1);
    Window w = Open(program);
    QEventLoop loop;
    long long shown = 0;
    seqwidgets::SetMessageSink([&](const QString&) {
        shown = Now();
        loop.quit();
    });
    std::vector<double> replies, anchor;
    for (int i = 0; i < n + 2; ++i) {
        if (::write(line.ControllerFd(), w.reply.constData(), size_t(w.reply.size())) != w.reply.size())
            return 1;
        const long long t0 = Now();
        if (!RunUntilQuit(loop, 5000)) {
            std::fprintf(stderr, "reply not shown\n");
            return 1;
        }
        if (i >= 2)
            replies.push_back(double(shown - t0) / 1e6);
        Pump(20);
    }
    {
        PtyPair raw;
        if (!Usable(raw))
            return 2;
        QEventLoop rawLoop;
        Watch watch(raw.DeviceFd(), &rawLoop);
        for (int i = 0; i < n + 2; ++i) {
            if (::write(raw.ControllerFd(), w.reply.constData(), size_t(w.reply.size())) != w.reply.size())
                return 1;
            const long long t0 = Now();
            RunUntilQuit(rawLoop, 5000);
            if (i >= 2)
                anchor.push_back(double(watch.Stamp() - t0) / 1e6);
            Pump(5);
        }
    }
    Print("reply", Summarise(replies), "ms");
    Print("line", Summarise(anchor), "ms");
    std::printf("\n");
    return 0;
}

// Chunk accuracy through SerialLink alone: two parts with a silence between
// them, gaps taken in turn. Each attempt is tagged in its bytes; one whose
// silence, as written, strayed more than 1 ms from the nominal gap (the
// writing thread slept too long, or was held up more than 0.5 ms inside a
// write) is not a sample of that gap and is tried again.
int Chunks(int n)
{
    PtyPair line;
    if (!Usable(line))
        return 2;
    line.BindTo(1);
    seqlink::SerialLink link;
    link.Open();

    const std::array<int, 4> gaps{90, 102, 98, 110};
    struct Attempt {
        size_t gap;
        double written;
        int chunks;
    };
    std::mutex attemptsMutex;
    std::vector<Attempt> attempts;
    attempts.reserve(size_t(n) * gaps.size() * 4);
    QObject::connect(&link, &seqlink::SerialLink::ReceiveData, [&](const QByteArray& chunk) {
        // A part is [attempt high, attempt low, 0xAA or 0xBB]; a chunk
        // counts for the attempt it begins with.
        if (chunk.size() >= 2) {
            const size_t a = (size_t(quint8(chunk[0])) << 8) | quint8(chunk[1]);
            std::lock_guard<std::mutex> lock(attemptsMutex);
            if (a < attempts.size())
                ++attempts[a].chunks;
        }
    });

    QEventLoop loop;
    std::thread unit([&] {
        for (int t = 0; t < n * int(gaps.size()); ++t) {
            const size_t g = size_t(t) % gaps.size();
            for (int tries = 0; tries < 5; ++tries) {
                size_t a;
                {
                    std::lock_guard<std::mutex> lock(attemptsMutex);
                    a = attempts.size();
                    attempts.push_back({g, 0, 0});
                }
                const char partA[3] = {char(a >> 8), char(a & 0xFF), char(0xAA)};
                const char partB[3] = {char(a >> 8), char(a & 0xFF), char(0xBB)};
                timespec start{};
                ::clock_gettime(CLOCK_MONOTONIC, &start);
                if (::write(line.ControllerFd(), partA, 3) != 3)
                    break;
                timespec wroteA{};
                ::clock_gettime(CLOCK_MONOTONIC, &wroteA);
                timespec until = start;
                until.tv_nsec += long(gaps[g]) * 1'000'000L;
                until.tv_sec += until.tv_nsec / 1'000'000'000L;
                until.tv_nsec %= 1'000'000'000L;
                ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
                timespec sent{};
                ::clock_gettime(CLOCK_MONOTONIC, &sent);
                if (::write(line.ControllerFd(), partB, 3) != 3)
                    break;
                timespec wroteB{};
                ::clock_gettime(CLOCK_MONOTONIC, &wroteB);
                const auto ms = [](const timespec& from, const timespec& to) {
                    return double(to.tv_sec - from.tv_sec) * 1e3 + double(to.tv_nsec - from.tv_nsec) / 1e6;
                };
                // A writer held up inside a write (a loaded machine) leaves
                // the real silence unknown: such a try counts as strayed.
                const double heldUp = std::max(ms(start, wroteA), ms(sent, wroteB));
                const double written = heldUp > 0.5 ? gaps[g] + 2.0 : ms(start, sent);
                {
                    std::lock_guard<std::mutex> lock(attemptsMutex);
                    attempts[a].written = written;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                if (written - gaps[g] <= 1.0)
                    break;
            }
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    unit.join();
    Pump(300);

    for (size_t g = 0; g < gaps.size(); ++g) {
        int one = 0, two = 0, valid = 0, strayed = 0;
        std::vector<double> real;
        for (const Attempt& a : attempts) {
            if (a.gap != g)
                continue;
            if (a.written - gaps[g] > 1.0) {
                ++strayed;
                continue;
            }
            ++valid;
            one += a.chunks == 1;
            two += a.chunks == 2;
            real.push_back(a.written);
        }
        const Stats s = Summarise(real);
        std::printf("gap=%d tries=%d one_chunk=%d two_chunks=%d retried=%d written_gap_min_ms=%.3f "
                    "written_gap_max_ms=%.3f\n",
                    gaps[g], valid, one, two, strayed, s.min, s.max);
    }
    return 0;
}

long long CpuNs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);  // every thread of the process
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000'000LL
           + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000LL;
}

long RssKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The link after its device went for good: it tries to open the port once
// a second. CPU of the whole process per second of waiting, in slices of
// 10 s, and resident memory at the end of each slice.
int Waiting(int seconds)
{
    auto line = std::make_unique<PtyPair>();
    if (!Usable(*line))
        return 2;
    // COM1 is a name of its own that goes with the line (as an adapter's
    // node does): the pseudo-terminal's number may soon serve someone else.
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("ttyUSB-gone"));
    if (!dir.isValid() || !QFile::link(line->Path(), node))
        return 2;
    qputenv("SEQ_COM1", QFile::encodeName(node));
    seqlink::SerialLink link;
    link.Open();
    QEventLoop lostLoop;
    QObject::connect(&link, &seqlink::SerialLink::DeviceLost, &lostLoop, &QEventLoop::quit);
    QFile::remove(node);
    line.reset();  // the line hangs up and its device node goes
    if (!RunUntilQuit(lostLoop, 5000)) {
        std::fprintf(stderr, "the loss was not seen\n");
        return 1;
    }
    Pump(2000);  // settle
    std::vector<double> perSecond;
    std::vector<long> rss;
    const int slices = std::max(1, seconds / 10);
    for (int i = 0; i < slices; ++i) {
        const long long before = CpuNs();
        QElapsedTimer wall;
        wall.start();
        Pump(10000);
        perSecond.push_back(double(CpuNs() - before) / 1e6 / (double(wall.nsecsElapsed()) / 1e9));
        rss.push_back(RssKb());
    }
    std::printf("seconds=%d open=%d first_slice_ms_per_s=%.3f last_slice_ms_per_s=%.3f rss_first_kb=%ld rss_last_kb=%ld ",
                slices * 10, int(link.IsOpen()), perSecond.front(), perSecond.back(), rss.front(), rss.back());
    Print("cpu_per_s", Summarise(perSecond), "ms");
    std::printf("rss_slices_kb=");
    for (size_t i = 0; i < rss.size(); ++i)
        std::printf("%s%ld", i ? "," : "", rss[i]);
    std::printf("\n");
    return 0;
}

// A flood of replies that each open a box, handed to the receive path as
// fast as it takes them, while boxes are dismissed as fast as they come;
// then how fast a click reaches the line.
int Flood(const QString& program, int n)
{
    PtyPair line;
    if (!Usable(line))
        return 2;
    line.BindTo(1);
    Window w = Open(program);

    int fed = 0;
    int deepest = 0;
    long long opened = 0;
    std::function<void()> feed;
    feed = [&] {
        if (fed >= n)
            return;
        ++fed;
        // The next reply is queued first, so it is handled inside the box
        // this one opens, as replies are while a box waits for the user.
        QMetaObject::invokeMethod(qApp, feed, Qt::QueuedConnection);
        w.receive(w.boxReply);
    };
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        deepest = std::max(deepest, seqwidgets::OpenBoxes());
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++opened;
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(0);

    QElapsedTimer took;
    took.start();
    const long long suppressedBefore = seqwidgets::Suppressed();
    QMetaObject::invokeMethod(qApp, feed, Qt::QueuedConnection);
    while (fed < n || seqwidgets::OpenBoxes() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (took.elapsed() > 120000) {
            std::fprintf(stderr, "flood did not drain\n");
            return 1;
        }
    }
    closer.stop();
    const double seconds = double(took.nsecsElapsed()) / 1e9;

    // The line is quiet again; every click must reach it quickly.
    Pump(200);
    std::vector<double> clicks;
    {
        QEventLoop loop;
        Watch watch(line.ControllerFd(), &loop);
        for (int i = 0; i < 10; ++i) {
            const long long t0 = Now();
            QTest::mouseClick(w.button, Qt::LeftButton);
            if (!RunUntilQuit(loop, 5000)) {
                std::fprintf(stderr, "no frame after the flood\n");
                return 1;
            }
            clicks.push_back(double(watch.Stamp() - t0) / 1e6);
            Pump(5);
        }
    }
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    std::printf("replies=%d seconds=%.2f boxes_opened=%lld deepest=%d left_out=%lld maxrss_kb=%ld ", fed, seconds,
                opened, deepest, seqwidgets::Suppressed() - suppressedBefore, u.ru_maxrss);
    Print("click_after", Summarise(clicks), "ms");
    std::printf("\n");
    return 0;
}


// --- Traffic view ------------------------------------------------------------------
//
// What the record of the line costs: nothing while idle, with its window
// closed or open; and during a flood of replies with the window open (and
// following the newest row), the main window still sends a click at once.

// Voluntary context switches, summed over the threads of this process:
// each one is a sleep a thread later woke from.
long long ProcessWakeups()
{
    long long switches = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches += std::atoll(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
        }
    }
    ::closedir(d);
    return switches;
}

// CPU time of all threads of this process, in ns.
long long ProcessCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// The event loop left alone for ms: CPU (ms) and wake-ups meanwhile. The
// wake-ups are read outside the CPU window, so reading them costs nothing
// here; the one timer that ends the wait wakes the thread once.
std::pair<double, long long> IdleFor(int ms)
{
    const long long sw0 = ProcessWakeups();
    const long long cpu0 = ProcessCpuNs();
    Pump(ms);
    const long long cpu1 = ProcessCpuNs();
    const long long sw1 = ProcessWakeups();
    return {double(cpu1 - cpu0) / 1e6, sw1 - sw0};
}

seqwidgets::TrafficLog* OpenTrafficLog(const Window& w)
{
    auto* menu = w.widget->findChild<seqwidgets::TrafficMenu*>();
    return menu ? menu->OpenLog() : nullptr;
}

const device::Line* LinkOf(const QString& program, const Window& w)
{
    if (program == QLatin1String("korvel"))
        return &static_cast<korvel::TForm1*>(w.widget.get())->Comm1;
    return &static_cast<power::TForm1*>(w.widget.get())->CommTavro;
}

int TrafficIdle(const QString& program, int seconds)
{
    PtyPair line;
    if (!Usable(line))
        return 2;
    line.BindTo(1);
    // The anchor: this process's event loop with no window at all (the one
    // timer that ends the wait).
    const auto floor = IdleFor(seconds * 1000);
    Window w = Open(program);
    Pump(3000);
    const auto closed = IdleFor(seconds * 1000);
    seqwidgets::TrafficLog* log = OpenTrafficLog(w);
    if (!log || !QTest::qWaitForWindowExposed(log)) {
        std::fprintf(stderr, "no traffic window\n");
        return 1;
    }
    Pump(1000);
    const auto open = IdleFor(seconds * 1000);
    std::printf("floor_cpu_ms=%.3f floor_wakeups=%lld closed_cpu_ms=%.3f closed_wakeups=%lld open_cpu_ms=%.3f "
                "open_wakeups=%lld rows=%d\n",
                floor.first, floor.second, closed.first, closed.second, open.first, open.second,
                log->Recorder()->rowCount());
    return 0;
}

// N reply chunks handed out by the link's receive signal as fast as the
// window and the record take them (each is queued behind the last, as the
// link queues chunks), with the traffic window open; after every tenth of
// them a click, timed to its first byte on the line while the flood goes
// on. Replies that open no box, so that the main window takes clicks:
// korvel gets answers it ignores, power live currents it writes into its
// fields.
int TrafficFlood(const QString& program, int n)
{
    PtyPair line;
    if (!Usable(line))
        return 2;
    line.BindTo(1);
    Window w = Open(program);
    seqwidgets::SetMessageSink([](const QString&) {});
    seqwidgets::TrafficLog* log = OpenTrafficLog(w);
    if (!log || !QTest::qWaitForWindowExposed(log)) {
        std::fprintf(stderr, "no traffic window\n");
        return 1;
    }
    Pump(300);
    auto* link = const_cast<device::Line*>(LinkOf(program, w));
    const QByteArray reply = program == QLatin1String("korvel")
                                 ? QByteArray::fromHex("FE02000101FF")
                                 : QByteArray::fromHex("A0A9009800640190032000000000000000000000000003E8");

    int fed = 0;
    std::function<void()> feed;
    feed = [&] {
        if (fed >= n)
            return;
        ++fed;
        QMetaObject::invokeMethod(qApp, feed, Qt::QueuedConnection);
        emit link->ReceiveData(reply);
    };

    std::vector<double> clicks;
    QElapsedTimer took;
    took.start();
    {
        QEventLoop loop;
        Watch watch(line.ControllerFd(), &loop);
        QMetaObject::invokeMethod(qApp, feed, Qt::QueuedConnection);
        int nextClick = std::max(1, n / 10);
        while (fed < n) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (fed >= nextClick && fed < n) {
                nextClick += std::max(1, n / 10);
                const long long t0 = Now();
                QTest::mouseClick(w.button, Qt::LeftButton);
                if (!RunUntilQuit(loop, 5000)) {
                    std::fprintf(stderr, "no frame within the flood\n");
                    return 1;
                }
                clicks.push_back(double(watch.Stamp() - t0) / 1e6);
            }
            if (took.elapsed() > 120000) {
                std::fprintf(stderr, "flood did not drain\n");
                return 1;
            }
        }
        Pump(100);
    }
    const double seconds = double(took.nsecsElapsed()) / 1e9;
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    std::printf("replies=%d rows=%d seconds=%.2f clicks=%zu maxrss_kb=%ld ", fed, log->Recorder()->rowCount(), seconds,
                clicks.size(), u.ru_maxrss);
    Print("click_within", Summarise(clicks), "ms");
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    for (int k = 2; k <= 8; ++k)
        qputenv("SEQ_COM" + QByteArray::number(k), "/nonexistent/seqbench-port");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("chunks") && argc >= 3)
        return Chunks(std::atoi(argv[2]));
    if (mode == QLatin1String("waiting") && argc >= 3)
        return Waiting(std::atoi(argv[2]));
    if (argc >= 4) {
        const QString program = QString::fromLocal8Bit(argv[2]);
        const int n = std::atoi(argv[3]);
        if (mode == QLatin1String("click"))
            return Click(program, n);
        if (mode == QLatin1String("reply"))
            return Reply(program, n);
        if (mode == QLatin1String("flood"))
            return Flood(program, n);
        if (mode == QLatin1String("traffic-idle"))
            return TrafficIdle(program, n);
        if (mode == QLatin1String("traffic-flood"))
            return TrafficFlood(program, n);
    }
    std::fprintf(stderr, "usage: %s click|reply|flood|traffic-idle|traffic-flood korvel|power N | chunks N\n", argv[0]);
    return 2;
}
