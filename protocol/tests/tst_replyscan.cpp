// Whole replies found in a byte stream by what was asked: the awaited shape
// comes from the request the codecs built, the bytes are what a line might
// carry (a reply, part of one, noise before it, another unit's answer).
#include <QTest>

#include "BusReplies.h"
#include "ByteText.h"
#include "SeqReplies.h"

namespace bc = korvel::BusCodec;
namespace sc = power::SeqCodec;

using seqtest::hex;
using seqtest::toHex;

namespace {

// Two whole 18-byte status reports that differ in the unit byte alone, 07 against 05, so a row
// that tells them apart can do so by the unit only.
const char* const kStatus7 = "FE 07 00 00 01 00 00 03 01 01 01 00 00 00 00 00 00 FF";
const char* const kStatus5 = "FE 05 00 00 01 00 00 03 01 01 01 00 00 00 00 00 00 FF";

// Each part gets a space after it, so that the last byte of one and the first of the next do not
// run together.
QByteArray Join(std::initializer_list<const char*> parts)
{
    QByteArray out;
    for (const char* p : parts)
        out += QByteArray(p) + ' ';
    return out;
}

// The shapes are tried as a list, and the result's shape is an index into it, so the caller's
// order matters.
seqproto::ScanResult Scan(const QByteArray& bytes, const std::vector<seqproto::ReplyShape>& shapes)
{
    const std::vector<std::uint8_t> data = hex(bytes);
    return seqproto::FindReply(data.data(), data.size(), shapes.data(), shapes.size());
}

}  // namespace

