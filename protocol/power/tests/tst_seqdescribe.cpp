// The line of meaning for every sequencer frame power builds and every reply
// kind, and for bytes that decode as nothing.
#include <QTest>

#include "ByteText.h"
#include "SeqCodec.h"
#include "SeqDescribe.h"

namespace sc = power::SeqCodec;
using power::SeqDescribe::Direction;
using seqtest::hex;

namespace {

// An empty vector may hand over a null pointer along with length 0, so the empty row also covers
// that call.
QString Describe(const std::vector<std::uint8_t>& b, Direction d)
{
    return QString::fromStdString(power::SeqDescribe::Describe(b.data(), b.size(), d));
}

}  // namespace

// Requests go through the real builders and sc::Frame, so a change to a builder that the describer
// does not follow shows up here. Replies are written out as bytes, since the unit makes those.
class SeqDescribeTest : public QObject {
    Q_OBJECT
private slots:
    // Every payload builder's frame reads back as its request.
    void requests_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("text");
        // The frame is stored as hex text and turned back into bytes in requests(), which keeps
        // failure messages readable.
        auto row = [](const char* name, const power::Bytes& f, const char* text) {
            QTest::newRow(name) << seqtest::toHex(f) << QString::fromUtf8(text);
        };
        auto framed = [](const power::Bytes& payload) { return sc::Frame(payload); };
        row("system on", framed(sc::SystemOn()), "system on");
        row("system off", framed(sc::SystemOff()), "system off");
        row("screen up", framed(sc::ScreenUp()), "screen up");
        row("screen down", framed(sc::ScreenDown()), "screen down");
        row("outlet 3 on", framed(sc::OutletSwitch(3, true)), "outlet 3 on");
        row("outlet 8 off", framed(sc::OutletSwitch(8, false)), "outlet 8 off");
        row("write on delays", framed(sc::WriteSwitchOnDelays({5, 0, 1, 2, 3, 4, 5, 6, 0, 0})),
            "write switch-on delays: 5 0 1 2 3 4 5 6 0 0 s");
        row("write off delays", framed(sc::WriteSwitchOffDelays({1, 2, 3, 4, 5, 6, 7, 8, 30, 30})),
            "write switch-off delays: 1 2 3 4 5 6 7 8 30 30 s");
        // 65535 is the largest value two bytes hold. It must print unsigned, and the 0 after it
        // must still be listed.
        row("write thresholds",
            framed(sc::WriteThresholds({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 65535, 0})),
            "write alarm thresholds: 1000 1000 1000 1000 1000 1000 1000 1000 65535 0 mA");
        row("read on delays", framed(sc::ReadSwitchOnDelays()), "read switch-on delays");
        row("read off delays", framed(sc::ReadSwitchOffDelays()), "read switch-off delays");
        row("read thresholds", framed(sc::ReadThresholds()), "read alarm thresholds");
        row("read currents", framed(sc::ReadCurrents()), "read currents");
        row("read alarm states", framed(sc::ReadAlarmStates()), "read alarm states");
        // What the builders never make.
        row("payload alone", sc::SystemOn(), "not a sequencer request");
        // The last byte is B0 where a frame ends with B1, though all before it is a valid system
        // on.
        row("no end", hex("A0 01 A9 90 01 B0"), "not a sequencer request");
        // Only 01 and 00 are states of the system command, so 02 must not pass for on.
        row("system 2", hex("A0 01 A9 90 02 B1"), "not a sequencer request");
        // The size byte 0A promises ten delays and two follow. A request cut short is refused
        // whole, while a short reply keeps its kind and is reported as cut off.
        row("short delay table", hex("A0 01 A9 94 00 0A 01 02 B1"), "not a sequencer request");
        row("unknown table", hex("A0 01 A9 95 10 0A B1"), "not a sequencer request");
        row("unknown command", hex("A0 01 A9 97 B1"), "not a sequencer request");
        // The braces make an empty payload, so the describer gets no bytes at all.
        row("empty", {}, "not a sequencer request");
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
        // One byte more than the five an acknowledgement needs; the extra byte does not change the
        // text.
        QTest::newRow("operation done") << QByteArray("A0 A9 00 93 03 01") << "operation done";
        QTest::newRow("table saved") << QByteArray("A0 A9 00 94 40") << "table saved";
        QTest::newRow("on delays") << QByteArray("A0 A9 00 95 00 05 00 01 02 03 04 05 06 00 00")
                                   << "switch-on delays: 5 0 1 2 3 4 5 6 0 0 s";
        QTest::newRow("off delays") << QByteArray("A0 A9 00 95 20 01 02 03 04 05 06 07 08 1E 1E")
                                    << "switch-off delays: 1 2 3 4 5 6 7 8 30 30 s";
        // A whole table: five header bytes and ten values of two bytes make 25. 03 E8 is 1000 and
        // FF FF is 65535.
        QTest::newRow("thresholds")
            << QByteArray("A0 A9 00 95 40 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 FF FF 00 00")
            << "alarm thresholds: 1000 1000 1000 1000 1000 1000 1000 1000 65535 0 mA";
        // A reply that stops before its kind's last byte is described as cut
        // off, never with zeros in its missing slots (the line ignores it;
        // only a window's reading of a chunk fills them with 0).
        QTest::newRow("short currents") << QByteArray("A0 A9 00 98 00 64 00")
                                        << "currents reply, cut off: 7 of 24 bytes";
        QTest::newRow("thresholds cut off") << QByteArray("A0 A9 00 95 40 FF FF 00 07")
                                            << "alarm thresholds reply, cut off: 9 of 25 bytes";
        // 24 bytes would be a whole currents reply, but thresholds need 25 because of their table
        // byte. The length to compare with has to come from the kind.
        QTest::newRow("thresholds, last byte missing")
            << QByteArray("A0 A9 00 95 40 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 FF FF 00")
            << "alarm thresholds reply, cut off: 24 of 25 bytes";
        // Four header bytes and one state byte for each of the ten slots make 14.
        QTest::newRow("alarm states cut off") << QByteArray("A0 A9 00 99 01")
                                              << "alarm states reply, cut off: 5 of 14 bytes";
        // The codec decodes these four bytes as done, yet a whole acknowledgement has one byte
        // more, so the line calls it cut off.
        QTest::newRow("acknowledgement cut off") << QByteArray("A0 A9 00 93") << "operation done reply, cut off: 4 of 5 bytes";
        // 07 has no name and appears with its number, and the slot after it is still worded as
        // usual.
        QTest::newRow("alarm states") << QByteArray("A0 A9 00 99 00 01 00 00 00 00 00 00 07 01")
                                      << QString::fromUtf8("alarm states: 正常 报警 正常 正常 正常 正常 正常 正常 未知(7) 报警");
        QTest::newRow("unknown table") << QByteArray("A0 A9 00 95 10") << "no reply: decodes as nothing, ignored";
        // A request coming back on the line has 01 in place of the reply mark, so it must not be
        // taken for an answer.
        QTest::newRow("request echoed") << QByteArray("A0 01 A9 90 01 B1") << "no reply: decodes as nothing, ignored";
        QTest::newRow("garbage") << QByteArray("FF") << "no reply: decodes as nothing, ignored";
    }
    void replies()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, text);
        QCOMPARE(Describe(hex(chunk), Direction::Reply), text);
    }
};

QTEST_APPLESS_MAIN(SeqDescribeTest)
#include "tst_seqdescribe.moc"
