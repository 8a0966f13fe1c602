// Bus frames built for each request, and what each receive chunk decodes to.
#include <QTest>

#include "ByteText.h"
#include "BusCodec.h"

using namespace korvel;
namespace bc = korvel::BusCodec;

using seqtest::hex;
using seqtest::list;
using seqtest::toHex;

namespace {

// One line per reply kind, so a table row can state the whole result.
QString describe(const bc::Reply& r)
{
    // A variant holds one alternative at a time, so the order of these tests doesn't affect the
    // result. A reply kind without a branch here ends up as "?", which no row expects.
    if (std::holds_alternative<std::monostate>(r))
        return QStringLiteral("nothing");
    if (auto* a = std::get_if<bc::AddressReport>(&r))
        return QStringLiteral("address %1").arg(a->address);
    if (std::holds_alternative<bc::AddressStored>(r))
        return QStringLiteral("address stored");
    if (auto* s = std::get_if<bc::StatusReport>(&r))
        return QStringLiteral("status %1 v%2 state %3 outlets %4")
            .arg(s->address).arg(QString::fromStdString(bc::VersionText(s->version)))
            .arg(s->unitState).arg(list(s->outlets));
    if (auto* t = std::get_if<bc::PowerOnTimingReport>(&r))
        return QStringLiteral("on-timing %1 %2").arg(t->address).arg(list(t->t));
    if (auto* t = std::get_if<bc::PowerOnTimingStored>(&r))
        return QStringLiteral("on-timing stored %1").arg(t->address);
    if (auto* t = std::get_if<bc::PowerOffTimingReport>(&r))
        return QStringLiteral("off-timing %1 %2").arg(t->address).arg(list(t->t));
    if (auto* t = std::get_if<bc::PowerOffTimingStored>(&r))
        return QStringLiteral("off-timing stored %1").arg(t->address);
    return QStringLiteral("?");
}

}  // namespace

