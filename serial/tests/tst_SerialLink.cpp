// The serial link against real pseudo-terminals: line settings, writes,
// chunked reception, open failures, port switching and a device that goes
// away while open.
#include <QtTest>

#include <QTemporaryDir>

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "HangUpWatch.h"
#include "PtyPair.h"
#include "SerialLink.h"

using seqlink::FailureKind;
using seqlink::PortError;
using seqlink::SerialLink;
using seqtest::PtyPair;
namespace PortErrorText = seqlink::PortErrorText;

namespace {

QByteArray AllByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.append(char(i));
    }
    return bytes;
}

QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(i * 7 + i / 256);
    }
    return bytes;
}

// Opens the link and returns the error text, or an empty string when it opened.
QString OpenError(SerialLink& link)
{
    try {
        link.Open();
    } catch (const PortError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Why the link failed to open; None when it opened.
seqlink::FailureKind OpenFailureKind(SerialLink& link)
{
    try {
        link.Open();
    } catch (const PortError& e) {
        return e.failure().kind;
    }
    return seqlink::FailureKind::None;
}

QString SwitchError(SerialLink& link, int n)
{
    try {
        link.SwitchPort(n);
    } catch (const PortError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Concatenation of every ReceiveData chunk the spy caught, and their sizes.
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

class TestSerialLink : public QObject {
    Q_OBJECT
private slots:
    void init();

    void deviceForName_data();
    void deviceForName();
    void lineSettings();
    void writeArrivesIntact();
    void writeRefused_data();
    void writeRefused();

    void chunkGaps_data();
    void chunkGaps();
    void chunkGapsWhileOwnerBusy_data();
    void chunkGapsWhileOwnerBusy();
    void longBurstSplitsAt2048();
    void waitingBytesAreStale_data();
    void waitingBytesAreStale();
    void chunksReachABusyReceiver();

    void openFailures_data();
    void openFailures();
    void openTwice();
    void switchToMissingPort();
    void switchToSamePortReopens();
    void switchDropsBytesOfOldPort();

    void lostDevice_data();
    void lostDevice();
    void hangUpWatch_data();
    void hangUpWatch();
};

void TestSerialLink::init()
{
    for (int n = 1; n <= 8; ++n) {
        qunsetenv(qPrintable(QStringLiteral("SEQ_COM%1").arg(n)));
    }
}

void TestSerialLink::deviceForName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("env");  // value of SEQ_COM1, empty for unset
    QTest::addColumn<QString>("device");

    QTest::newRow("COM1 named by the environment") << "COM1" << "/dev/ttyUSB0" << "/dev/ttyUSB0";
#ifdef Q_OS_WIN
    QTest::newRow("COM1 itself") << "COM1" << "" << "COM1";
    QTest::newRow("COM8 itself") << "COM8" << "/dev/ttyUSB0" << "COM8";
#else
    QTest::newRow("COM1 is ttyS0") << "COM1" << "" << "/dev/ttyS0";
    QTest::newRow("COM8 is ttyS7, not COM1's device") << "COM8" << "/dev/ttyUSB0" << "/dev/ttyS7";
#endif
    QTest::newRow("a listed port stays as it is") << "ttyUSB0" << "/dev/ttyUSB1" << "ttyUSB0";
    QTest::newRow("COM0 is no COM port") << "COM0" << "" << "COM0";
    QTest::newRow("COM1x is no COM port") << "COM1x" << "/dev/ttyUSB0" << "COM1x";
}

void TestSerialLink::deviceForName()
{
    QFETCH(QString, name);
    QFETCH(QString, env);
    QFETCH(QString, device);
    if (!env.isEmpty()) {
        qputenv("SEQ_COM1", env.toLocal8Bit());
    }
    QCOMPARE(SerialLink::DeviceForName(name), device);
}

void TestSerialLink::lineSettings()
{
    PtyPair pty;
    QVERIFY(pty.IsValid());
    // Leave the device side in a state the link must undo.
    termios t{};
    QCOMPARE(::tcgetattr(pty.DeviceFd(), &t), 0);
    ::cfsetispeed(&t, B1200);
    ::cfsetospeed(&t, B1200);
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    t.c_iflag |= IXON | IXOFF | INPCK;
    QCOMPARE(::tcsetattr(pty.DeviceFd(), TCSANOW, &t), 0);

    pty.BindTo(3);
    SerialLink link;
    QCOMPARE(link.CommName(), QStringLiteral("COM1"));
    link.SetCommName(QStringLiteral("COM3"));
    link.Open();
    QVERIFY(link.IsOpen());

    QCOMPARE(::tcgetattr(pty.DeviceFd(), &t), 0);
    QCOMPARE(::cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(::cfgetispeed(&t), speed_t(B9600));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QVERIFY(t.c_cflag & CREAD);
    QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY | INPCK), tcflag_t(0));
    // Bytes pass untouched: no line editing, no translation, zero bytes kept.
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
}

void TestSerialLink::writeArrivesIntact()
{
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    SerialLink link;
    link.Open();

    // Every byte value, among them XON/XOFF, CR/LF and zero, in order.
    const QByteArray frame = AllByteValues();
    QByteArray caller = frame;
    QVERIFY(link.Write(caller.constData(), caller.size()));
    caller.fill('\0');  // the link keeps its own copy
    QCOMPARE(pty.Receive(frame.size()), frame);

    // Writes queue in order, each complete before the next.
    const QByteArray big = Pattern(20000);
    QVERIFY(link.Write(big));
    QVERIFY(link.Write(frame));
    QCOMPARE(pty.Receive(big.size() + frame.size(), 15000), big + frame);
}

void TestSerialLink::writeRefused_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("count");
    QTest::newRow("never opened") << false << 6;
    QTest::newRow("closed again") << true << 6;
    QTest::newRow("count 0") << true << 0;
}

void TestSerialLink::writeRefused()
{
    QFETCH(bool, open);
    QFETCH(int, count);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    SerialLink link;
    if (open) {
        link.Open();
        if (count > 0) {
            link.Close();
            QVERIFY(!link.IsOpen());
            link.Close();  // closing a closed port does nothing
        }
    }
    const QByteArray frame = QByteArray::fromHex("FE01070000FF");
    QVERIFY(!link.Write(frame.constData(), count));
    QVERIFY(pty.ReceiveFor(300).isEmpty());
}

void TestSerialLink::chunkGaps_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::newRow("two bursts 50 ms apart make one chunk") << 50;
    QTest::newRow("two bursts 150 ms apart make two chunks") << 150;
}

