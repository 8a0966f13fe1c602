// Where a chunk ends when the link's own thread is kept off the processor
// just as bytes arrive: on a loaded machine a thread that the line woke may
// wait its turn for a few milliseconds, and that wait must not count as
// silence on the line (merging two replies) nor stretch a pause inside one
// (splitting it).
//
// The wait is made exact: a real-time thread spins for 12 ms on the
// processor the link's thread is bound to, starting just before a burst
// comes in. The unit speaks through a loopback TCP connection, which wakes
// the link's thread straight from the sending thread; a pseudo-terminal
// passes its bytes through a kernel worker that may itself land on the held
// processor, which would hold the bytes back rather than the thread. Needs
// Linux, two processors and the right to real-time scheduling (root, or an
// rtprio limit); skipped otherwise.
#include <QtTest>

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "SerialLink.h"

using seqlink::SerialLink;

namespace {

constexpr long kNsPerMs = 1'000'000;

timespec After(const timespec& t, long ns)
{
    timespec r = t;
    r.tv_nsec += ns;
    r.tv_sec += r.tv_nsec / 1'000'000'000L;
    r.tv_nsec %= 1'000'000'000L;
    return r;
}

double MsBetween(const timespec& from, const timespec& to)
{
    return double(to.tv_sec - from.tv_sec) * 1e3 + double(to.tv_nsec - from.tv_nsec) / 1e6;
}

timespec Now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

void SleepUntil(const timespec& t)
{
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

bool BindThread(pid_t tid, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(tid, sizeof set, &set) == 0;
}

pid_t ThreadId() { return pid_t(::syscall(SYS_gettid)); }

// The link's thread, found by its name.
pid_t LinkThreadId()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "seqlink") {
            return pid_t(task.toInt());
        }
    }
    return 0;
}

// The unit's end of a loopback connection to the link.
class UnitSocket {
public:
    UnitSocket()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~UnitSocket()
    {
        for (int fd : {unit_, listener_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    QString PortName() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    bool Accept()
    {
        unit_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        return unit_ >= 0 && ::setsockopt(unit_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
    }
    bool Send(const QByteArray& bytes) const
    {
        return ::send(unit_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

private:
    int listener_ = -1;
    int unit_ = -1;
    quint16 port_ = 0;
};

QByteArray Joined(const QSignalSpy& spy, QList<int>* sizes = nullptr)
{
    QByteArray all;
    for (const auto& args : spy) {
        const QByteArray chunk = args.at(0).toByteArray();
        all += chunk;
        if (sizes) {
            *sizes << int(chunk.size());
        }
    }
    return all;
}

}  // namespace

class TestLinkThreadHeldOff : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void chunkEdges_data();
    void chunkEdges();

private:
    int free_ = -1;  // a processor for the unit and the test
    int held_ = -1;  // the link thread's processor, held by the spinner
};

void TestLinkThreadHeldOff::initTestCase()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QCOMPARE(::sched_getaffinity(0, sizeof set, &set), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE && held_ < 0; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            (free_ < 0 ? free_ : held_) = cpu;
        }
    }
    if (held_ < 0) {
        QSKIP("needs two processors");
    }
    // Ask for real-time scheduling once, on a thread that then ends.
    int refused = 0;
    std::thread probe([&refused] {
        sched_param p{};
        p.sched_priority = 1;
        refused = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p);
    });
    probe.join();
    if (refused != 0) {
        QSKIP("real-time scheduling is not permitted here");
    }
}

void TestLinkThreadHeldOff::chunkEdges_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("holdSecond");  // held as the second burst comes, else as the first comes
    QTest::newRow("105 ms silence, held as the first burst comes: two chunks") << 105 << false;
    QTest::newRow("95 ms pause, held as the second burst comes: one chunk") << 95 << true;
    QTest::newRow("105 ms silence, held as the second burst comes: two chunks") << 105 << true;
    QTest::newRow("95 ms pause, held as the first burst comes: one chunk") << 95 << false;
}

void TestLinkThreadHeldOff::chunkEdges()
{
    QFETCH(int, gapMs);
    QFETCH(bool, holdSecond);
    UnitSocket unitSocket;
    qputenv("SEQ_COM1", unitSocket.PortName().toLatin1());
    SerialLink link;
    link.Open();
    QVERIFY(unitSocket.Accept());
    const pid_t linkThread = LinkThreadId();
    QVERIFY2(linkThread != 0, "the link's thread is named seqlink");
    QVERIFY(BindThread(linkThread, held_));
    QVERIFY(BindThread(ThreadId(), free_));

    const QByteArray first = QByteArray::fromHex("FE0500000100");
    const QByteArray second = QByteArray::fromHex("0201000100FF00");
    const QList<int> expected = gapMs > 100 ? QList<int>{int(first.size()), int(second.size())}
                                            : QList<int>{int(first.size() + second.size())};
    QSignalSpy spy(&link, &SerialLink::ReceiveData);
    // A try whose silence, as written, strayed more than 1 ms (the unit's
    // thread woke late) says nothing about this gap; it is made again. So is
    // a try that went wrong, up to three times: something else on the
    // machine (another program, the kernel's own threads) can still wake
    // the link's thread just before the spinner holds it, and bytes that
    // come while it runs cannot be dated. A link that stamps bytes when it
    // reads them fails every try.
    QList<int> sizes;
    int wrong = 0;
    for (int tries = 0; tries < 8 && wrong < 3; ++tries) {
        spy.clear();
        const timespec start = After(Now(), 50 * kNsPerMs);
        const timespec held = After(start, (holdSecond ? gapMs : 0) * kNsPerMs - 2 * kNsPerMs);
        std::atomic<bool> spinnerReady{false};
        std::thread spinner([&] {
            BindThread(ThreadId(), held_);
            sched_param p{};
            p.sched_priority = 1;
            ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p);
            spinnerReady = true;
            SleepUntil(held);
            const timespec until = After(held, 12 * kNsPerMs);
            while (MsBetween(Now(), until) > 0) {
            }
        });
        double writtenGap = 0;
        std::thread unit([&] {
            BindThread(ThreadId(), free_);
            SleepUntil(start);
            const timespec wroteFirst = Now();
            unitSocket.Send(first);
            SleepUntil(After(start, gapMs * kNsPerMs));
            const timespec wroteSecond = Now();
            unitSocket.Send(second);
            writtenGap = MsBetween(wroteFirst, wroteSecond);
        });
        unit.join();
        spinner.join();
        QVERIFY(spinnerReady);
        QTRY_COMPARE_WITH_TIMEOUT(Joined(spy).size(), first.size() + second.size(), 3000);
        QTest::qWait(250);  // a late split would show by now
        sizes.clear();
        QCOMPARE(Joined(spy, &sizes), first + second);
        if (writtenGap - gapMs > 1.0) {
            continue;
        }
        if (sizes == expected) {
            break;
        }
        ++wrong;
    }
    QCOMPARE(sizes, expected);
}

QTEST_GUILESS_MAIN(TestLinkThreadHeldOff)
#include "tst_LinkThreadHeldOff.moc"