class ReplyScanTest : public QObject {
    Q_OBJECT
private slots:
    // Columns: the request (korvel frame or power payload), the bytes on the
    // line, then where the reply starts, its length (0: none whole yet).
    void korvel_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("length");
        const QByteArray status7 = toHex(bc::QueryStatus(7));
        QTest::newRow("status, whole") << status7 << QByteArray(kStatus7) << 0 << 18;
        // A byte takes three characters of the text, two digits and a space, so this keeps the
        // first ten bytes. Skip stays 0 because the start of the reply must be kept until the rest
        // arrives.
        QTest::newRow("status, first part") << status7 << QByteArray(kStatus7).left(10 * 3) << 0 << 0;
        // The FE in the noise looks like a start, but the byte after it is FE and not unit 07. The
        // scan must try again from the next byte, which gives a skip of 3.
        QTest::newRow("status, noise before") << status7 << Join({"00 13 FE", kStatus7}) << 3 << 18;
        // The bytes after the reply are not counted in its length; they may be the start of the
        // next one.
        QTest::newRow("status, noise after") << status7 << Join({kStatus7, "FE 07"}) << 0 << 18;
        // Nothing in these 18 bytes can begin the awaited reply, so all of them may be dropped.
        QTest::newRow("status of another unit") << status7 << QByteArray(kStatus5) << 18 << 0;
        QTest::newRow("another unit, then ours") << status7 << Join({kStatus5, kStatus7}) << 18 << 18;
        // FE and FF occur as data here. The report is taken by its length of 18, not up to the
        // first FF, which would end it at five bytes.
        QTest::newRow("status with FE, FF in its data")
            << status7 << QByteArray("FE 07 00 00 FF FE FF FE 01 FF FF FF FF FF FF FF FF FF") << 0 << 18;
        // The FF in sixth place does not make the report whole. It still matches as far as it
        // goes, so it is kept and waited on.
        QTest::newRow("status cut short by its end byte")
            << status7 << QByteArray("FE 07 00 00 01 FF") << 0 << 0;
        QTest::newRow("timing report")
            << toHex(bc::QueryPowerOffTiming(7)) << QByteArray("FE 07 00 05 08 07 06 05 04 03 02 FF FF") << 0 << 13;
        // The fourth byte is 03 where the off-timing report has 05. Length and unit are the same,
        // so the code alone must rule it out, and all 13 bytes are skipped.
        QTest::newRow("on-timing report is not off-timing")
            << toHex(bc::QueryPowerOffTiming(7)) << QByteArray("FE 07 00 03 08 07 06 05 04 03 02 01 FF") << 13 << 0;
        QTest::newRow("address report") << toHex(bc::QueryAddress()) << QByteArray("FE 00 00 00 05 FF") << 0 << 6;
        // The address itself is FF here. Ending at the first FF would give five bytes and lose the
        // real end byte.
        QTest::newRow("address report of address 255")
            << toHex(bc::QueryAddress()) << QByteArray("FE 00 00 00 FF FF") << 0 << 6;
        QTest::newRow("address stored, header only") << toHex(bc::SetAddress(9)) << QByteArray("FE 00 00 01 FF") << 0 << 5;
        QTest::newRow("device on acknowledged") << toHex(bc::DeviceOn()) << QByteArray("FE 00 00 02 01 FF") << 0 << 6;
        QTest::newRow("outlet acknowledged") << toHex(bc::CloseOutlet(7, 3)) << QByteArray("11 FE 07 00 01 03 FF") << 1 << 6;
        // The row above without its FF: the header fits, but an acknowledgement is whole only with
        // its end byte.
        QTest::newRow("outlet acknowledgement, end to come")
            << toHex(bc::CloseOutlet(7, 3)) << QByteArray("FE 07 00 01 03") << 0 << 0;
        QTest::newRow("open is not close") << toHex(bc::CloseOutlet(7, 3)) << QByteArray("FE 07 00 02 03 FF") << 6 << 0;
        // The header fits but no FF comes within 19 bytes. The scan has to give up on this start,
        // or it would wait for ever and hold back later replies.
        QTest::newRow("acknowledgement without an end byte")
            << toHex(bc::CloseOutlet(7, 3)) << QByteArray("FE 07 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00") << 19 << 0;
        QTest::newRow("linked switch acknowledged")
            << toHex(bc::LinkedSwitch(7, 1, 2)) << QByteArray("FE 07 00 07 01 02 FF") << 0 << 7;
        QTest::newRow("timing stored")
            << toHex(bc::SetPowerOnTiming(7, {1, 2, 3, 4, 5, 6, 7, 8})) << QByteArray("FE 07 00 04 00 FF") << 0 << 6;
        // The request gives no shape that can match, so even a sound status report is skipped
        // whole.
        QTest::newRow("not a frame") << QByteArray("FE 01") << QByteArray(kStatus7) << 18 << 0;
    }
    void korvel()
    {
        QFETCH(QByteArray, request);
        // The line, skip and length columns are fetched inside check(), from the same row.
        check({korvel::BusReplies::AnswerTo(hex(request))});
    }

    void power_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("length");
        const QByteArray currents = "A0 A9 00 98 00 64 00 C8 01 2C 00 00 00 00 00 00 00 00 00 00 00 00 02 BC";
        const QByteArray offTable = "A0 A9 00 95 20 08 07 06 05 04 03 02 01 00 00";
        QTest::newRow("currents") << toHex(sc::ReadCurrents()) << currents << 0 << 24;
        QTest::newRow("currents, first part") << toHex(sc::ReadCurrents()) << currents.left(12 * 3) << 0 << 0;
        // A0 may begin a reply, but the 01 after it is not the mark, so these three bytes are
        // dropped.
        QTest::newRow("currents, noise before")
            << toHex(sc::ReadCurrents()) << Join({"A0 01 A9", currents.constData()}) << 3 << 24;
        QTest::newRow("alarm states")
            << toHex(sc::ReadAlarmStates()) << QByteArray("A0 A9 00 99 00 00 01 00 00 00 00 00 00 01") << 0 << 14;
        QTest::newRow("switch-off table") << toHex(sc::ReadSwitchOffDelays()) << offTable << 0 << 15;
        // Both tables have 15 bytes and the same code. Only the table byte, 20 against 00, tells
        // them apart.
        QTest::newRow("switch-off table is not switch-on")
            << toHex(sc::ReadSwitchOnDelays()) << offTable << 15 << 0;
        QTest::newRow("thresholds")
            << toHex(sc::ReadThresholds())
            << QByteArray("A0 A9 00 95 40 07 D0 07 D0 07 D0 07 D0 07 D0 07 D0 07 D0 07 D0 03 E8 1F 40") << 0 << 25;
        // Six bytes come in but the reply counts as whole with five; the last one is left over for
        // the caller.
        QTest::newRow("outlet acknowledged") << toHex(sc::OutletSwitch(3, true)) << QByteArray("A0 A9 00 93 03 01") << 0 << 5;
        QTest::newRow("table saved") << toHex(sc::WriteThresholds({})) << QByteArray("A0 A9 00 94 40") << 0 << 5;
        // One byte short of five. The header is complete, yet the reply is not reported until the
        // next byte comes.
        QTest::newRow("table saved, header only so far") << toHex(sc::WriteThresholds({})) << QByteArray("A0 A9 00 94") << 0 << 0;
        QTest::newRow("outlet acknowledgement is not table saved")
            << toHex(sc::WriteThresholds({})) << QByteArray("A0 A9 00 93 03 01") << 6 << 0;
        // A lone A9 names no command, so its shape never matches and all 24 bytes are skipped.
        QTest::newRow("not a payload") << QByteArray("A9") << currents << 24 << 0;
    }
    void power()
    {
        QFETCH(QByteArray, request);
        check({power::SeqReplies::AnswerTo(hex(request))});
    }

    // What the sequencer pushes: either kind, whichever comes first whole.
    void pushes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shape");
        const QByteArray alarms = "A0 A9 00 99 00 00 01 00 00 00 00 00 00 01";
        QTest::newRow("alarm states") << alarms << 0 << 14 << 1;
        // The currents break off after six of 24 bytes. Even with the alarm states behind them
        // only 20 bytes are there, so the first shape could still be waiting. The whole reply at
        // offset 6 must win over that earlier, unfinished one.
        QTest::newRow("alarm states after a part of currents")
            << Join({"A0 A9 00 98 00 64", alarms.constData()}) << 6 << 14 << 1;
        // Five bytes of alarm states are no whole reply, so the shape column is not compared in
        // this row.
        QTest::newRow("nothing whole") << alarms.left(5 * 3) << 0 << 0 << 0;
    }
    void pushes()
    {
        QFETCH(int, shape);
        // The order sets the expected index: 0 for currents, 1 for alarm states.
        const seqproto::ScanResult r = check({power::SeqReplies::AnswerTo(sc::ReadCurrents()),
                                              power::SeqReplies::AnswerTo(sc::ReadAlarmStates())});
        if (r.Whole())
            QCOMPARE(int(r.shape), shape);
    }

private:
    seqproto::ScanResult check(const std::vector<seqproto::ReplyShape>& shapes)
    {
        QFETCH(QByteArray, line);
        QFETCH(int, skip);
        QFETCH(int, length);
        const seqproto::ScanResult r = Scan(line, shapes);
        // On failure QCOMPARE leaves the function with a bare return, which would not compile in
        // one that returns a value. The lambda takes that return, so check() hands back its result
        // even after a mismatch.
        [&] {
            QCOMPARE(int(r.skip), skip);
            QCOMPARE(int(r.length), length);
        }();
        return r;
    }
};

QTEST_APPLESS_MAIN(ReplyScanTest)
#include "tst_replyscan.moc"