void TestSerialLink::chunkGaps()
{
    QFETCH(int, gapMs);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(2);
    SerialLink link;
    link.SetCommName(QStringLiteral("COM2"));
    link.Open();
    QSignalSpy spy(&link, &SerialLink::ReceiveData);

    const QByteArray first = QByteArray::fromHex("FE0500000100");
    const QByteArray second = QByteArray::fromHex("0201000100FF00");
    // The unit writes from its own thread while this one runs the event loop.
    std::thread unit([&] {
        pty.Send(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        pty.Send(second);
    });
    const int expected = gapMs > 100 ? 2 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), expected, 5000);
    unit.join();
    // Nothing further trickles in.
    QTest::qWait(300);
    QCOMPARE(spy.count(), expected);
    QList<int> sizes;
    QCOMPARE(Joined(spy, &sizes), first + second);
    if (expected == 2) {
        QCOMPARE(sizes, (QList<int>{int(first.size()), int(second.size())}));
    }
}

void TestSerialLink::chunkGapsWhileOwnerBusy_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("afterFirst");  // the owner's thread is held once the first burst came in
    QTest::newRow("150 ms apart, owner busy from the start: two chunks") << 150 << false;
    QTest::newRow("150 ms apart, owner busy after the first: two chunks") << 150 << true;
    QTest::newRow("50 ms pause, owner busy from the start: one chunk") << 50 << false;
    QTest::newRow("50 ms pause, owner busy after the first: one chunk") << 50 << true;
}

