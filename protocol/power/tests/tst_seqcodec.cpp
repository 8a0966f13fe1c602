// Sequencer frames and payloads, the table encodings, and reply decoding.
#include <QTest>

#include "ByteText.h"
#include "SeqCodec.h"

using namespace power;
namespace sc = power::SeqCodec;

using seqtest::hex;
using seqtest::list;
using seqtest::toHex;

namespace {

// Flattens a decoded reply into one string, so that a single comparison checks both its kind and
// all of its values. A kind without a branch here comes out as "?", which matches no row and so
// fails the test.
QString describe(const sc::Reply& r)
{
    if (std::holds_alternative<std::monostate>(r)) return QStringLiteral("nothing");
    if (std::holds_alternative<sc::OperationDone>(r)) return QStringLiteral("done");
    if (std::holds_alternative<sc::TableSaved>(r)) return QStringLiteral("saved");
    if (auto* d = std::get_if<sc::SwitchOnDelays>(&r)) return "on-delays " + list(d->values);
    if (auto* d = std::get_if<sc::SwitchOffDelays>(&r)) return "off-delays " + list(d->values);
    if (auto* t = std::get_if<sc::Thresholds>(&r)) return "thresholds " + list(t->values);
    if (auto* c = std::get_if<sc::Currents>(&r)) return "currents " + list(c->values);
    if (auto* a = std::get_if<sc::AlarmStates>(&r)) return "alarms " + list(a->values);
    return QStringLiteral("?");
}

// The same value in each of the ten slots.
std::array<std::int32_t, sc::kSlots> all(std::int32_t v)
{
    std::array<std::int32_t, sc::kSlots> a{};
    a.fill(v);
    return a;
}

}  // namespace

// Each _data() slot fills a table and Qt Test runs the slot of the same name once per row. The
// names and types given to addColumn must agree with the QFETCH lines that read them back.
class SeqCodecTest : public QObject {
    Q_OBJECT
private slots:
    // Every command, framed as it leaves the port.
    void frames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("wire");
        // Both columns hold hex text, so a failing row prints the frames as readable bytes.
        auto f = [](const Bytes& payload) { return toHex(sc::Frame(payload)); };
        QTest::newRow("system on") << f(sc::SystemOn()) << QByteArray("A0 01 A9 90 01 B1");
        QTest::newRow("system off") << f(sc::SystemOff()) << QByteArray("A0 01 A9 90 00 B1");
        QTest::newRow("screen up") << f(sc::ScreenUp()) << QByteArray("A0 01 A9 92 01 B1");
        QTest::newRow("screen down") << f(sc::ScreenDown()) << QByteArray("A0 01 A9 92 00 B1");
        QTest::newRow("outlet 3 on") << f(sc::OutletSwitch(3, true)) << QByteArray("A0 01 A9 93 03 01 B1");
        QTest::newRow("outlet 3 off") << f(sc::OutletSwitch(3, false)) << QByteArray("A0 01 A9 93 03 00 B1");
        QTest::newRow("outlet 8 on") << f(sc::OutletSwitch(8, true)) << QByteArray("A0 01 A9 93 08 01 B1");
        // After 95 come the table number and the size of its data in bytes: 0A is ten slots of one
        // byte, and the thresholds' 14 is ten slots of two bytes, 20 in all.
        QTest::newRow("read on-delays") << f(sc::ReadSwitchOnDelays()) << QByteArray("A0 01 A9 95 00 0A B1");
        QTest::newRow("read off-delays") << f(sc::ReadSwitchOffDelays()) << QByteArray("A0 01 A9 95 20 0A B1");
        QTest::newRow("read thresholds") << f(sc::ReadThresholds()) << QByteArray("A0 01 A9 95 40 14 B1");
        QTest::newRow("read currents") << f(sc::ReadCurrents()) << QByteArray("A0 01 A9 98 B1");
        QTest::newRow("read alarm states") << f(sc::ReadAlarmStates()) << QByteArray("A0 01 A9 99 B1");
        QTest::newRow("write on-delays, all off")
            << f(sc::WriteSwitchOnDelays({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
            << QByteArray("A0 01 A9 94 00 0A 00 00 00 00 00 00 00 00 00 00 B1");
        // One byte a slot: 30 travels as 1E and the typed -1 as FF.
        QTest::newRow("write off-delays, typed -1 and 30")
            << f(sc::WriteSwitchOffDelays({1, 2, 3, 4, 5, 6, 7, -1, 30, 30}))
            << QByteArray("A0 01 A9 94 20 0A 01 02 03 04 05 06 07 FF 1E 1E B1");
        // 1000 is 03 E8, high byte first, and stands ten times to fill the 20 bytes that 14
        // announces.
        QTest::newRow("write thresholds 1000")
            << f(sc::WriteThresholds(all(1000)))
            << QByteArray("A0 01 A9 94 40 14" + QByteArray(" 03 E8").repeated(10) + " B1");
    }
    void frames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, wire);
        QCOMPARE(frame, wire);
    }

