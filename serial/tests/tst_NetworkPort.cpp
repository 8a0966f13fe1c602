// Network serial ports (tcp://HOST:PORT) against a TCP server in the test
// playing the device server: names, connecting without holding up the
// caller, refusals and time-outs, the chunk rule, a server that closes the connection
// and later accepts again, and switching to a port of each kind.
#include <QtTest>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "FaultyRfc2217Server.h"
#include "PtyPair.h"
#include "SerialLink.h"

using seqlink::PortError;
using seqlink::PortEventKind;
using seqlink::SerialLink;
using seqtest::FaultyRfc2217Server;
using seqtest::PtyPair;
namespace PortErrorText = seqlink::PortErrorText;

namespace {

// The server must already be listening: serverPort() gives 0 until then, and a name ending in ":0"
// is one that names() expects to be rejected.
QString NameOf(const QTcpServer& server)
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
}

// A loopback port nobody listens on.
quint16 ClosedPort()
{
    // Port 0 lets the system pick a free port. The number is read before close(), since a closed
    // server reports port 0, and once closed a connection to it is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// The outcome an OpenDone reports, and whether it came at all.
struct Outcome {
    // Needed beside error, because an empty error means both "opened" and "not told yet". The
    // tests check told before they read the other two fields.
    bool told = false;
    QString error;  // empty when opened
    seqlink::FailureKind kind = seqlink::FailureKind::None;
    // The function returned writes through this, so the Outcome handed to Open or SwitchPort must
    // stay where it is: a copy made meanwhile would never see the result.
    seqlink::OpenDone Done()
    {
        // A null pointer stands for success. Both branches set error and kind, so an Outcome told
        // twice keeps nothing of the first result.
        return [this](const PortError* failed) {
            told = true;
            error = failed ? QString::fromUtf8(failed->what()) : QString();
            kind = failed ? failed->failure().kind : seqlink::FailureKind::None;
        };
    }
};

// A loopback listener that never accepts, its queue filled by connections
// of its own: a further attempt is dropped by the system and waits.
class SilentServer {
public:
    // Any socket call that fails returns early with ready_ still false, and the test then skips
    // instead of failing.
    SilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address has port 0, so bind takes any free one; getsockname writes the chosen port
        // back into a, which then serves both port_ and the connections below.
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // Fill the queue: attempts complete until it is full.
        for (int i = 0; i < 8; ++i) {
            // Non-blocking, because the first attempt to meet a full queue would otherwise hold
            // the constructor until the system gave up on it. An unfinished connect is therefore
            // expected here and its result is not looked at.
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(c);
        }
        // The connects above return before they are done, so the queue gets a moment to fill
        // before the server counts as ready.
        QTest::qWait(200);
        ready_ = true;
    }
    ~SilentServer()
    {
        for (int c : fillers_)
            ::close(c);
        if (listener_ >= 0)
            ::close(listener_);
    }
    bool Ready() const { return ready_; }
    quint16 Port() const { return port_; }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    bool ready_ = false;
    // Owned here and closed only in the destructor, so the connections that fill the queue last as
    // long as the listener.
    std::vector<int> fillers_;
};

}  // namespace

