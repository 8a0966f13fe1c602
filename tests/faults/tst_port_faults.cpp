// Faults at the port, with a window open: the device vanishing in the middle
// of a reply or while the window writes, a port that is no serial device, a
// port another program holds, a long burst of noise, and a reply cut in two
// by a silence; a device that comes back by itself, a network port. After
// each the window must still answer a click, its status
// bar must tell what happened, and its event loop must sit idle.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

#include "FaultKit.h"
#include "MessageBox.h"
#include "PortError.h"

using faults::PtyPair;
using faults::Program;

namespace {

// Everything the window shows in its fields, to tell whether a reply
// changed anything.
QStringList Fields(QWidget* window)
{
    QStringList shown;
    for (QLineEdit* e : window->findChildren<QLineEdit*>())
        shown << e->objectName() + QLatin1Char('=') + e->text();
    for (QComboBox* c : window->findChildren<QComboBox*>())
        shown << c->objectName() + QLatin1Char('#') + QString::number(c->currentIndex());
    return shown;
}

// Noise for both protocols: no byte ends a korvel reply (0xFF) or starts a
// sequencer reply (0xA0), so no chunk of it, wherever it is cut, is a reply.
QByteArray Noise(int size)
{
    QRandomGenerator random(20240611);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        auto v = static_cast<quint8>(random.bounded(256));
        if (v == 0xFF || v == 0xA0)
            v = 0x5A;
        b = char(v);
    }
    return bytes;
}

}  // namespace