    // A frame is A0 01, the payload and B1, three bytes around at most 100. Of the 150 payload
    // bytes 50 are dropped, which gives 103, and the end byte still closes the cut frame. An empty
    // payload leaves the three bytes alone.
    void frameCutsAt100Bytes()
    {
        const Bytes payload(150, 0x11);
        const Bytes frame = sc::Frame(payload);
        QCOMPARE(frame.size(), size_t(103));
        QCOMPARE(frame.back(), sc::kEnd);
        QCOMPARE(sc::Frame({}).size(), size_t(3));
    }

    // How one threshold travels: 0..65535 exactly, the rest by its low bits.
    void thresholdEncoding_data()
    {
        QTest::addColumn<int>("mA");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("readBack");
        QTest::newRow("0") << 0 << QByteArray("00 00") << 0;
        QTest::newRow("500") << 500 << QByteArray("01 F4") << 500;
        QTest::newRow("65535") << 65535 << QByteArray("FF FF") << 65535;
        QTest::newRow("65536") << 65536 << QByteArray("00 00") << 0;
        // The high byte is that of a division by 256 that rounds toward zero: -1 / 256 is 0, so 00
        // goes before the low byte FF and the value reads back as 255. A right shift by 8 would
        // give FF FF instead.
        QTest::newRow("-1") << -1 << QByteArray("00 FF") << 255;
        // Here the division gives exactly -1, high byte FF, with a low byte of 00: FF 00 reads
        // back as 65280.
        QTest::newRow("-256") << -256 << QByteArray("FF 00") << 65280;
        QTest::newRow("int min") << int(INT32_MIN) << QByteArray("00 00") << 0;
    }
    void thresholdEncoding()
    {
        QFETCH(int, mA);
        QFETCH(QByteArray, wire);
        QFETCH(int, readBack);
        std::array<std::int32_t, sc::kSlots> mA10 = all(0);
        // Only slot index 4 is set. At two bytes a slot it lands in bytes 8 and 9, which are the
        // ones compared below.
        mA10[4] = mA;
        const Bytes data = sc::EncodeThresholds(mA10);
        QCOMPARE(data.size(), size_t(20));
        QCOMPARE(toHex(Bytes(data.begin() + 8, data.begin() + 10)), wire);

        // The unit reports the table back with the same bytes.
        Bytes reply = hex("A0A90095 40");
        reply.insert(reply.end(), data.begin(), data.end());
        // The decoded reply needs a name of its own, since get_if returns a pointer into it.
        const sc::Reply decoded = sc::Decode(reply);
        const auto* t = std::get_if<sc::Thresholds>(&decoded);
        // Leaves the test here if the reply is another kind, before the pointer is used.
        QVERIFY(t);
        QCOMPARE(int(t->values[4]), readBack);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QString>("reply");
        QTest::newRow("outlet ack") << QByteArray("A0 A9 00 93") << "done";
        QTest::newRow("outlet ack with data") << QByteArray("A0 A9 00 93 03 01 B1") << "done";
        QTest::newRow("table saved") << QByteArray("A0 A9 00 94 00") << "saved";
        // Code 90 has no reply kind of its own, even with a sound header.
        QTest::newRow("system ack is no kind") << QByteArray("A0 A9 00 90 01") << "nothing";
        // Delays read back unsigned, so the FF that a written -1 becomes comes back as 255.
        QTest::newRow("on-delays") << QByteArray("A0 A9 00 95 00 01 02 03 04 05 06 07 08 09 FF")
                                   << "on-delays 1,2,3,4,5,6,7,8,9,255";
        QTest::newRow("off-delays") << QByteArray("A0 A9 00 95 20 0A 00 00 00 00 00 00 00 1E 1E")
                                    << "off-delays 10,0,0,0,0,0,0,0,30,30";
        // The request's header has 01 where a reply has the mark A9, so the chunk is refused
        // although table number and data follow.
        QTest::newRow("off-delays after A0 01") << QByteArray("A0 01 A9 95 20 0A 00 00 00 00 00 00 00 1E 1E")
                                                << "nothing";
        // 03 E8 fills the first slot and the 18 zero bytes fill the other nine.
        QTest::newRow("thresholds") << QByteArray("A0 A9 00 95 40 03 E8" + QByteArray(" 00").repeated(18))
                                    << "thresholds 1000,0,0,0,0,0,0,0,0,0";
        QTest::newRow("unknown table") << QByteArray("A0 A9 00 95 10") << "nothing";
        // 00 64 is 100 in the first slot. The single 00 after it is half of the second slot, which
        // reads as 0 like those that follow.
        QTest::newRow("currents short") << QByteArray("A0 A9 00 98 00 64 00") << "currents 100,0,0,0,0,0,0,0,0,0";
        QTest::newRow("currents full")
            << QByteArray("A0 A9 00 98 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 01 00 FF FF")
            << "currents 1,2,3,4,5,6,7,8,256,65535";
        QTest::newRow("alarm states") << QByteArray("A0 A9 00 99 00 01 00 00 00 00 00 00 01 02")
                                      << "alarms 0,1,0,0,0,0,0,0,1,2";
        // Fields past the chunk's end read as 0.
        QTest::newRow("thresholds to slot 3") << QByteArray("A0 A9 00 95 40 00 01 00 02 00 03")
                                              << "thresholds 1,2,3,0,0,0,0,0,0,0";
        QTest::newRow("on-delays header only") << QByteArray("A0 A9 00 95 00") << "on-delays 0,0,0,0,0,0,0,0,0,0";
        // Alarm states have no table byte, so their header ends with the code and four bytes are
        // enough to name the kind.
        QTest::newRow("alarms header only") << QByteArray("A0 A9 00 99") << "alarms 0,0,0,0,0,0,0,0,0,0";
        QTest::newRow("cut before command") << QByteArray("A0 A9") << "nothing";
        QTest::newRow("one byte") << QByteArray("A0") << "nothing";
        QTest::newRow("wrong start") << QByteArray("A1 A9 00 93") << "nothing";
        QTest::newRow("wrong mark") << QByteArray("A0 AA 00 93") << "nothing";
    }
    void decode()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, reply);
        QCOMPARE(describe(sc::Decode(hex(chunk))), reply);
    }

    void longChunk()
    {
        // Four header bytes and 00 64 for the first slot, then 7F up to 4096 bytes. The other nine
        // slots read 7F 7F, which is 32639, and whatever lies past the tenth slot must not change
        // the result.
        Bytes big = hex("A0 A9 00 98 00 64");
        big.resize(4096, 0x7F);
        QCOMPARE(describe(sc::Decode(big)),
                 QStringLiteral("currents 100,32639,32639,32639,32639,32639,32639,32639,32639,32639"));
        // A null pointer must be turned down even when the length claims ten bytes.
        QCOMPARE(describe(sc::Decode(nullptr, 10)), QStringLiteral("nothing"));
    }

    void alarmTexts()
    {
        QCOMPARE(QString::fromStdString(sc::AlarmStateText(0)), QStringLiteral("正常"));
        QCOMPARE(QString::fromStdString(sc::AlarmStateText(1)), QStringLiteral("报警"));
        // A code without a name keeps its number in the text, so it can still be told from other
        // unknown codes.
        QCOMPARE(QString::fromStdString(sc::AlarmStateText(7)), QStringLiteral("未知(7)"));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it, or
// the class's meta-object code would be missing at link time.
QTEST_APPLESS_MAIN(SeqCodecTest)
#include "tst_seqcodec.moc"
