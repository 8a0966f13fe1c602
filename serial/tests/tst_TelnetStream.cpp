// The Telnet stream of rfc2217:// ports on byte strings: data taken out of
// a server's stream wherever commands fall (every split across reads
// tried), the answers owed to the server's negotiation, the Com Port
// answers and notifications as events, escaping, and the bound on a
// sub-negotiation that never ends.
#include <QtTest>

#include "ByteText.h"
#include "TelnetStream.h"

using seqlink::TelnetStream;
using seqtest::hex;
using seqtest::toHex;
using Event = TelnetStream::Event;

namespace {

// The events as text: "agreed", "refused", "answer 1: 00 00 25 80",
// "line 60", "modem B0".
QStringList EventText(const std::vector<Event>& events)
{
    QStringList out;
    for (const Event& e : events) {
        switch (e.kind) {
        case Event::ComPortAgreed: out << "agreed"; break;
        case Event::ComPortRefused: out << "refused"; break;
        case Event::ComPortAnswer: out << QStringLiteral("answer %1: %2").arg(e.code).arg(QString(toHex(e.value))); break;
        case Event::LineState: out << QStringLiteral("line %1").arg(QString(toHex(e.value))); break;
        case Event::ModemState: out << QStringLiteral("modem %1").arg(QString(toHex(e.value))); break;
        }
    }
    return out;
}

}  // namespace

// Qt Test runs each slot once per row of the _data slot that shares its name;
// subnegotiationThatNeverEnds has no table and runs once. The byte strings are hex text in which
// FF opens a Telnet command, FF FF is one data byte 0xFF, FF FA ... FF F0 frames a sub-negotiation
// and 2C is the Com Port option.
class TestTelnetStream : public QObject {
    Q_OBJECT
private slots:
    void dataOut_data()
    {
        QTest::addColumn<QByteArray>("stream");  // what the server sent, hex
        QTest::addColumn<QByteArray>("data");    // the data bytes in it, hex
        QTest::addColumn<QStringList>("events");
        // A korvel status reply ends in FE..FF: the end byte arrives doubled.
        QTest::newRow("korvel frame, end byte doubled") << QByteArray("FE0107000000FFFF") << QByteArray("FE0107000000FF")
                                                        << QStringList{};
        QTest::newRow("timing 255 and the end byte") << QByteArray("FE05FFFF02FFFF") << QByteArray("FE05FF02FF")
                                                     << QStringList{};
        // FF F1 carries nothing. The last four bytes, FF FF FF F1, must read as the data byte FF
        // and then another NOP, so pairs are counted from the left.
        QTest::newRow("NOP between every byte") << QByteArray("FFF101FFF102FFF1FFFFFFF1") << QByteArray("0102FF")
                                                << QStringList{};
        QTest::newRow("negotiation amid data") << QByteArray("41FFFB0342FFFD2C43") << QByteArray("414243")
                                               << QStringList{"agreed"};
        // The server's codes lie 100 above the client's: 65 hex is 101 and is reported as code 1.
        // The value 00 00 25 80 is 9600, high byte first.
        QTest::newRow("baud answer amid data") << QByteArray("01FFFA2C6500002580FFF002") << QByteArray("0102")
                                               << QStringList{"answer 1: 00 00 25 80"};
        // Between the two 00 bytes stand two escaped bytes, so the value is 00 FF FF 00. The end
        // is the FF that F0 follows, not the first FF met.
        QTest::newRow("0xFF inside a sub-negotiation") << QByteArray("FFFA2C6500FFFFFFFF00FFF0AA")
                                                       << QByteArray("AA") << QStringList{"answer 1: 00 FF FF 00"};
        // 6A and 6B are 106 and 107, the server's unasked notifications. They become events of
        // their own kinds rather than answers 6 and 7.
        QTest::newRow("line and modem state") << QByteArray("FFFA2C6A60FFF0FFFA2C6BB0FFF0")
                                              << QByteArray("") << QStringList{"line 60", "modem B0"};
        QTest::newRow("another option's sub-negotiation") << QByteArray("FFFA1801FFF0BB") << QByteArray("BB")
                                                          << QStringList{};
        // Code 01 is the client's request number; the answer to it carries 65. Without the
        // distinction an echoed request would pass for the server's confirmation.
        QTest::newRow("a client code from the server is no answer") << QByteArray("FFFA2C0100002580FFF0")
                                                                    << QByteArray("") << QStringList{};
        // FF F1 stands where FF FF or FF F0 was due. The half-read answer is dropped without an
        // event, nothing stays held, and CC is data.
        QTest::newRow("sub-negotiation broken off by a command") << QByteArray("FFFA2C6500FFF1CC") << QByteArray("CC")
                                                                 << QStringList{};
        QTest::newRow("stray SE and go-ahead") << QByteArray("FFF0DDFFF9EE") << QByteArray("DDEE") << QStringList{};
    }