void TestSerialLink::chunkGapsWhileOwnerBusy()
{
    // Where a chunk ends depends on when the bytes came off the line, not
    // on when the owner's thread got round to them: a window busy for
    // 300 ms (a slow repaint, a file dialog) neither merges two replies nor
    // splits one.
    QFETCH(int, gapMs);
    QFETCH(bool, afterFirst);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    SerialLink link;
    link.Open();
    QSignalSpy spy(&link, &SerialLink::ReceiveData);
    QSignalSpy arrived(&link, &SerialLink::BytesArrived);

    const QByteArray first = QByteArray::fromHex("FE0500000100");
    const QByteArray second = QByteArray::fromHex("0201000100FF00");
    std::thread unit([&] {
        pty.Send(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        pty.Send(second);
    });
    if (afterFirst) {
        QVERIFY(arrived.wait(5000));
    }
    QThread::msleep(300);  // the owner's thread does nothing else meanwhile
    unit.join();
    const int expected = gapMs > 100 ? 2 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(Joined(spy) == first + second, 5000);
    QTest::qWait(300);
    QList<int> sizes;
    QCOMPARE(Joined(spy, &sizes), first + second);
    QCOMPARE(int(spy.count()), expected);
    if (expected == 2) {
        QCOMPARE(sizes, (QList<int>{int(first.size()), int(second.size())}));
    }
}

void TestSerialLink::longBurstSplitsAt2048()
{
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    SerialLink link;
    link.Open();
    QSignalSpy spy(&link, &SerialLink::ReceiveData);

    const QByteArray burst = Pattern(3000);
    QVERIFY(pty.Send(burst));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QTest::qWait(300);
    QList<int> sizes;
    QCOMPARE(Joined(spy, &sizes), burst);
    QCOMPARE(sizes, (QList<int>{2048, 952}));
}

void TestSerialLink::waitingBytesAreStale_data()
{
    QTest::addColumn<bool>("waitForOutcome");  // Open(OpenDone) rather than the throwing Open()
    QTest::newRow("Open()") << false;
    QTest::newRow("Open(done)") << true;
}

void TestSerialLink::waitingBytesAreStale()
{
    // A unit that reports by itself (currents every second) fills the
    // port's input while nobody has it open; its old report must not pass
    // for the answer to the first request.
    QFETCH(bool, waitForOutcome);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    const QByteArray old = QByteArray::fromHex("FE0C000001000003000000000000000000FF") + Pattern(300);
    QVERIFY(pty.Send(old));
    pollfd waiting{pty.DeviceFd(), POLLIN, 0};
    QCOMPARE(::poll(&waiting, 1, 5000), 1);  // on the line before the port opens

    SerialLink link;
    QSignalSpy stale(&link, &SerialLink::StaleInput);
    QSignalSpy arrived(&link, &SerialLink::BytesArrived);
    QSignalSpy received(&link, &SerialLink::ReceiveData);
    if (waitForOutcome) {
        bool opened = false;
        link.Open([&opened](const PortError* failed) { opened = failed == nullptr; });
        QVERIFY(opened);
    } else {
        link.Open();
    }
    QTRY_COMPARE_WITH_TIMEOUT(stale.count(), 1, 5000);
    QCOMPARE(stale.at(0).at(0).toByteArray(), old);

    const QByteArray reply = QByteArray::fromHex("FE0500000100FF");
    QVERIFY(pty.Send(reply));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QTest::qWait(300);
    QCOMPARE(Joined(received), reply);
    QCOMPARE(Joined(arrived), reply);
    QCOMPARE(stale.count(), 1);
}

void TestSerialLink::chunksReachABusyReceiver()
{
    // A window shows a modal box from its receive handler; while the box is
    // up its event loop runs on, and further chunks must still come in.
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    SerialLink link;
    link.Open();

    const QByteArray full = Pattern(2048);  // ends a chunk at once, without silence
    const QByteArray next = QByteArray::fromHex("FE00000005FF");
    QList<QByteArray> chunks;
    bool nextSeenInsideFirst = false;
    connect(&link, &SerialLink::ReceiveData, this, [&](const QByteArray& chunk) {
        chunks << chunk;
        if (chunks.size() != 1) {
            return;
        }
        QVERIFY(pty.Send(next));
        QEventLoop box;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, &box, &QEventLoop::quit);
        connect(&link, &SerialLink::ReceiveData, &box, &QEventLoop::quit);
        giveUp.start(5000);
        box.exec();
        nextSeenInsideFirst = chunks.size() == 2;
    });
    QVERIFY(pty.Send(full));
    QTRY_VERIFY_WITH_TIMEOUT(chunks.size() >= 2, 10000);
    QVERIFY(nextSeenInsideFirst);
    QCOMPARE(chunks.size(), 2);
    QCOMPARE(chunks.at(0), full);
    QCOMPARE(chunks.at(1), next);
}

void TestSerialLink::openFailures_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("text");
    QTest::addColumn<FailureKind>("kind");
    QTest::newRow("missing device") << "missing" << PortErrorText::kCannotOpen << FailureKind::NoSuchDevice;
    QTest::newRow("device in use by another link") << "busy" << PortErrorText::kCannotOpen << FailureKind::Busy;
    // The same device by another name (a symlink, as /dev/serial/by-id has):
    // the lock files differ, and a privileged user passes the terminal's
    // exclusive mode, so only a lock on the device itself keeps the second
    // link from taking half the bytes.
    QTest::newRow("device in use under another name") << "busy elsewhere" << PortErrorText::kCannotOpen
                                                      << FailureKind::Busy;
    QTest::newRow("a directory") << "directory" << PortErrorText::kCannotOpen << FailureKind::Other;
    QTest::newRow("a regular file") << "file" << PortErrorText::kNotACommHandle << FailureKind::NotASerialLine;
    // A device node of another kind; a private one, since Qt locks what it opens.
    QTest::newRow("a fifo") << "fifo" << PortErrorText::kNotACommHandle << FailureKind::NotASerialLine;
    // Longer than a file name may be, once it is the name of the port's lock file.
    QTest::newRow("a name of 255 characters") << "long" << PortErrorText::kCannotOpen << FailureKind::NameTooLong;
}

