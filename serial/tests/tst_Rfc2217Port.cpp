// rfc2217:// ports against a server of the test's own (tests/support), proper
// and misbehaving on purpose: what the link asks for when it opens, frames
// full of 0xFF both ways, and every way a server can fail the negotiation or
// bury the data. ser2net itself is met in the seqctl and window tests.
#include <QtTest>

#include "FaultyRfc2217Server.h"
#include "SerialLink.h"

using seqlink::FailureKind;
using seqlink::PortEventKind;
using seqlink::SerialLink;
using seqtest::FaultyRfc2217Server;

// Runs a SerialLink against a server living in the same thread, whose Mode picks how it behaves,
// and judges the outcome from both ends: the commands and data the server recorded, and the
// signals the link emitted. Apart from the name checks, each test builds the server, gives its
// name to the link and only then opens. Because both ends share a thread, every wait has to run
// the event loop. PortEvent is read by position: kind at argument 0, failure at 2, server note at
// 3. Declaring Mode as a metatype lets the data tables carry it.
Q_DECLARE_METATYPE(FaultyRfc2217Server::Mode)

namespace {

// Keeps the result of an asynchronous Open(). The callback from Done() captures this object's
// address, so the Outcome must neither move nor go away before the link has called back. The told
// flag separates "no answer yet" from a success, which also leaves the failure kind at None.
struct Outcome {
    bool told = false;
    seqlink::PortFailure failure;
    seqlink::OpenDone Done()
    {
        return [this](const seqlink::PortError* failed) {
            told = true;
            // A null pointer means the port opened; the default failure then overwrites whatever
            // an earlier call left.
            failure = failed ? failed->failure() : seqlink::PortFailure{};
        };
    }
};

// Opens without holding up the test's own thread, where the server answers
// (Open() would wait on it, and so the server on Open()).
bool OpenAndWait(SerialLink& link)
{
    Outcome outcome;
    link.Open(outcome.Done());
    // qWaitFor keeps processing events, so the server can answer. Its 10 s exceed the link's own 3
    // s time-out, so a failed negotiation is reported before this gives up; either way the result
    // is false.
    return QTest::qWaitFor([&] { return outcome.told; }, 10000) && outcome.failure.kind == FailureKind::None;
}

// Reduces the caught PortEvent signals to their kinds in order of emission, so that one comparison
// checks both which events came and their sequence.
QList<PortEventKind> Kinds(const QSignalSpy& events)
{
    QList<PortEventKind> kinds;
    for (const QList<QVariant>& e : events) {
        kinds << e.at(0).value<PortEventKind>();
    }
    return kinds;
}

}  // namespace

