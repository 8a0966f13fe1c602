// A lost device opened again by the link itself: a line that vanishes and
// comes back at the same path (as a USB adapter's node does when it is
// replugged), the user choosing another port meanwhile, and a device that
// never comes back.
#include <QtTest>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <poll.h>
#include <unistd.h>

#include "PtyPair.h"
#include "SerialLink.h"

using seqlink::PortEventKind;
using seqlink::SerialLink;
using seqtest::PtyPair;

namespace {

// A device node under a fixed name that can vanish and come back: a
// symlink to the current pseudo-terminal, as udev keeps one for an adapter.
class ReplugNode {
public:
    explicit ReplugNode(const QString& path) : path_(path) {}
    ~ReplugNode() { Unplug(); }
    // A unit that already sent `waiting` before its node shows up.
    bool Plug(const QByteArray& waiting = {})
    {
        pty_ = std::make_unique<PtyPair>();
        QFile::remove(path_);
        if (!pty_->IsValid())
            return false;
        if (!waiting.isEmpty()) {
            pollfd queued{pty_->DeviceFd(), POLLIN, 0};
            if (!pty_->Send(waiting) || ::poll(&queued, 1, 5000) != 1)
                return false;
        }
        return QFile::link(pty_->Path(), path_);
    }
    void Unplug()
    {
        QFile::remove(path_);
        pty_.reset();  // the line hangs up and its node goes
    }
    PtyPair& Line() { return *pty_; }

private:
    QString path_;
    std::unique_ptr<PtyPair> pty_;
};

int Count(const char* dir)
{
    return int(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

}  // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        for (int n = 1; n <= 8; ++n)
            qunsetenv(qPrintable(QStringLiteral("SEQ_COM%1").arg(n)));
    }

    void deviceComesBack_data()
    {
        QTest::addColumn<bool>("byComName");
        QTest::newRow("COM1 through SEQ_COM1") << true;
        QTest::newRow("a port chosen by its own name") << false;
    }

    void deviceComesBack()
    {
        QFETCH(bool, byComName);
        const QString path = dir_.filePath(QStringLiteral("ttyUSB-%1").arg(byComName));
        ReplugNode node(path);
        QVERIFY(node.Plug());
        SerialLink link;
        if (byComName) {
            qputenv("SEQ_COM1", QFile::encodeName(path));
        } else {
            link.SetCommName(path);
        }
        link.Open();
        QSignalSpy lost(&link, &SerialLink::DeviceLost);
        QSignalSpy back(&link, &SerialLink::DeviceReconnected);
        QSignalSpy events(&link, &SerialLink::PortEvent);

        node.Unplug();
        QVERIFY(lost.wait(5000));
        QVERIFY(!link.IsOpen());
        QTest::qWait(2200);  // two tries fail meanwhile, without a word
        QCOMPARE(back.count(), 0);
        QCOMPARE(events.count(), 1);

        QVERIFY(node.Plug());
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 5000);
        QVERIFY(link.IsOpen());
        QCOMPARE(back.at(0).at(0).toString(), link.CommName());
        QCOMPARE(events.count(), 2);
        QCOMPARE(events.at(1).at(0).value<PortEventKind>(), PortEventKind::Reconnected);
        QCOMPARE(events.at(1).at(1).toString(), link.CommName());