void TestSerialLink::openFailures()
{
    QFETCH(QString, what);
    QFETCH(QString, text);
    QFETCH(FailureKind, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PtyPair pty;
    QVERIFY(pty.IsValid());
    SerialLink holder;  // keeps the pty busy for the "busy" row
    QString device;
    if (what == "missing") {
        device = dir.filePath("absent");
    } else if (what == "busy") {
        pty.BindTo(1);
        holder.Open();
        device = pty.Path();
    } else if (what == "busy elsewhere") {
        pty.BindTo(1);
        holder.Open();
        QVERIFY(holder.IsOpen());
        device = dir.filePath("by-id");
        QVERIFY(QFile::link(pty.Path(), device));
    } else if (what == "directory") {
        device = dir.path();
    } else if (what == "long") {
        device = QString(255, QLatin1Char('a'));
    } else if (what == "file") {
        device = dir.filePath("plain");
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a port");
    } else {
        device = dir.filePath("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(device).constData(), 0600), 0);
    }
    qputenv("SEQ_COM4", device.toLocal8Bit());

    SerialLink link;
    link.SetCommName("COM4");
    QCOMPARE(OpenError(link), text);
    QVERIFY(!link.IsOpen());
    QVERIFY(!link.Write(QByteArray("x")));
    // The same failure again: no state was left behind by the first.
    QCOMPARE(OpenFailureKind(link), kind);
    QVERIFY(!link.IsOpen());

    if (what.startsWith("busy")) {
        // The link that was refused left the holder's line as it was: still
        // exclusive, and every byte the unit sends reaches the holder.
        int exclusive = 0;
        QCOMPARE(::ioctl(pty.DeviceFd(), TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 1);
        const QByteArray reply("\xA0\xA9\x00\x93\x01\x01", 6);
        QSignalSpy chunks(&holder, &SerialLink::ReceiveData);
        QVERIFY(pty.Send(reply));
        QVERIFY(chunks.wait(5000));
        QCOMPARE(chunks.at(0).at(0).toByteArray(), reply);
    }
}

void TestSerialLink::openTwice()
{
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    SerialLink link;
    link.Open();
    QCOMPARE(OpenError(link), QString(PortErrorText::kAlreadyOpen));
    // The port that was open is untouched and still works both ways.
    QVERIFY(link.IsOpen());
    QSignalSpy spy(&link, &SerialLink::ReceiveData);
    QVERIFY(link.Write(QByteArray("\x01\x02", 2)));
    QCOMPARE(pty.Receive(2), QByteArray("\x01\x02", 2));
    QVERIFY(pty.Send("\x03"));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("\x03"));
}

void TestSerialLink::switchToMissingPort()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    qputenv("SEQ_COM5", dir.filePath("absent").toLocal8Bit());
    SerialLink link;
    link.Open();

    QCOMPARE(SwitchError(link, 5), QString(PortErrorText::kCannotOpen));
    QVERIFY(!link.IsOpen());
    QCOMPARE(link.CommName(), QStringLiteral("COM5"));
    QVERIFY(!link.Write(QByteArray("x")));
    QVERIFY(pty.ReceiveFor(200).isEmpty());

    // Back to the port that works.
    QCOMPARE(SwitchError(link, 1), QString());
    QVERIFY(link.IsOpen());
    QCOMPARE(link.CommName(), QStringLiteral("COM1"));
    QVERIFY(link.Write(QByteArray("ok")));
    QCOMPARE(pty.Receive(2), QByteArray("ok"));
}

void TestSerialLink::switchToSamePortReopens()
{
    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    SerialLink link;
    link.Open();

    // Change the line behind the link's back; only a fresh open restores it.
    termios t{};
    QCOMPARE(::tcgetattr(pty.DeviceFd(), &t), 0);
    ::cfsetospeed(&t, B1200);
    ::cfsetispeed(&t, B1200);
    QCOMPARE(::tcsetattr(pty.DeviceFd(), TCSANOW, &t), 0);

    QCOMPARE(SwitchError(link, 1), QString());
    QVERIFY(link.IsOpen());
    QCOMPARE(link.CommName(), QStringLiteral("COM1"));
    QCOMPARE(::tcgetattr(pty.DeviceFd(), &t), 0);
    QCOMPARE(::cfgetospeed(&t), speed_t(B9600));
    QVERIFY(link.Write(QByteArray("again")));
    QCOMPARE(pty.Receive(5), QByteArray("again"));
}

void TestSerialLink::switchDropsBytesOfOldPort()
{
    PtyPair oldPty;
    PtyPair newPty;
    QVERIFY(oldPty.IsValid() && newPty.IsValid());
    oldPty.BindTo(1);
    newPty.BindTo(2);
    SerialLink link;
    link.Open();
    QSignalSpy spy(&link, &SerialLink::ReceiveData);
    QSignalSpy taken(&link, &SerialLink::BytesArrived);

    // Half a reply on the old port, then a switch before it could end.
    QVERIFY(oldPty.Send(QByteArray::fromHex("FE0500")));
    QVERIFY(taken.wait(5000));
    QCOMPARE(SwitchError(link, 2), QString());
    // On a very slow run the half reply may have ended before the switch;
    // only what comes after the switch is looked at.
    const int before = int(spy.count());

    const QByteArray reply = QByteArray::fromHex("FE00000005FF");
    QVERIFY(newPty.Send(reply));
    QTRY_COMPARE_WITH_TIMEOUT(int(spy.count()), before + 1, 5000);
    QTest::qWait(300);
    QCOMPARE(int(spy.count()), before + 1);
    QCOMPARE(spy.at(before).at(0).toByteArray(), reply);
    QVERIFY(link.Write(QByteArray("new")));
    QCOMPARE(newPty.Receive(3), QByteArray("new"));
    QVERIFY(oldPty.ReceiveFor(200).isEmpty());
}

void TestSerialLink::lostDevice_data()
{
    QTest::addColumn<bool>("writePending");
    QTest::newRow("idle") << false;
    QTest::newRow("write pending") << true;
}

void TestSerialLink::lostDevice()
{
    QFETCH(bool, writePending);
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(pty->IsValid());
    pty->BindTo(1);
    SerialLink link;
    link.Open();
    QSignalSpy lost(&link, &SerialLink::DeviceLost);
    QSignalSpy events(&link, &SerialLink::PortEvent);

    if (writePending) {
        // More than the pty takes at once, so part of it waits in the link.
        QVERIFY(link.Write(Pattern(200000)));
        QTest::qWait(50);
    }
    pty->HangUp();

    QVERIFY(lost.wait(5000));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("COM1"));
    QVERIFY(!link.IsOpen());
    // The port stays quiet: no stream of errors, no second report, and the
    // tries to open it again say nothing while they fail.
    QTest::qWait(1500);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).value<seqlink::PortEventKind>(), seqlink::PortEventKind::Lost);
    QVERIFY(!link.IsOpen());
    QVERIFY(!link.Write(QByteArray("x")));

    // A new device chosen on the same name opens normally and works both ways.
    pty = std::make_unique<PtyPair>();
    QVERIFY(pty->IsValid());
    pty->BindTo(1);
    QCOMPARE(SwitchError(link, 1), QString());
    QVERIFY(link.IsOpen());
    QSignalSpy received(&link, &SerialLink::ReceiveData);
    QVERIFY(link.Write(QByteArray("back")));
    QCOMPARE(pty->Receive(4), QByteArray("back"));
    QVERIFY(pty->Send("\x7f"));
    QVERIFY(received.wait(5000));
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("\x7f"));
    QCOMPARE(lost.count(), 1);
}

void TestSerialLink::hangUpWatch_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("a hung-up line is reported") << false;
    QTest::newRow("nothing after Stop") << true;
}

void TestSerialLink::hangUpWatch()
{
    // The watch finds a line that hangs up even when the port itself
    // reports nothing (as some Qt releases do).
    QFETCH(bool, stopFirst);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    std::atomic<int> calls{0};
    seqlink::HangUpWatch watch;
    watch.Start(pty.DeviceFd(), [&calls] { ++calls; });
    QTest::qWait(100);
    QCOMPARE(calls.load(), 0);  // a healthy line is no hang-up
    if (stopFirst) {
        watch.Stop();
    }
    pty.HangUp();
    if (stopFirst) {
        QTest::qWait(300);
        QCOMPARE(calls.load(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 10000);
        QTest::qWait(200);
        QCOMPARE(calls.load(), 1);
    }
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_SerialLink.moc"
