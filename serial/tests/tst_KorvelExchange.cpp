// One korvel exchange end to end: a status query built by BusCodec goes out
// through the link, the unit on the other end of a pseudo-terminal answers,
// and the reply comes back as one chunk that BusCodec decodes.
#include <QtTest>

#include "BusCodec.h"
#include "PtyPair.h"
#include "SerialLink.h"

using namespace korvel;
using seqlink::SerialLink;
using seqtest::PtyPair;

class TestKorvelExchange : public QObject {
    Q_OBJECT
private slots:
    void statusQuery();
};

void TestKorvelExchange::statusQuery()
{
    PtyPair unit;
    QVERIFY(unit.IsValid());
    unit.BindTo(1);
    SerialLink link;
    link.Open();
    QSignalSpy received(&link, &SerialLink::ReceiveData);

    const Bytes request = BusCodec::QueryStatus(7);
    const QByteArray frame(reinterpret_cast<const char*>(request.data()), qsizetype(request.size()));
    QVERIFY(link.Write(frame));
    QCOMPARE(unit.Receive(6), QByteArray::fromHex("FE01070000FF"));

    // Unit 7, version 1.2.0.5, switched on, outlets 1, 3 and 8 closed.
    const QByteArray reply = QByteArray::fromHex("FE07000001020005010100010000000001FF");
    QCOMPARE(reply.size(), 18);
    QVERIFY(unit.Send(reply));
    QVERIFY(received.wait(5000));
    QTest::qWait(200);
    QCOMPARE(received.count(), 1);
    const QByteArray chunk = received.at(0).at(0).toByteArray();
    QCOMPARE(chunk, reply);

    const Bytes bytes(chunk.begin(), chunk.end());
    const BusCodec::Reply decoded = BusCodec::Decode(bytes);
    const auto* status = std::get_if<BusCodec::StatusReport>(&decoded);
    QVERIFY(status);
    QCOMPARE(int(status->address), 7);
    QCOMPARE(BusCodec::VersionText(status->version), std::string("1.2.0.5"));
    QCOMPARE(int(status->unitState), 1);
    const std::array<std::uint8_t, 8> outlets{1, 0, 1, 0, 0, 0, 0, 1};
    QVERIFY(status->outlets == outlets);
}

QTEST_GUILESS_MAIN(TestKorvelExchange)
#include "tst_KorvelExchange.moc"
