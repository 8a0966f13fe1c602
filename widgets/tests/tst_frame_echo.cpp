// The status-bar echo of a sent frame: its two forms, and the order of
// echo and write against a real link on a pseudo-terminal.
#include <QtTest>

#include "FrameEcho.h"
#include "PtyPair.h"
#include "Line.h"

using SerialLink = device::Line;  // the windows write through a line
using seqtest::PtyPair;
using seqwidgets::EchoStyle;
using seqwidgets::HexEcho;
using seqwidgets::Transmit;

// Runs HexEcho and Transmit over table rows, Transmit through a device::Line bound to a
// pseudo-terminal. Transmit gives its texts to a callback, which also notes how many FrameWritten
// signals the link has sent by then, so the order of clearing, writing and echoing becomes numbers
// a row can state. A closed port goes through the same steps, except that no bytes may arrive at
// the other end.
class FrameEchoTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, so no row starts with the binding of the one before
    // it.
    void init() { qunsetenv("SEQ_COM1"); }
    void transmitEcho_data();
    void transmitEcho();
    void hexEcho_data();
    void hexEcho();
};

void FrameEchoTest::transmitEcho_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("echoes");
    QTest::addColumn<QList<int>>("writtenAtEcho");  // frames handed to the link at each echo

    const QByteArray query = QByteArray::fromHex("FE01000000FF");
    const QByteArray systemOn = QByteArray::fromHex("A001A99001B1");
    QTest::newRow("korvel: write, then echo with a leading space")
        << int(EchoStyle::Korvel) << true << query << QStringList{" FE 01 00 00 00 FF "} << QList<int>{1};
    // The empty text comes while the count is 0 and the hex text once it is 1, which puts the
    // write between them.
    QTest::newRow("power: clear, write, then echo")
        << int(EchoStyle::Power) << true << systemOn << QStringList{"", "A0 01 A9 90 01 B1 "}
        << QList<int>{0, 1};
    // A closed port still reports the frame through FrameWritten, with its flag false, so the
    // count here is 1 as well.
    QTest::newRow("korvel on a closed port still echoes")
        << int(EchoStyle::Korvel) << false << query << QStringList{" FE 01 00 00 00 FF "} << QList<int>{1};
    QTest::newRow("power on a closed port still echoes")
        << int(EchoStyle::Power) << false << systemOn << QStringList{"", "A0 01 A9 90 01 B1 "}
        << QList<int>{0, 1};
}

void FrameEchoTest::transmitEcho()
{
    QFETCH(int, style);
    QFETCH(bool, open);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, echoes);
    QFETCH(QList<int>, writtenAtEcho);

    PtyPair pty;
    QVERIFY(pty.IsValid());
    pty.BindTo(1);
    SerialLink link;
    if (open) {
        link.Open();
    }
    QSignalSpy written(&link, &SerialLink::FrameWritten);

    QStringList shown;
    QList<int> handed;
    // The count is read during Transmit; read after it returned, it would be 1 for both echoes.
    Transmit(link, frame, EchoStyle(style), [&](const QString& text) {
        shown << text;
        handed << int(written.count());
    });
    QCOMPARE(shown, echoes);
    QCOMPARE(handed, writtenAtEcho);
    QCOMPARE(written.count(), 1);
    QCOMPARE(written.at(0).at(0).toByteArray(), frame);
    QCOMPARE(written.at(0).at(1).toBool(), open);
    if (open) {
        QCOMPARE(pty.Receive(frame.size()), frame);
    } else {
        // Silence can only be shown by waiting, so the closed rows listen for a fixed time.
        QVERIFY(pty.ReceiveFor(300).isEmpty());
    }
}

void FrameEchoTest::hexEcho_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("leadingSpace");
    QTest::addColumn<QString>("echo");

    // Six bytes of two digits and a space make 18 characters, and the leading space makes 19.
    QTest::newRow("korvel six bytes: 19 characters")
        << QByteArray::fromHex("FE01000000FF") << true << " FE 01 00 00 00 FF ";
    QTest::newRow("power system on") << QByteArray::fromHex("A001A99001B1") << false << "A0 01 A9 90 01 B1 ";
    QTest::newRow("digits are uppercase, zero padded")
        << QByteArray::fromHex("000A0FA0ABFF") << false << "00 0A 0F A0 AB FF ";
    QTest::newRow("korvel empty frame") << QByteArray() << true << " ";
    QTest::newRow("power empty frame") << QByteArray() << false << "";
}

void FrameEchoTest::hexEcho()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, leadingSpace);
    QFETCH(QString, echo);
    QCOMPARE(HexEcho(frame, leadingSpace), echo);
}

QTEST_GUILESS_MAIN(FrameEchoTest)
#include "tst_frame_echo.moc"