        // Nothing goes to the unit unasked; the line works both ways.
        QCOMPARE(node.Line().ReceiveFor(300), QByteArray());
        QVERIFY(link.Write(QByteArray("hi")));
        QCOMPARE(node.Line().Receive(2), QByteArray("hi"));
        QSignalSpy received(&link, &SerialLink::ReceiveData);
        QVERIFY(node.Line().Send(QByteArray::fromHex("FE00000005FF")));
        QVERIFY(received.wait(5000));
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray::fromHex("FE00000005FF"));
        // Once back, the link waits for nothing more.
        QTest::qWait(1500);
        QCOMPARE(back.count(), 1);
        QCOMPARE(events.count(), 2);
    }

    // What the unit sent while the link could not reach it is no reply:
    // it is told after the reconnection, as bytes that were waiting.
    void bytesWaitingWhenItComesBack()
    {
        const QString path = dir_.filePath(QStringLiteral("ttyUSB-waiting"));
        ReplugNode node(path);
        QVERIFY(node.Plug());
        SerialLink link;
        link.SetCommName(path);
        link.Open();
        QStringList told;
        connect(&link, &SerialLink::DeviceReconnected, this, [&told] { told << QStringLiteral("reconnected"); });
        connect(&link, &SerialLink::StaleInput, this,
                [&told](const QByteArray& bytes) { told << QStringLiteral("stale ") + bytes.toHex(); });
        connect(&link, &SerialLink::BytesArrived, this,
                [&told](const QByteArray& bytes) { told << QStringLiteral("arrived ") + bytes.toHex(); });
        QSignalSpy lost(&link, &SerialLink::DeviceLost);

        node.Unplug();
        QVERIFY(lost.wait(5000));
        QVERIFY(node.Plug(QByteArray::fromHex("FE0C00FF")));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 5000);
        QVERIFY(node.Line().Send(QByteArray::fromHex("FE05FF")));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 3, 5000);
        QCOMPARE(told, (QStringList{"reconnected", "stale fe0c00ff", "arrived fe05ff"}));
    }

    void anotherPortChosenWhileWaiting_data()
    {
        QTest::addColumn<bool>("closeOnly");
        QTest::newRow("another port chosen") << false;
        QTest::newRow("the port closed") << true;
    }

    void anotherPortChosenWhileWaiting()
    {
        QFETCH(bool, closeOnly);
        const QString path = dir_.filePath(QStringLiteral("ttyACM-%1").arg(closeOnly));
        ReplugNode node(path);
        QVERIFY(node.Plug());
        qputenv("SEQ_COM1", QFile::encodeName(path));
        PtyPair other;
        QVERIFY(other.IsValid());
        other.BindTo(2);
        SerialLink link;
        link.Open();
        QSignalSpy lost(&link, &SerialLink::DeviceLost);
        QSignalSpy back(&link, &SerialLink::DeviceReconnected);

        node.Unplug();
        QVERIFY(lost.wait(5000));
        if (closeOnly) {
            link.Close();
        } else {
            link.SwitchPort(2);
            QVERIFY(link.IsOpen());
        }
        // The old device returns: the wait for it ended with the choice.
        QVERIFY(node.Plug());
        QTest::qWait(2500);
        QCOMPARE(back.count(), 0);
        QCOMPARE(link.IsOpen(), !closeOnly);
        QCOMPARE(link.CommName(), closeOnly ? QStringLiteral("COM1") : QStringLiteral("COM2"));
        QCOMPARE(node.Line().ReceiveFor(200), QByteArray());
        if (!closeOnly) {
            QVERIFY(link.Write(QByteArray("2")));
            QCOMPARE(other.Receive(1), QByteArray("2"));
        }
    }

    void neverComesBack()
    {
        // Tries that keep failing leave nothing behind: no descriptor, no
        // thread, no object, no event.
        const QString path = dir_.filePath(QStringLiteral("ttyGone"));
        ReplugNode node(path);
        QVERIFY(node.Plug());
        qputenv("SEQ_COM1", QFile::encodeName(path));
        SerialLink link;
        link.Open();
        QSignalSpy events(&link, &SerialLink::PortEvent);
        node.Unplug();
        QTRY_COMPARE_WITH_TIMEOUT(int(events.count()), 1, 5000);
        QTest::qWait(1500);
        const int fds = Count("/proc/self/fd");
        const int threads = Count("/proc/self/task");
        const int children = int(link.findChildren<QObject*>().size());
        QTest::qWait(5000);  // five more tries
        QCOMPARE(Count("/proc/self/fd"), fds);
        QCOMPARE(Count("/proc/self/task"), threads);
        QCOMPARE(int(link.findChildren<QObject*>().size()), children);
        QCOMPARE(int(events.count()), 1);
        QVERIFY(!link.IsOpen());
    }
};

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_Reconnect.moc"
