// The line of meaning for every bus request korvel builds and every reply
// kind, and for bytes that decode as nothing.
#include <QTest>

#include "BusCodec.h"
#include "BusDescribe.h"
#include "ByteText.h"

namespace bc = korvel::BusCodec;
using korvel::BusDescribe::Direction;
using seqtest::hex;

namespace {

// For an empty vector data() may be null, so the "empty" row also asks Describe to cope with a
// null pointer and length 0.
QString Describe(const std::vector<std::uint8_t>& b, Direction d)
{
    return QString::fromStdString(korvel::BusDescribe::Describe(b.data(), b.size(), d));
}

}  // namespace

// Requests and replies are tested apart because the direction decides how bytes are read: a
// request has a fixed 01 in byte 1 and its address in byte 2, a reply has its address in byte 1.
class BusDescribeTest : public QObject {
    Q_OBJECT
private slots:
    // Every builder's frame reads back as its request.
    void requests_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("text");
        // Takes raw bytes from a builder or from hex() and stores them as hex text, which the test
        // slot parses back. Builder rows thus check the describer against real frames instead of
        // bytes typed by hand.
        auto row = [](const char* name, const korvel::Bytes& f, const char* text) {
            QTest::newRow(name) << seqtest::toHex(f) << QString::fromUtf8(text);
        };
        row("query address", bc::QueryAddress(), "query address");
        row("set address", bc::SetAddress(200), "set address: 200");
        row("device on", bc::DeviceOn(), "device on");
        row("device off", bc::DeviceOff(), "device off");
        row("close outlet", bc::CloseOutlet(12, 3), "close outlet: unit 12, outlet 3");
        row("open outlet", bc::OpenOutlet(255, 8), "open outlet: unit 255, outlet 8");
        row("query status", bc::QueryStatus(7), "query status: unit 7");
        row("query power-on", bc::QueryPowerOnTiming(2), "query power-on timing: unit 2");
        row("query power-off", bc::QueryPowerOffTiming(3), "query power-off timing: unit 3");
        // The note about 0 belongs to power-on timings; the power-off text has none.
        row("set power-on", bc::SetPowerOnTiming(2, {5, 0, 1, 1, 1, 1, 1, 1}),
            "set power-on timing: unit 2, 5 0 1 1 1 1 1 1 s (0 = not powered)");
        // 255 travels as FF, the end byte's value, and must still read as a timing.
        row("set power-off", bc::SetPowerOffTiming(2, {1, 2, 255, 30, 30, 30, 30, 30}),
            "set power-off timing: unit 2, 1 2 255 30 30 30 30 30 s");
        row("linked switch", bc::LinkedSwitch(3, 1, 2), "linked switch: unit 3, open outlet 1, close outlet 2");
        // What the builders never make.
        row("short", hex("FE 01 07 00 FF"), "not a bus request");
        // One byte longer than a status query. The length must fit the command exactly, even when
        // the start, command and end are right.
        row("long query", hex("FE 01 07 00 00 00 FF"), "not a bus request");
        // The right length, but the last byte is FE instead of FF.
        row("no end", hex("FE 01 07 00 00 FE"), "not a bus request");
        // Device power knows 0 and 1. A 5 must be refused, not taken as "on".
        row("device power 5", hex("FE 01 00 02 05 FF"), "not a bus request");
        // No builder makes command 09, so the frame is refused although its form is that of a
        // query.
        row("unknown command", hex("FE 01 07 09 00 FF"), "not a bus request");
        row("empty", {}, "not a bus request");
    }
    void requests()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, text);
        QCOMPARE(Describe(hex(frame), Direction::Request), text);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QString>("text");
        QTest::newRow("address report") << QByteArray("FE 00 00 00 05 FF") << "address report: unit 5";
        // Byte 3 is the command, and "stored" needs nothing after it but the end byte.
        QTest::newRow("address stored") << QByteArray("FE 00 00 01 FF") << "address stored";
        // Four version bytes follow the header, then state 01 (on), then eight outlets, with 闭合
        // for closed and 断开 for open.
        QTest::newRow("status report")
            << QByteArray("FE 07 00 00 01 00 00 03 01 01 00 01 00 00 00 00 01 FF")
            << QString::fromUtf8("status report: unit 7, firmware 1.0.0.3, state 开机, outlets 闭合 断开 闭合 断开 断开 断开 断开 闭合");
        // State 09 and outlet code 02 have no name. The report must still be described in full,
        // with the unknown codes shown as numbers.
        QTest::newRow("status, unknown codes")
            << QByteArray("FE 07 00 00 01 00 00 03 09 02 00 00 00 00 00 00 00 FF")
            << QString::fromUtf8("status report: unit 7, firmware 1.0.0.3, state 未知状态(9), outlets 未知状态(2) 断开 断开 断开 断开 断开 断开 断开");
        QTest::newRow("power-on report") << QByteArray("FE 02 00 03 05 00 01 01 01 01 01 01 FF")
                                         << "power-on timing report: unit 2, 5 0 1 1 1 1 1 1 s (0 = not powered)";
        QTest::newRow("power-on stored") << QByteArray("FE 02 00 04 FF") << "power-on timing stored: unit 2";
        // The bytes are hexadecimal and the text decimal: 1E is 30 and FF is 255.
        QTest::newRow("power-off report") << QByteArray("FE 02 00 05 01 02 FF 1E 1E 1E 1E 1E FF")
                                          << "power-off timing report: unit 2, 1 2 255 30 30 30 30 30 s";
        QTest::newRow("power-off stored") << QByteArray("FE 09 00 06 FF") << "power-off timing stored: unit 9";
        // Two replies in one chunk read as the first, as the window reads them.
        QTest::newRow("two in one") << QByteArray("FE 02 00 04 FF FE 09 00 06 FF") << "power-on timing stored: unit 2";
        QTest::newRow("too short") << QByteArray("FE 05 00 00 01 FF") << "no reply: decodes as nothing, ignored";
        // Code 01 means "address stored" from address 0; from unit 5 it is an outlet's answer, for
        // which there is no reply kind.
        QTest::newRow("outlet answer") << QByteArray("FE 05 00 01 03 FF") << "no reply: decodes as nothing, ignored";
        QTest::newRow("garbage") << QByteArray("00 11 22") << "no reply: decodes as nothing, ignored";
        // A request on the line is no reply.
        QTest::newRow("echoed request") << QByteArray("FE 01 00 00 00 FF") << "no reply: decodes as nothing, ignored";
    }
    void replies()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, text);
        // The chunk is read as a reply, so even a well-formed request in it must come out as no
        // reply.
        QCOMPARE(Describe(hex(chunk), Direction::Reply), text);
    }
};

// No application object is created, so these tests must stay free of anything that needs one.
QTEST_APPLESS_MAIN(BusDescribeTest)
#include "tst_busdescribe.moc"