class PortFaults : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QStringList messages_;
    std::unique_ptr<Program> program_;
    QList<QByteArray> chunks_;

    // One row for each window, in a column "program".
    static void EachProgram()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("korvel") << "korvel";
        QTest::newRow("power") << "power";
    }

    QByteArray Missing() const { return QFile::encodeName(dir_.filePath(QStringLiteral("no-such-device"))); }

    // Starts the program with COM1 as it is bound now, and records the
    // chunks its link delivers.
    bool Open(const QString& which)
    {
        program_ = faults::Start(which);
        connect(&program_->Link(), &device::Line::ReceiveData, program_->Window(),
                [this](const QByteArray& chunk) { chunks_ << chunk; });
        return program_->Show();
    }

    qsizetype ChunkBytes() const
    {
        qsizetype n = 0;
        for (const QByteArray& c : chunks_)
            n += c.size();
        return n;
    }

    // The event loop does not spin once the fault is over.
    void ExpectIdle()
    {
        const double share = faults::IdleCpuShare(1000);
        QVERIFY2(share < 0.3, qPrintable(QStringLiteral("%1% of a core while idle").arg(share * 100, 0, 'f', 1)));
    }

    // With the port closed by the fault, a click still echoes its frame.
    void ExpectEchoWithoutPort()
    {
        QVERIFY(!program_->Link().IsOpen());
        program_->Click();
        QCOMPARE(program_->Status(), program_->SendEcho());
    }

    // A device comes (back) on COM1: choosing "串口1" opens it without a
    // word of failure, and a click sends its frame there and nothing else.
    void ExpectRecoveryOnCom1()
    {
        PtyPair fresh;
        QVERIFY(fresh.IsValid());
        fresh.BindTo(1);
        messages_.clear();
        const QString before = program_->Status();
        program_->ChoosePort(1);
        QCOMPARE(messages_, QStringList());
        QVERIFY(program_->Link().IsOpen());
        QCOMPARE(program_->Status(), program_->OpenedText(1, before));
        program_->Click();
        QCOMPARE(program_->Status(), program_->SendEcho());
        QCOMPARE(fresh.Receive(program_->SendFrame().size()), program_->SendFrame());
        QCOMPARE(fresh.Receive(1, 300), QByteArray());
    }

    // The open failure as each program tells it.
    void ExpectOpenFailure(const char* portError)
    {
        QVERIFY(!program_->Link().IsOpen());
        if (program_->FailureInBox()) {
            QCOMPARE(messages_, QStringList{QString::fromUtf8(portError)});
            QCOMPARE(program_->Status(), QString());
        } else {
            QCOMPARE(messages_, QStringList());
            QCOMPARE(program_->Status(), program_->FailedText(1));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
    }

    void init()
    {
        // No test may reach a real serial device of this machine.
        for (int n = 1; n <= 8; ++n)
            qputenv("SEQ_COM" + QByteArray::number(n), Missing());
        messages_.clear();
        chunks_.clear();
        seqwidgets::SetMessageSink([this](const QString& text) { messages_ << text; });
    }

    void cleanup()
    {
        program_.reset();
        seqwidgets::SetMessageSink({});
    }

    // --- The device vanishes -------------------------------------------------

    void vanishesMidReply_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("part");  // what the device got out before it vanished
        QTest::newRow("korvel") << "korvel" << QByteArray::fromHex("FE05000001020005");
        // Cut before the reply code: no part of it decodes, however the
        // window treats bytes that came before the line went.
        QTest::newRow("power") << "power" << QByteArray::fromHex("A0A900");
    }

    void vanishesMidReply()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, part);
        auto device = std::make_unique<PtyPair>();
        QVERIFY(device->IsValid());
        device->BindTo(1);
        QVERIFY(Open(program));
        QCOMPARE(program_->Status(), program_->OpenedText(1, QString()));
        const QStringList before = Fields(program_->Window());

        QVERIFY(device->Send(part));
        QTest::qWait(30);  // well inside the silence that would end the chunk
        device->HangUp();

        QTRY_COMPARE_WITH_TIMEOUT(program_->Status(), program_->LostText(1), 20000);
        QVERIFY(!program_->Link().IsOpen());
        ExpectIdle();
        // Half a reply is no reply: whatever became of it, nothing shows.
        QCOMPARE(messages_, QStringList());
        QCOMPARE(Fields(program_->Window()), before);
        ExpectEchoWithoutPort();
        ExpectRecoveryOnCom1();
    }

    void vanishesWhileWriting_data() { EachProgram(); }

    void vanishesWhileWriting()
    {
        QFETCH(QString, program);
        auto device = std::make_unique<PtyPair>();
        QVERIFY(device->IsValid());
        device->BindTo(1);
        QVERIFY(Open(program));

        // Far more than the line holds, queued without the device reading:
        // the window is still writing when the device goes.
        int queued = 0;
        while (queued < 256 * 1024)
            queued += program_->SendLongFrame();
        QTRY_VERIFY_WITH_TIMEOUT(device->Unread() > 0, 10000);
        QTest::qWait(50);
        QVERIFY2(device->Unread() < queued, "the whole queue fitted into the line");
        device->HangUp();

        QTRY_COMPARE_WITH_TIMEOUT(program_->Status(), program_->LostText(1), 20000);
        QVERIFY(!program_->Link().IsOpen());
        ExpectIdle();
        QCOMPARE(messages_, QStringList());
        ExpectEchoWithoutPort();
        // The rest of the old queue is gone with its port: the new device
        // sees the next frame and nothing before it.
        ExpectRecoveryOnCom1();
    }

    // --- The device comes back ----------------------------------------------

    void comesBackBySelf_data() { EachProgram(); }

    // A replugged adapter: its node returns under the same name and the
    // window says so, without a click and without sending anything.
    void comesBackBySelf()
    {
        QFETCH(QString, program);
        const QString node = dir_.filePath(QStringLiteral("replug-") + program);
        auto device = std::make_unique<PtyPair>();
        QVERIFY(device->IsValid());
        QFile::remove(node);
        QVERIFY(QFile::link(device->Path(), node));
        qputenv("SEQ_COM1", QFile::encodeName(node));
        QVERIFY(Open(program));
        QVERIFY(program_->Link().IsOpen());

        QFile::remove(node);
        device.reset();
        QTRY_COMPARE_WITH_TIMEOUT(program_->Status(), program_->LostText(1), 20000);
        // While it waits, the lost text stays and the loop stays idle.
        ExpectIdle();
        QCOMPARE(program_->Status(), program_->LostText(1));

        device = std::make_unique<PtyPair>();
        QVERIFY(device->IsValid());
        QVERIFY(QFile::link(device->Path(), node));
        QTRY_COMPARE_WITH_TIMEOUT(program_->Status(), program_->ReconnectedText(QStringLiteral("COM1")), 20000);
        QVERIFY(program_->Link().IsOpen());
        QCOMPARE(messages_, QStringList());
        QCOMPARE(device->Receive(1, 300), QByteArray());
        program_->Click();
        QCOMPARE(device->Receive(program_->SendFrame().size()), program_->SendFrame());
    }

    // --- Network ports -----------------------------------------------------

    void networkPort_data() { EachProgram(); }

    // COM1 named tcp://: the window opens without waiting for the server,
    // tells the outcome once it is known, and a click reaches the server.
    void networkPort()
    {
        QFETCH(QString, program);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        qputenv("SEQ_COM1", name.toLocal8Bit());
        QVERIFY(Open(program));
        QTRY_VERIFY_WITH_TIMEOUT(program_->Link().IsOpen(), 10000);
        QCOMPARE(program_->Status(), program_->OpenedText(1, QString()));
        QCOMPARE(messages_, QStringList());
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
        QTcpSocket* unit = server.nextPendingConnection();
        program_->Click();
        QTRY_COMPARE_WITH_TIMEOUT(unit->bytesAvailable(), qint64(program_->SendFrame().size()), 5000);
        QCOMPARE(unit->readAll(), program_->SendFrame());

        // The server closes the connection: a lost device, then back.
        unit->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(program_->Status(), program_->LostText(1), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(program_->Status(), program_->ReconnectedText(QStringLiteral("COM1")), 10000);

        // A refused connection is a failed open, told once known.
        server.close();
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        qputenv("SEQ_COM1", refused.toLocal8Bit());
        messages_.clear();
        program_->ChoosePort(1);
        if (program_->FailureInBox()) {
            QTRY_COMPARE_WITH_TIMEOUT(messages_, QStringList{QString::fromUtf8(seqlink::PortErrorText::kCannotOpen)}, 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(program_->Status(), program_->FailedText(1), 10000);
        }
        QVERIFY(!program_->Link().IsOpen());
    }

    // --- Ports that do not open ----------------------------------------------

    void notASerialDevice_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("kind");
        for (const char* program : {"korvel", "power"}) {
            QTest::addRow("%s, regular file", program) << program << "file";
            QTest::addRow("%s, character device of another kind", program) << program << "null";
        }
    }

    void notASerialDevice()
    {
        QFETCH(QString, program);
        QFETCH(QString, kind);
        // Qt locks a port by its file name, in a directory all programs
        // share: the name carries the test directory's unique part.
        const QString path = dir_.filePath(QFileInfo(dir_.path()).fileName() + QLatin1Char('-') + program
                                           + QLatin1Char('-') + kind);
        QFile::remove(path);
        if (kind == QLatin1String("file")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a port");
        } else {
            // The null device's numbers under a private name (the port lock
            // is taken by name, so /dev/null itself would be shared with
            // anything else that tries it).
            if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("device nodes cannot be made here");
        }
        const qint64 size = QFileInfo(path).size();
        qputenv("SEQ_COM1", QFile::encodeName(path));

        QVERIFY(Open(program));
        ExpectOpenFailure(seqlink::PortErrorText::kNotACommHandle);
        ExpectIdle();
        ExpectEchoWithoutPort();
        QCOMPARE(QFileInfo(path).size(), size);  // nothing was written to it
        ExpectRecoveryOnCom1();
    }

    void heldByAnotherProgram_data() { EachProgram(); }

    void heldByAnotherProgram()
    {
        QFETCH(QString, program);
        PtyPair device;
        QVERIFY(device.IsValid());
        device.BindTo(1);

        QProcess holder;
        holder.setProgram(QStringLiteral(PORT_HOLDER));
        holder.setArguments({device.Path()});
        holder.start();
        QVERIFY(holder.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() != QProcess::Running, 20000);
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

        QVERIFY(Open(program));
        ExpectOpenFailure(seqlink::PortErrorText::kCannotOpen);
        ExpectIdle();
        ExpectEchoWithoutPort();
        QCOMPARE(device.Receive(1, 300), QByteArray());

        // The other program lets go; the port opens on request.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        QCOMPARE(holder.exitCode(), 0);
        messages_.clear();
        const QString before = program_->Status();
        program_->ChoosePort(1);
        QCOMPARE(messages_, QStringList());
        QVERIFY(program_->Link().IsOpen());
        QCOMPARE(program_->Status(), program_->OpenedText(1, before));
        program_->Click();
        QCOMPARE(device.Receive(program_->SendFrame().size()), program_->SendFrame());
    }

    // --- What arrives --------------------------------------------------------

    void longBurst_data() { EachProgram(); }

    // 10,000 bytes in one go come as chunks of at most 2048 bytes, in order,
    // and noise shows nothing.
    void longBurst()
    {
        QFETCH(QString, program);
        PtyPair device;
        QVERIFY(device.IsValid());
        device.BindTo(1);
        QVERIFY(Open(program));
        const QString status = program_->Status();
        const QStringList before = Fields(program_->Window());

        const QByteArray noise = Noise(10000);
        device.SendInBackground(noise);
        QTRY_VERIFY_WITH_TIMEOUT(ChunkBytes() >= noise.size(), 20000);
        QVERIFY(device.Join());

        QByteArray joined;
        qsizetype largest = 0;
        for (const QByteArray& c : chunks_) {
            QVERIFY(!c.isEmpty());
            QVERIFY2(c.size() <= 2048, qPrintable(QStringLiteral("a chunk of %1 bytes").arg(c.size())));
            largest = std::max(largest, c.size());
            joined += c;
        }
        QCOMPARE(largest, qsizetype(2048));
        QCOMPARE(joined, noise);

        ExpectIdle();
        QCOMPARE(messages_, QStringList());
        QCOMPARE(program_->Status(), status);
        QCOMPARE(Fields(program_->Window()), before);
        QVERIFY(program_->Link().IsOpen());
        program_->Click();
        QCOMPARE(device.Receive(program_->SendFrame().size()), program_->SendFrame());
    }

    void replyCutBySilence_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("cut");     // bytes before the silence; 0: the reply in one go
        QTest::addColumn<QString>("box"); // empty: no box

        const QByteArray status = QByteArray::fromHex("FE 05 00 00 01 02 00 05 01 01 00 01 00 00 00 00 01 FF");
        QTest::newRow("korvel, whole") << "korvel" << status << 0 << "查看设备 5 状态完成！";
        QTest::newRow("korvel, after the first byte") << "korvel" << status << 1 << "";
        QTest::newRow("korvel, in the middle") << "korvel" << status << 9 << "";
        QTest::newRow("korvel, before the end byte") << "korvel" << status << 17 << "";

        QByteArray thresholds = QByteArray::fromHex("A0A9009540");
        for (int k = 1; k <= 10; ++k)
            thresholds += QByteArray::fromHex("03E8");
        QTest::newRow("power, whole") << "power" << thresholds << 0 << "查看成功！";
        QTest::newRow("power, after the first byte") << "power" << thresholds << 1 << "";
        QTest::newRow("power, before the reply code") << "power" << thresholds << 3 << "";
    }

    // A silence of more than 100 ms inside a reply makes two chunks, and
    // neither is a reply; the same bytes in one go are.
    void replyCutBySilence()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, reply);
        QFETCH(int, cut);
        QFETCH(QString, box);
        PtyPair device;
        QVERIFY(device.IsValid());
        device.BindTo(1);
        QVERIFY(Open(program));
        const QString status = program_->Status();
        const QStringList before = Fields(program_->Window());

        QList<QByteArray> parts;
        if (cut == 0) {
            parts << reply;
        } else {
            parts << reply.left(cut) << reply.mid(cut);
        }
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QVERIFY(device.Send(parts[i]));
            // The next part goes only once this one has ended as a chunk,
            // i.e. after more than 100 ms of silence.
            QTRY_COMPARE_WITH_TIMEOUT(chunks_.size(), i + 1, 20000);
        }
        QTest::qWait(300);
        QCOMPARE(chunks_, parts);

        if (box.isEmpty()) {
            QCOMPARE(messages_, QStringList());
            QCOMPARE(Fields(program_->Window()), before);
        } else {
            QCOMPARE(messages_, QStringList{box});
            QVERIFY(Fields(program_->Window()) != before);
        }
        QCOMPARE(program_->Status(), status);
        ExpectIdle();
        program_->Click();
        QCOMPARE(device.Receive(program_->SendFrame().size()), program_->SendFrame());
    }
};

QTEST_MAIN(PortFaults)
#include "tst_port_faults.moc"