    void dataOut()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, events);
        const std::vector<std::uint8_t> in = hex(stream);
        // In one read, and split in two at every place.
        for (std::size_t cut = 0; cut <= in.size(); ++cut) {
            // A new stream for every cut, so no parser state carries over from the split before.
            // At cut 0 and at the full size one of the two reads is empty, which must change
            // nothing.
            TelnetStream telnet;
            telnet.Start();
            std::vector<std::uint8_t> out;
            telnet.Feed(in.data(), cut, out);
            // Feed appends to out, so both reads build one result. A cut between FF and its second
            // byte passes only if the stream remembers the FF across calls.
            telnet.Feed(in.data() + cut, in.size() - cut, out);
            QVERIFY2(toHex(out) == toHex(hex(data)), qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(QString(toHex(out)))));
            QCOMPARE(EventText(telnet.TakeEvents()), events);
            QCOMPARE(telnet.HeldBytes(), std::size_t(0));
        }
        // And a byte at a time.
        TelnetStream telnet;
        telnet.Start();
        std::vector<std::uint8_t> out;
        for (std::uint8_t b : in)
            telnet.Feed(&b, 1, out);
        QCOMPARE(toHex(out), toHex(hex(data)));
    }

    void negotiation_data()
    {
        QTest::addColumn<QByteArray>("server");   // the server's negotiation, hex
        QTest::addColumn<QByteArray>("replies");  // what the client owes it, hex
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("comPort");        // agreed by the end
        // Start has already offered WILL 2C, so DO 2C is the server's consent and is owed no
        // reply; answering answers could go on without end.
        QTest::newRow("DO COM-PORT answers our offer") << QByteArray("FFFD2C") << QByteArray("") << QStringList{"agreed"}
                                                       << true;
        QTest::newRow("said twice: answered once") << QByteArray("FFFD2CFFFD2C") << QByteArray("")
                                                   << QStringList{"agreed"} << true;
        QTest::newRow("DONT COM-PORT") << QByteArray("FFFE2C") << QByteArray("") << QStringList{"refused"} << false;
        // After consent, DONT 2C changes the state and is owed WONT 2C (FF FC 2C). In the row
        // above it only declines the offer and is owed nothing.
        QTest::newRow("agreed, then taken back") << QByteArray("FFFD2CFFFE2C") << QByteArray("FFFC2C")
                                                 << QStringList{"agreed", "refused"} << false;
        QTest::newRow("BINARY both ways answers our asking") << QByteArray("FFFB00FFFD00") << QByteArray("")
                                                             << QStringList{} << false;
        QTest::newRow("ECHO offered: refused") << QByteArray("FFFB01") << QByteArray("FFFE01") << QStringList{} << false;
        QTest::newRow("ECHO asked for: refused") << QByteArray("FFFD01") << QByteArray("FFFC01") << QStringList{}
                                                 << false;
        QTest::newRow("SGA offered: accepted once") << QByteArray("FFFB03FFFB03") << QByteArray("FFFD03")
                                                    << QStringList{} << false;
        QTest::newRow("SGA asked for: agreed") << QByteArray("FFFD03") << QByteArray("FFFB03") << QStringList{}
                                               << false;
        // WILL 00 answers the client's own DO 00, so it is the WONT 00 after it that changes a
        // state and is owed DONT 00.
        QTest::newRow("BINARY agreed, then WONT") << QByteArray("FFFB00FFFC00") << QByteArray("FFFE00")
                                                  << QStringList{} << false;
        QTest::newRow("DONT ECHO when never on: silence") << QByteArray("FFFE01FFFC01") << QByteArray("")
                                                          << QStringList{} << false;
        // What ser2net 4 sends on a telnet(rfc2217) accepter.
        QTest::newRow("ser2net's greeting")
            << QByteArray("FFFB03FFFD03FFFB01FFFE01FFFD00FFFB00FFFD2C")
            << QByteArray("FFFD03FFFB03FFFE01") << QStringList{"agreed"} << true;
    }

    void negotiation()
    {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, replies);
        QFETCH(QStringList, events);
        QFETCH(bool, comPort);
        TelnetStream telnet;
        // Three requests open the exchange: WILL 2C, WILL 00 and DO 00. The replies in the table
        // depend on them, since a server command that answers one is owed nothing.
        QCOMPARE(toHex(telnet.Start()), QByteArray("FF FB 2C FF FB 00 FF FD 00"));
        std::vector<std::uint8_t> data;
        const std::vector<std::uint8_t> in = hex(server);
        telnet.Feed(in.data(), in.size(), data);
        QVERIFY(data.empty());
        // For ser2net's greeting, WILL 03 is owed DO 03, DO 03 is owed WILL 03 and WILL 01 is owed
        // DONT 01. DONT 01 asks for what already holds, and DO 00, WILL 00 and DO 2C answer Start,
        // so nine bytes go back.
        QCOMPARE(toHex(telnet.TakeReplies()), toHex(hex(replies)));
        QCOMPARE(EventText(telnet.TakeEvents()), events);
        QCOMPARE(telnet.ComPortAgreed(), comPort);
        QVERIFY(telnet.TakeReplies().empty());  // taken once
    }

    void outgoing_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("wire");
        const auto bytes = [](const std::vector<std::uint8_t>& b) { return toHex(b); };
        QTest::newRow("korvel timing with 255") << bytes(TelnetStream::Escape(hex("FE05FF02FF")))
                                                << QByteArray("FE 05 FF FF 02 FF FF");
        QTest::newRow("no 0xFF: unchanged") << bytes(TelnetStream::Escape(hex("0102")))
                                            << QByteArray("01 02");
        QTest::newRow("SET-BAUDRATE 9600") << bytes(TelnetStream::SetBaudRate(9600))
                                           << QByteArray("FF FA 2C 01 00 00 25 80 FF F0");
        // 0xFF00 is 00 00 FF 00 in four bytes. The FF in the value is doubled, while those of the
        // framing FF FA and FF F0 stay single.
        QTest::newRow("a baud with 0xFF in it") << bytes(TelnetStream::SetBaudRate(0xFF00))
                                                << QByteArray("FF FA 2C 01 00 00 FF FF 00 FF F0");
        QTest::newRow("SET-CONTROL DTR on") << bytes(TelnetStream::ComPort(5, {8}))
                                            << QByteArray("FF FA 2C 05 08 FF F0");
    }

    void outgoing()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, wire);
        QCOMPARE(built, wire);
    }

    void subnegotiationThatNeverEnds()
    {
        TelnetStream telnet;
        telnet.Start();
        std::vector<std::uint8_t> data;
        const std::vector<std::uint8_t> head = hex("FFFA2C65");
        telnet.Feed(head.data(), head.size(), data);
        const std::vector<std::uint8_t> filler(64 * 1024, 0x41);
        for (int i = 0; i < 64; ++i) {  // 4 MB
            telnet.Feed(filler.data(), filler.size(), data);
            // Checked after each chunk, as a buffer that grew and was trimmed only at the end
            // would pass a single check made there.
            QVERIFY(telnet.HeldBytes() <= TelnetStream::kMaxSubnegotiation);
        }
        QVERIFY(data.empty());
        // Its end: nothing of it is an answer, and data flows again.
        const std::vector<std::uint8_t> tail = hex("FFF0FE01");
        telnet.Feed(tail.data(), tail.size(), data);
        QCOMPARE(toHex(data), QByteArray("FE 01"));
        // The head carried a valid answer code, 65, yet the overlong value is dropped whole rather
        // than reported cut short.
        QVERIFY(telnet.TakeEvents().empty());
        QCOMPARE(telnet.HeldBytes(), std::size_t(0));
    }
};

QTEST_APPLESS_MAIN(TestTelnetStream)
#include "tst_TelnetStream.moc"