// Qt Test runs the slot named after a test plus "_data" first and then calls the test once for
// each row, so every row starts with its own link, servers and Outcome.
class TestNetworkPort : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row. One test points SEQ_COM2 at its own server, and the variable would
    // otherwise outlive that server and reach the tests after it.
    void init() { qunsetenv("SEQ_COM2"); }

    // Rows with network false carry an empty host and port 0 as fillers only; names() does not
    // compare them.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("address") << "tcp://10.0.0.5:4001" << true << "10.0.0.5" << 4001;
        QTest::newRow("host name, any case") << "TCP://rack-7.local:1" << true << "rack-7.local" << 1;
        // The brackets only separate the address from the port and are not part of the host. 65535
        // is the highest port, and the row for 65536 checks the other side of that edge.
        QTest::newRow("IPv6 in brackets") << "tcp://[::1]:65535" << true << "::1" << 65535;
        QTest::newRow("port 0") << "tcp://10.0.0.5:0" << false << "" << 0;
        // Cut down to 16 bits, 65536 would become 0, so the range has to be checked on the wider
        // number before it is stored as a quint16.
        QTest::newRow("port too big") << "tcp://10.0.0.5:65536" << false << "" << 0;
        QTest::newRow("no port") << "tcp://10.0.0.5" << false << "" << 0;
        QTest::newRow("no host") << "tcp://:4001" << false << "" << 0;
        QTest::newRow("a path after it") << "tcp://10.0.0.5:4001/x" << false << "" << 0;
        QTest::newRow("a serial port") << "COM1" << false << "" << 0;
        // Read as decimal, 04001 is port 4001; a parser that took the leading zero for octal would
        // give 2049.
        QTest::newRow("port with leading zeros") << "tcp://10.0.0.5:04001" << true << "10.0.0.5" << 4001;
        QTest::newRow("unclosed bracket") << "tcp://[::1:80" << false << "" << 0;
        QTest::newRow("empty brackets") << "tcp://[]:80" << false << "" << 0;
        // Without brackets nothing tells the colons of the address from the one before the port,
        // so the name is rejected rather than split at a guess.
        QTest::newRow("IPv6 without brackets") << "tcp://::1:80" << false << "" << 0;
        // Many number parsers take a leading plus sign, so a plain conversion of the text after
        // the colon would let this one through.
        QTest::newRow("a sign before the port") << "tcp://10.0.0.5:+80" << false << "" << 0;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, network);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString h;
        quint16 p = 0;
        QCOMPARE(SerialLink::IsNetworkName(name, &h, &p), network);
        if (network) {
            QCOMPARE(h, host);
            QCOMPARE(int(p), port);
        }
    }

    void opensWithoutHoldingUpTheCaller_data()
    {
        QTest::addColumn<bool>("throughComName");
        QTest::newRow("tcp:// as the port name") << false;
        QTest::newRow("SEQ_COM2 names it") << true;
    }

    void opensWithoutHoldingUpTheCaller()
    {
        QFETCH(bool, throughComName);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        SerialLink link;
        if (throughComName) {
            // Set before the link hears of COM2, so the test does not depend on whether the name
            // is looked up by SetCommName or by Open.
            qputenv("SEQ_COM2", NameOf(server).toLocal8Bit());
            link.SetCommName(QStringLiteral("COM2"));
        } else {
            link.SetCommName(NameOf(server));
        }
        QSignalSpy events(&link, &SerialLink::PortEvent);
        Outcome outcome;
        link.Open(outcome.Done());
        // Connecting happens on the link's thread: nothing is told yet.
        QVERIFY(!outcome.told);
        QVERIFY(!link.IsOpen());
        QVERIFY(!link.Write(QByteArray("early")));
        // The wait runs this thread's event loop, so whatever the link's thread posts here can be
        // delivered; a plain sleep would block it.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.told, 5000);
        QCOMPARE(outcome.error, QString());
        QVERIFY(link.IsOpen());
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.at(0).at(0).value<PortEventKind>(), PortEventKind::Opened);

        // The event loop may already have accepted the connection during the wait above.
        // waitForNewConnection waits only for a further one, so pending ones are checked first.
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
        QTcpSocket* unit = server.nextPendingConnection();
        QVERIFY(unit);
        // The early write never left.
        QVERIFY(link.Write(QByteArray::fromHex("FE01070000FF")));
        // Had the 5 bytes of "early" been kept and sent on connecting, 11 bytes would arrive here
        // instead of 6.
        QTRY_COMPARE_WITH_TIMEOUT(unit->bytesAvailable(), qint64(6), 5000);
        QCOMPARE(unit->readAll(), QByteArray::fromHex("FE01070000FF"));
    }

    void chunkRule_data()
    {
        QTest::addColumn<int>("gapMs");
        // Both gaps lie 50 ms away from the 100 ms limit that chunkRule() goes by, which leaves
        // room for a thread that wakes late.
        QTest::newRow("50 ms apart: one chunk") << 50;
        QTest::newRow("150 ms apart: two chunks") << 150;
    }

    void chunkRule()
    {
        QFETCH(int, gapMs);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        SerialLink link;
        link.SetCommName(NameOf(server));
        link.Open();  // waits for the connection
        QVERIFY(link.IsOpen());
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
        QTcpSocket* unit = server.nextPendingConnection();
        QSignalSpy spy(&link, &SerialLink::ReceiveData);
        unit->write(QByteArray::fromHex("FE0500"));
        // Without the flush the bytes would stay in the socket's buffer until the event loop ran,
        // and the pause on the line would not start here.
        unit->flush();
        QTest::qWait(gapMs);
        unit->write(QByteArray::fromHex("0001FF"));
        unit->flush();
        const int expected = gapMs > 100 ? 2 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(int(spy.count()), expected, 5000);
        // A count of 1 may be only the first of two chunks. The extra wait lets a wrong split of
        // the 50 ms row show before the count is checked again.
        QTest::qWait(300);
        QCOMPARE(int(spy.count()), expected);
    }

    void refused()
    {
        SerialLink link;
        link.SetCommName(QStringLiteral("tcp://127.0.0.1:%1").arg(ClosedPort()));
        QSignalSpy events(&link, &SerialLink::PortEvent);
        Outcome outcome;
        link.Open(outcome.Done());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.told, 5000);
        QCOMPARE(outcome.error, QString(PortErrorText::kCannotOpen));
        QCOMPARE(outcome.kind, seqlink::FailureKind::Refused);
        QVERIFY(!link.IsOpen());
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.at(0).at(0).value<PortEventKind>(), PortEventKind::OpenFailed);
        // PortEvent carries the kind, the port name and the failure, in that order. The failure
        // must agree with the one given to the callback.
        QCOMPARE(events.at(0).at(2).value<seqlink::PortFailure>().kind, seqlink::FailureKind::Refused);

        // The throwing form tells the same.
        try {
            link.Open();
            QFAIL("no PortError");
        } catch (const PortError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString(PortErrorText::kCannotOpen));
        }
        // No retrying after a failed open: nothing more is told.
        QTest::qWait(1500);
        // One OpenFailed from each of the two opens above, since the throwing form emits the event
        // as well. A retry during the wait would have added a third.
        QCOMPARE(events.count(), 2);
    }

    void malformedName()
    {
        SerialLink link;
        link.SetCommName(QStringLiteral("tcp://10.0.0.5"));
        Outcome outcome;
        link.Open(outcome.Done());
        // No event loop has run since Open, so the callback was called from within it, unlike a
        // refused connection, whose outcome comes later.
        QVERIFY(outcome.told);  // told at once: nothing to connect to
        QCOMPARE(outcome.error, QString(PortErrorText::kCannotOpen));
        QCOMPARE(outcome.kind, seqlink::FailureKind::BadName);
    }

    void connectingTakesTooLong_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("timed out after 3 s: a failed open") << false;
        QTest::newRow("closed meanwhile: never told") << true;
    }

    void connectingTakesTooLong()
    {
        // A server whose queue of connections is full: the system drops
        // further attempts, which then wait without an answer.
        QFETCH(bool, closeFirst);
        SilentServer server;
        if (!server.Ready())
            QSKIP("no listener with a full queue could be made here");
        SerialLink link;
        link.SetCommName(QStringLiteral("tcp://127.0.0.1:%1").arg(server.Port()));
        QSignalSpy events(&link, &SerialLink::PortEvent);
        Outcome outcome;
        QElapsedTimer took;
        // Started before Open, so the time checked below covers the whole attempt.
        took.start();
        link.Open(outcome.Done());
        QTest::qWait(500);
        // Half a second is well short of the 3 s time-out, so an outcome by now means the system
        // answered the attempt and there is no silence to test.
        if (outcome.told)
            QSKIP("this system answers an attempt on a full queue at once");
        if (closeFirst) {
            link.Close();
            // With the 500 ms above this makes 4 s since Open, so a time-out still running after
            // Close would have been told by now.
            QTest::qWait(3500);
            QVERIFY(!outcome.told);
            // The port was never open, so closing it emits no Closed event either.
            QCOMPARE(events.count(), 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(outcome.told, 10000);
            // Not refused at once: it waited for the time-out.
            QVERIFY2(took.elapsed() >= 2500, qPrintable(QString::number(took.elapsed())));
            QCOMPARE(outcome.error, QString(PortErrorText::kCannotOpen));
            QCOMPARE(outcome.kind, seqlink::FailureKind::TimedOut);
            QCOMPARE(events.count(), 1);
            QCOMPARE(events.at(0).at(0).value<PortEventKind>(), PortEventKind::OpenFailed);
        }
        QVERIFY(!link.IsOpen());
    }

    void serverClosesThenAcceptsAgain()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // Kept because the server forgets its port on close() and must come back on the same one
        // for the link to find it.
        const quint16 port = server.serverPort();
        SerialLink link;
        link.SetCommName(NameOf(server));
        link.Open();
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
        QTcpSocket* first = server.nextPendingConnection();
        QSignalSpy lost(&link, &SerialLink::DeviceLost);
        QSignalSpy back(&link, &SerialLink::DeviceReconnected);
        // Made after Open, so the Opened event is not counted and the two expected below are Lost
        // and Reconnected.
        QSignalSpy events(&link, &SerialLink::PortEvent);

        // The server goes away altogether, then comes back on its port.
        server.close();
        // Closing the server only stops it listening; the accepted connection stays up until it is
        // ended here. With the listener gone first, the link's tries are refused from the start.
        first->disconnectFromHost();
        QVERIFY(lost.wait(5000));
        QCOMPARE(lost.at(0).at(0).toString(), link.CommName());
        QVERIFY(!link.IsOpen());
        QTest::qWait(2500);  // refused meanwhile, quietly
        QCOMPARE(back.count(), 0);
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 10000);
        QVERIFY(link.IsOpen());
        QCOMPARE(back.at(0).at(0).toString(), link.CommName());
        QCOMPARE(events.count(), 2);
        QCOMPARE(events.at(0).at(0).value<PortEventKind>(), PortEventKind::Lost);
        QCOMPARE(events.at(1).at(0).value<PortEventKind>(), PortEventKind::Reconnected);

        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
        QTcpSocket* second = server.nextPendingConnection();
        // Nothing is sent unasked; what is asked arrives.
        QTest::qWait(200);
        QCOMPARE(second->bytesAvailable(), qint64(0));
        QVERIFY(link.Write(QByteArray("again")));
        QTRY_COMPARE_WITH_TIMEOUT(second->bytesAvailable(), qint64(5), 5000);
        QSignalSpy received(&link, &SerialLink::ReceiveData);
        second->write("ok");
        QVERIFY(received.wait(5000));
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("ok"));
    }

    // A switch from an open serial port to a port of each kind: the old one
    // is closed and the new name set before SwitchPort returns; the outcome
    // comes before it returns for a serial device, later for a network port,
    // whose switch never waits out its pauses on the caller's thread.
    void switchTellsItsOutcome_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("serial device") << "serial";
        QTest::newRow("tcp://") << "tcp";
        QTest::newRow("rfc2217://") << "rfc2217";
    }

    void switchTellsItsOutcome()
    {
        QFETCH(QString, kind);
        PtyPair from;
        PtyPair pty;
        QTcpServer tcp;
        FaultyRfc2217Server rfc(FaultyRfc2217Server::Proper);
        QVERIFY(from.IsValid() && pty.IsValid() && tcp.listen(QHostAddress::LocalHost, 0));
        const QString name = kind == "serial" ? pty.Path() : kind == "tcp" ? NameOf(tcp) : rfc.Name();
        SerialLink link;
        link.SetCommName(from.Path());
        link.Open();
        // Made after Open, so the first event recorded is the Closed of the old port.
        QSignalSpy events(&link, &SerialLink::PortEvent);

        Outcome outcome;
        QElapsedTimer held;
        held.start();
        link.SwitchPort(name, outcome.Done());
        const qint64 heldMs = held.elapsed();
        QCOMPARE(link.CommName(), name);
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.at(0).at(0).value<PortEventKind>(), PortEventKind::Closed);
        QCOMPARE(events.at(0).at(1).toString(), from.Path());
        // No event loop has run since the call, so told is true only if SwitchPort itself called
        // the callback.
        QCOMPARE(outcome.told, kind == "serial");
        if (!outcome.told) {
            QVERIFY(!link.IsOpen());
            QVERIFY(!link.Write(QByteArray("early")));
        }
        // Only reported, not compared with a limit, as the time depends on the machine.
        qInfo("%s: SwitchPort held the caller %lld ms", qPrintable(kind), heldMs);

        QTRY_VERIFY_WITH_TIMEOUT(outcome.told, 10000);
        QCOMPARE(outcome.error, QString());
        QVERIFY(link.IsOpen());
        QCOMPARE(events.last().at(0).value<PortEventKind>(), PortEventKind::Opened);
        QCOMPARE(events.last().at(1).toString(), name);

        // Frames go to the new port only.
        QVERIFY(link.Write(QByteArray("new")));
        if (kind == "serial") {
            QCOMPARE(pty.Receive(3), QByteArray("new"));
        } else if (kind == "tcp") {
            QVERIFY(tcp.hasPendingConnections() || tcp.waitForNewConnection(5000));
            QTcpSocket* unit = tcp.nextPendingConnection();
            QTRY_COMPARE_WITH_TIMEOUT(unit->bytesAvailable(), qint64(3), 5000);
            QCOMPARE(unit->readAll(), QByteArray("new"));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rfc.Received(), QByteArray("new"), 5000);
        }
        // The old pseudo-terminal is still held open by the test, so a frame sent to the old port
        // as well would turn up here.
        QCOMPARE(from.ReceiveFor(200), QByteArray());
    }

    // A network port's switch ended before its pauses are over: by Close, or
    // by a switch to another port. The first one's outcome is never told,
    // and the link goes on as the last call left it.
    void switchEndedDuringItsPauses_data()
    {
        QTest::addColumn<bool>("switchAgain");
        QTest::newRow("closed") << false;
        QTest::newRow("switched again") << true;
    }

    void switchEndedDuringItsPauses()
    {
        QFETCH(bool, switchAgain);
        QTcpServer first;
        QTcpServer second;
        QVERIFY(first.listen(QHostAddress::LocalHost, 0) && second.listen(QHostAddress::LocalHost, 0));
        SerialLink link;
        // The link has no open port when it switches, so no Closed event comes: the count below is
        // 1 for the second port's Opened, or 0 after Close.
        QSignalSpy events(&link, &SerialLink::PortEvent);
        Outcome ended;
        Outcome last;
        // The event loop does not run between this call and the next one on the link, so the first
        // switch cannot have told its outcome before it is ended.
        link.SwitchPort(NameOf(first), ended.Done());
        if (switchAgain) {
            link.SwitchPort(NameOf(second), last.Done());
            QTRY_VERIFY_WITH_TIMEOUT(last.told, 10000);
            QCOMPARE(last.error, QString());
            QVERIFY(link.IsOpen());
            QCOMPARE(link.CommName(), NameOf(second));
            QVERIFY(second.hasPendingConnections() || second.waitForNewConnection(5000));
            QTcpSocket* unit = second.nextPendingConnection();
            QVERIFY(link.Write(QByteArray("2")));
            QTRY_COMPARE_WITH_TIMEOUT(unit->bytesAvailable(), qint64(1), 5000);
        } else {
            link.Close();
        }
        QTest::qWait(500);  // well past the pauses
        QVERIFY(!ended.told);
        QCOMPARE(link.IsOpen(), switchAgain);
        QCOMPARE(events.count(), switchAgain ? 1 : 0);

        // The link still opens whatever is asked next.
        link.Close();
        // The same port whose switch was ended, so anything left over from that attempt would get
        // in the way here.
        link.SetCommName(NameOf(first));
        Outcome reopened;
        link.Open(reopened.Done());
        QTRY_VERIFY_WITH_TIMEOUT(reopened.told, 10000);
        QCOMPARE(reopened.error, QString());
        QVERIFY(link.IsOpen());
    }
};

// Runs the tests under a QCoreApplication: sockets, timers and queued signals get their event
// loop, and no display is needed.
QTEST_GUILESS_MAIN(TestNetworkPort)
#include "tst_NetworkPort.moc"