class TestRfc2217Port : public QObject {
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("rfc2217") << "rfc2217://10.0.0.5:4001" << true << true;
        // Covers two things at once: an upper-case scheme and an IPv6 address, whose own colons
        // must not be taken for the one before the port.
        QTest::newRow("any case") << "RFC2217://[::1]:7" << true << true;
        QTest::newRow("raw tcp") << "tcp://10.0.0.5:4001" << true << false;
        QTest::newRow("no port") << "rfc2217://10.0.0.5" << false << false;
        QTest::newRow("another scheme") << "telnet://10.0.0.5:23" << false << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, network);
        QFETCH(bool, rfc2217);
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails the comparison below.
        bool telnet = !rfc2217;
        QCOMPARE(SerialLink::IsNetworkName(name, nullptr, nullptr, &telnet), network);
        if (network) {
            QCOMPARE(telnet, rfc2217);
        }
    }

    void opensAndCarriesFramesFullOfFF()
    {
        FaultyRfc2217Server server(FaultyRfc2217Server::Proper);
        SerialLink link;
        link.SetCommName(server.Name());
        QSignalSpy events(&link, &SerialLink::PortEvent);
        Outcome outcome;
        link.Open(outcome.Done());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.told, 5000);
        QCOMPARE(outcome.failure.kind, FailureKind::None);
        QVERIFY(link.IsOpen());
        // The line as the units want it, DTR and RTS raised, the server's buffers purged.
        QCOMPARE(server.Commands(), (QList<QByteArray>{"01 00 00 25 80", "02 08", "03 01", "04 01", "05 01", "05 08",
                                                        "05 0B", "0C 03"}));
        QCOMPARE(Kinds(events), (QList<PortEventKind>{PortEventKind::LineSet, PortEventKind::Opened}));

        // A korvel timing write with 255 in it, and its end byte.
        const QByteArray frame = QByteArray::fromHex("FE051102000102FFFF03FF");
        QSignalSpy chunks(&link, &SerialLink::ReceiveData);
        QVERIFY(link.Write(frame));
        // The frame has three 0xFF bytes among its 11, and telnet doubles each, so 14 bytes cross
        // the wire. Comparing with the plain frame shows that the escaping was done once and
        // undone once.
        QTRY_COMPARE_WITH_TIMEOUT(server.Received(), frame, 5000);
        server.SendData(frame);
        QVERIFY(chunks.wait(5000));
        QCOMPARE(chunks.at(0).at(0).toByteArray(), frame);

        // Line and modem state are port events, not data.
        events.clear();
        // SendRaw() is needed here because these 0xFF bytes are telnet commands and must not be
        // doubled. Each notification runs from FF FA to FF F0; 2C is the com port option, 6A line
        // state and 6B modem state, each followed by its one byte of bits.
        server.SendRaw(QByteArray::fromHex("FFFA2C6A10FFF0FFFA2C6BB0FFF0"));
        QTRY_COMPARE_WITH_TIMEOUT(events.count(), 2, 5000);
        QCOMPARE(Kinds(events), (QList<PortEventKind>{PortEventKind::LineState, PortEventKind::ModemState}));
        QCOMPARE(events.at(0).at(3).value<seqlink::ServerNote>().bits, quint8(0x10));
        QCOMPARE(events.at(1).at(3).value<seqlink::ServerNote>().bits, quint8(0xB0));
        // Outlasts the 100 ms of silence that ends a chunk, so notification bytes mistaken for
        // data would show up as a second chunk.
        QTest::qWait(200);
        QCOMPARE(chunks.count(), 1);
    }

    void failedNegotiation_data()
    {
        QTest::addColumn<FaultyRfc2217Server::Mode>("mode");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("afterTimeOut");
        QTest::newRow("never answers") << FaultyRfc2217Server::NeverAnswers << FailureKind::NotNegotiated
                                       << "the server did not answer the RFC 2217 line settings" << true;
        QTest::newRow("sets 4800 baud") << FaultyRfc2217Server::Answers4800 << FailureKind::WrongBaudRate
                                        << "the server set 4800 baud" << false;
        QTest::newRow("refuses the option") << FaultyRfc2217Server::RefusesComPort << FailureKind::NoComPortOption
                                            << "the server does not speak RFC 2217" << false;
        QTest::newRow("closes mid-negotiation") << FaultyRfc2217Server::ClosesMidNegotiation
                                                << FailureKind::ServerClosed << "the server closed the connection"
                                                << false;
    }

    void failedNegotiation()
    {
        QFETCH(FaultyRfc2217Server::Mode, mode);
        QFETCH(FailureKind, kind);
        QFETCH(QString, words);
        QFETCH(bool, afterTimeOut);
        FaultyRfc2217Server server(mode);
        SerialLink link;
        link.SetCommName(server.Name());
        QSignalSpy events(&link, &SerialLink::PortEvent);
        Outcome outcome;
        QElapsedTimer took;
        took.start();
        link.Open(outcome.Done());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.told, 10000);
        QCOMPARE(outcome.failure.kind, kind);
        QCOMPARE(seqlink::EnglishWords(outcome.failure), words);
        QVERIFY(!link.IsOpen());
        // The time-out is the open's 3 s; the others are told at once.
        QCOMPARE(took.elapsed() >= 2500, afterTimeOut);
        // Only the last event is pinned; what the link reports before giving up may differ between
        // the modes.
        QCOMPARE(Kinds(events).last(), PortEventKind::OpenFailed);
    }

    // Unlike silence about the line settings, silence about the control and purge commands does
    // not fail the open. The link reports it between LineSet and Opened, and the note says which
    // answers were missing.
    void unansweredControlIsToldAndOpens()
    {
        FaultyRfc2217Server server(FaultyRfc2217Server::NoControlAnswer);
        SerialLink link;
        link.SetCommName(server.Name());
        QSignalSpy events(&link, &SerialLink::PortEvent);
        QVERIFY(OpenAndWait(link));
        QCOMPARE(Kinds(events), (QList<PortEventKind>{PortEventKind::LineSet, PortEventKind::SettingsUnanswered,
                                                      PortEventKind::Opened}));
        const auto note = events.at(1).at(3).value<seqlink::ServerNote>();
        QVERIFY(note.controlUnanswered);
        QVERIFY(note.purgeUnanswered);
    }

    void dataBuriedInTelnet_data()
    {
        QTest::addColumn<FaultyRfc2217Server::Mode>("mode");
        QTest::newRow("a command between every byte") << FaultyRfc2217Server::CommandsBetweenBytes;
        QTest::newRow("a flood of IAC NOP") << FaultyRfc2217Server::FloodsNop;
    }

    void dataBuriedInTelnet()
    {
        QFETCH(FaultyRfc2217Server::Mode, mode);
        FaultyRfc2217Server server(mode);
        SerialLink link;
        link.SetCommName(server.Name());
        QVERIFY(OpenAndWait(link));
        // The spies are attached after the open, so they count only what the data below causes.
        QSignalSpy chunks(&link, &SerialLink::ReceiveData);
        QSignalSpy arrived(&link, &SerialLink::BytesArrived);
        const QByteArray frame = QByteArray::fromHex("FE0107000102FF0000FFFF");
        server.SendData(frame);
        QVERIFY(chunks.wait(5000));
        // Three times the 100 ms chunk silence: a frame broken up by the commands around it would
        // have produced a second chunk by now.
        QTest::qWait(300);
        QCOMPARE(chunks.count(), 1);
        QCOMPARE(chunks.at(0).at(0).toByteArray(), frame);
        // BytesArrived may deliver the frame in several pieces, so only the joined bytes are
        // compared, not the number of signals.
        QByteArray all;
        for (const QList<QVariant>& a : arrived) {
            all += a.at(0).toByteArray();
        }
        QCOMPARE(all, frame);
        // Writes still leave escaped once, whatever the server says meanwhile.
        QVERIFY(link.Write(frame));
        QTRY_COMPARE_WITH_TIMEOUT(server.Received(), frame, 5000);
    }

    void silenceTimesDataBytesOnly()
    {
        // Telnet commands keep coming while the unit is silent: the chunk
        // still ends 100 ms after the last data byte.
        FaultyRfc2217Server server(FaultyRfc2217Server::Proper);
        SerialLink link;
        link.SetCommName(server.Name());
        QVERIFY(OpenAndWait(link));
        QSignalSpy chunks(&link, &SerialLink::ReceiveData);
        server.SendData(QByteArray::fromHex("FE0107"));
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(30);
            // FF F1 is IAC NOP, a complete command without data. Ten of them at 30 ms intervals
            // stretch over about 300 ms.
            server.SendRaw(QByteArray::fromHex("FFF1"));
        }
        // The first chunk must be out before more data is sent, or the next three bytes could join
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(chunks.count(), 1, 5000);
        server.SendData(QByteArray::fromHex("0000FF"));
        QTRY_COMPARE_WITH_TIMEOUT(chunks.count(), 2, 5000);
        QCOMPARE(chunks.at(0).at(0).toByteArray(), QByteArray::fromHex("FE0107"));
        QCOMPARE(chunks.at(1).at(0).toByteArray(), QByteArray::fromHex("0000FF"));
    }

    void subnegotiationThatNeverEnds()
    {
        FaultyRfc2217Server server(FaultyRfc2217Server::Proper);
        SerialLink link;
        link.SetCommName(server.Name());
        QVERIFY(OpenAndWait(link));
        QSignalSpy arrived(&link, &SerialLink::BytesArrived);
        QSignalSpy events(&link, &SerialLink::PortEvent);
        // Opens a line state subnegotiation and leaves out the closing FF F0. The filler holds no
        // 0xFF, so nothing in it can end the subnegotiation.
        server.SendRaw(QByteArray::fromHex("FFFA2C6A"));
        const QByteArray filler(64 * 1024, 'A');
        for (int i = 0; i < 64; ++i) {  // 4 MB, never a data byte
            server.SendRaw(filler);
        }
        QTest::qWait(1000);
        QCOMPARE(arrived.count(), 0);
        // It ends at last: the stream goes on with data, and the overlong
        // notification is no event.
        server.SendRaw(QByteArray::fromHex("FFF0FE01"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, 10000);
        QCOMPARE(arrived.at(0).at(0).toByteArray(), QByteArray::fromHex("FE01"));
        QCOMPARE(events.count(), 0);
        QVERIFY(link.IsOpen());
    }

    // The link reconnects by itself after a loss, without another Open(), and has to repeat the
    // whole negotiation because the new connection knows nothing of the old settings.
    void serverGoesAwayAndNegotiatesAgain()
    {
        FaultyRfc2217Server server(FaultyRfc2217Server::Proper);
        SerialLink link;
        link.SetCommName(server.Name());
        QVERIFY(OpenAndWait(link));
        QSignalSpy events(&link, &SerialLink::PortEvent);
        server.Drop();
        QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 2, 10000);
        // A second connection is not yet an open port: the negotiation still has to finish before
        // the events are complete and Write() can be tried.
        QTRY_VERIFY_WITH_TIMEOUT(link.IsOpen(), 10000);
        QCOMPARE(Kinds(events), (QList<PortEventKind>{PortEventKind::Lost, PortEventKind::LineSet,
                                                      PortEventKind::Reconnected}));
        QCOMPARE(events.at(0).at(2).value<seqlink::PortFailure>().kind, FailureKind::ServerClosed);
        // The server's list runs on across connections: 8 commands from the first open plus the
        // same number from the second make 16.
        QCOMPARE(server.Commands().size(), 16);  // the line set again
        const QByteArray frame = QByteArray::fromHex("FEFF");
        QVERIFY(link.Write(frame));
        QTRY_COMPARE_WITH_TIMEOUT(server.Received(), frame, 5000);
    }
};

// Supplies an event loop through QCoreApplication, which the sockets and timers need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestRfc2217Port)
#include "tst_Rfc2217Port.moc"