// Qt Test pairs a slot with its _data twin by name and runs it once per row, so the two must be
// renamed together.
class BusCodecTest : public QObject {
    Q_OBJECT
private slots:
    void requests_data()
    {
        // The columns hold hex text rather than raw bytes, so a mismatch prints as readable
        // frames. The expected text must match toHex exactly: upper case, one space between bytes.
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("wire");
        // The first two values differ from the rest, so a swap or a reversed order would change
        // the expected bytes.
        const bc::Timing on{5, 0, 1, 1, 1, 1, 1, 1};
        const bc::Timing off{1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("query address") << toHex(bc::QueryAddress()) << QByteArray("FE 01 00 00 00 FF");
        QTest::newRow("set address 200") << toHex(bc::SetAddress(200)) << QByteArray("FE 01 00 01 C8 FF");
        QTest::newRow("device on") << toHex(bc::DeviceOn()) << QByteArray("FE 01 00 02 01 FF");
        QTest::newRow("device off") << toHex(bc::DeviceOff()) << QByteArray("FE 01 00 02 00 FF");
        // Unit 12 travels as 0C in byte 2 and the outlet in byte 4. Codes 01 and 02 mean close and
        // open here, while at address 0 the same codes set the address and switch the device.
        QTest::newRow("close outlet 3 of 12") << toHex(bc::CloseOutlet(12, 3)) << QByteArray("FE 01 0C 01 03 FF");
        QTest::newRow("open outlet 3 of 12") << toHex(bc::OpenOutlet(12, 3)) << QByteArray("FE 01 0C 02 03 FF");
        QTest::newRow("open outlet 8 of 255") << toHex(bc::OpenOutlet(255, 8)) << QByteArray("FE 01 FF 02 08 FF");
        QTest::newRow("query status 7") << toHex(bc::QueryStatus(7)) << QByteArray("FE 01 07 00 00 FF");
        QTest::newRow("query on-timing") << toHex(bc::QueryPowerOnTiming(2)) << QByteArray("FE 01 02 03 00 FF");
        QTest::newRow("set on-timing") << toHex(bc::SetPowerOnTiming(2, on))
                                       << QByteArray("FE 01 02 04 05 00 01 01 01 01 01 01 FF");
        QTest::newRow("query off-timing") << toHex(bc::QueryPowerOffTiming(9)) << QByteArray("FE 01 09 05 00 FF");
        QTest::newRow("set off-timing") << toHex(bc::SetPowerOffTiming(4, off))
                                        << QByteArray("FE 01 04 06 01 01 01 01 01 01 01 01 FF");
        QTest::newRow("linked switch") << toHex(bc::LinkedSwitch(3, 1, 2)) << QByteArray("FE 01 03 07 01 02 FF");
        // The builder takes the same outlet on both sides and sends it as given; this row holds it
        // to that.
        QTest::newRow("linked switch same outlet") << toHex(bc::LinkedSwitch(3, 4, 4)) << QByteArray("FE 01 03 07 04 04 FF");
        // Only the low 8 bits of a value travel.
        QTest::newRow("low 8 bits") << toHex(bc::SetPowerOnTiming(256 + 1, {-1, 256, 255, 0, 0, 0, 0, 0}))
                                    << QByteArray("FE 01 01 04 FF 00 FF 00 00 00 00 00 FF");
    }
    void requests()
    {
        // QFETCH declares a local variable and looks the column up by that name, so name and type
        // must agree with addColumn.
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, wire);
        QCOMPARE(frame, wire);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        // Qt Test turns a plain literal streamed into a row into a QString. That suits this
        // column, while the chunk column needs its explicit QByteArray.
        QTest::addColumn<QString>("reply");
        // Byte 1 is the sender's address, 0 here, byte 3 the command, and byte 4 the reported
        // address, 05.
        QTest::newRow("address report") << QByteArray("FE00000005FF") << "address 5";
        QTest::newRow("address report 0") << QByteArray("FE00000000FF") << "address 0";
        QTest::newRow("address stored") << QByteArray("FE00000105FF") << "address stored";
        // The command code alone settles this kind, so five bytes are enough. The address report
        // takes its value from byte 4, and the row with the same length and code 00 decodes to
        // nothing.
        QTest::newRow("address stored, no data") << QByteArray("FE000001FF") << "address stored";
        // Code 03 is a timing report when it comes from a unit, but has no meaning from address 0.
        QTest::newRow("unit command on address 0") << QByteArray("FE00000300FF") << "nothing";
        // The 18 bytes are a four-byte header, version 01 02 00 05, state 01, eight outlet bytes
        // and the end byte. The space in the literal is removed before the row is stored.
        QTest::newRow("status report")
            << QByteArray("FE050000010200050101000100000000 01FF").replace(" ", "")
            << "status 5 v1.2.0.5 state 1 outlets 1,0,1,0,0,0,0,1";
        // The fourth value is FF, the same as the end byte. It must come out as 255 and not end
        // the report early.
        QTest::newRow("on-timing report") << QByteArray("FE020003050001FF0000000AFF") << "on-timing 2 5,0,1,255,0,0,0,10";
        QTest::newRow("on-timing stored") << QByteArray("FE02000400FF") << "on-timing stored 2";
        QTest::newRow("off-timing report") << QByteArray("FE0300050001FF000000000AFF") << "off-timing 3 0,1,255,0,0,0,0,10";
        QTest::newRow("off-timing stored") << QByteArray("FE03000600FF") << "off-timing stored 3";
        // Outlet and linked switch acknowledgements have no reply type of their own, so they
        // decode to nothing even though BusReplies accepts them as answers.
        QTest::newRow("outlet ack") << QByteArray("FE03000103FF") << "nothing";
        QTest::newRow("linked switch ack") << QByteArray("FE0300070102FF") << "nothing";
        // The end byte has to be the chunk's last byte; here a 00 follows it.
        QTest::newRow("no end byte") << QByteArray("FE00000005FF00") << "nothing";
        QTest::newRow("no start byte") << QByteArray("00FE00000005FF") << "nothing";
        // Two replies in one chunk: the first one's header, the chunk's end byte.
        QTest::newRow("two replies") << QByteArray("FE00000005FFFE00000001FF") << "address 5";
        // Too short for its kind: nothing, never bytes from an earlier chunk.
        QTest::newRow("short status") << QByteArray("FE05000001FF") << "nothing";
        // Header and end byte are right, but there are 7 bytes where a timing report takes 13.
        QTest::newRow("short on-timing") << QByteArray("FE0200030500FF") << "nothing";
        QTest::newRow("short off-timing") << QByteArray("FE02000501FF") << "nothing";
        QTest::newRow("address report without address") << QByteArray("FE000000FF") << "nothing";
        // The start and end bytes are right, yet no byte is left for a command.
        QTest::newRow("header only") << QByteArray("FE01FF") << "nothing";
        QTest::newRow("one byte") << QByteArray("FF") << "nothing";
        QTest::newRow("FE FF") << QByteArray("FEFF") << "nothing";
    }
    void decode()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, reply);
        QCOMPARE(describe(bc::Decode(hex(chunk.constData()))), reply);
    }

    // A short reply must not show what an earlier, longer chunk left behind.
    void shortReplyAfterLongOne()
    {
        // The long chunk must be decoded first. If the decoder kept bytes between calls, the
        // second chunk would then find a full set of status fields to show.
        const Bytes full = hex("FE050000010200050101000100000000 01FF");
        // Comparing the first six letters checks the kind alone; the field values are covered by
        // the status report row.
        QCOMPARE(describe(bc::Decode(full)).left(6), QStringLiteral("status"));
        QCOMPARE(describe(bc::Decode(hex("FE05000001FF"))), QStringLiteral("nothing"));
    }

    void longChunks()
    {
        // A status report padded past any fixed buffer still decodes from its
        // header and end byte, and reads nothing beyond the chunk.
        Bytes big = hex("FE0500000102000501010001000000000100");
        // The sample has 18 bytes with 00 where a plain report has its end byte. Zeros fill it up
        // to 5000 and FF goes into the last place, so the decoder must look for the end at the
        // chunk's length, not at index 17.
        big.resize(5000, 0x00);
        big.back() = 0xFF;
        QCOMPARE(describe(bc::Decode(big)), QStringLiteral("status 5 v1.2.0.5 state 1 outlets 1,0,1,0,0,0,0,1"));
        // A null pointer with length 0 must give nothing without being read.
        QCOMPARE(describe(bc::Decode(nullptr, 0)), QStringLiteral("nothing"));
    }

    void codeTexts_data()
    {
        // The rows stream int literals and the column type has to match them, so the narrowing to
        // a byte waits until the call.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("outlet");
        // The texts mean standby and open; the next row has on and closed.
        QTest::newRow("0") << 0 << "待机" << "断开";
        QTest::newRow("1") << 1 << "开机" << "闭合";
        // A unit has named states 0 to 3 (2 is switching on, 3 switching off), an outlet just 0
        // and 1. A code past its range gives "unknown state" with the number in decimal.
        QTest::newRow("2") << 2 << "正在开机" << "未知状态(2)";
        QTest::newRow("3") << 3 << "正在关机" << "未知状态(3)";
        QTest::newRow("200") << 200 << "未知状态(200)" << "未知状态(200)";
    }
    void codeTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, unit);
        QFETCH(QString, outlet);
        QCOMPARE(QString::fromStdString(bc::UnitStateText(static_cast<std::uint8_t>(code))), unit);
        QCOMPARE(QString::fromStdString(bc::OutletStateText(static_cast<std::uint8_t>(code))), outlet);
    }
};

// Runs the slots without an application object, so a test added here can't count on an event loop.
// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(BusCodecTest)
#include "tst_buscodec.moc"
