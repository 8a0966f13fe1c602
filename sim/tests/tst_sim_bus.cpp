// korvel-sim as the bus console sees it: requests built by BusCodec go out
// through the real serial link, replies come back as chunks and are decoded
// by BusCodec. What the simulated units keep and do is read from the
// simulator's own state lines.
#include <QtTest>

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include "BusCodec.h"
#include "HostLine.h"
#include "SimProcess.h"

using namespace korvel;

Q_DECLARE_METATYPE(std::vector<korvel::Bytes>)

namespace {

template <typename T>
T As(const QByteArray& chunk)
{
    const BusCodec::Reply r =
        BusCodec::Decode(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()));
    if (!std::holds_alternative<T>(r)) {
        qWarning() << "reply" << chunk.toHex(' ') << "is of kind" << r.index();
        return T{};
    }
    return std::get<T>(r);
}

QJsonObject UnitState(const SimProcess& sim, int address)
{
    for (const QJsonValue& u : sim.State().value(QStringLiteral("units")).toArray()) {
        if (u.toObject().value(QStringLiteral("address")).toInt() == address) {
            return u.toObject();
        }
    }
    return {};
}

QList<int> Outlets(const SimProcess& sim, int address)
{
    return Ints(UnitState(sim, address).value(QStringLiteral("outlets")));
}

QList<int> ToList(const std::array<std::uint8_t, 8>& a) { return QList<int>(a.begin(), a.end()); }

}  // namespace

class TestSimBus : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<HostLine> host;

    void startBus(const QStringList& args)
    {
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->Start(QStringLiteral(KORVEL_SIM), args));
        host = std::make_unique<HostLine>(sim->Link());
    }

    // Sends a request and waits for `replies` more chunks.
    void exchange(const Bytes& request, int replies = 1)
    {
        const qsizetype before = host->Chunks().size();
        host->Send(request);
        QTRY_COMPARE_WITH_TIMEOUT(host->Chunks().size(), before + replies, 5000);
    }

private slots:
    void cleanup()
    {
        host.reset();
        if (sim) {
            QVERIFY2(sim->Stop(), "the simulator did not end cleanly");
        }
        sim.reset();
    }

    // Address requests reach the address unit only; a unit's address,
    // once set, is the one it answers to.
    void addressUnitAnswersAddressRequests()
    {
        startBus({"--units", "1,5,12", "--address-unit", "5"});

        exchange(BusCodec::QueryAddress());
        QCOMPARE(As<BusCodec::AddressReport>(host->Chunks().last()).address, 5);

        exchange(BusCodec::SetAddress(7));
        QCOMPARE(host->Chunks().last(), Unhex("FE000001FF"));
        QTRY_COMPARE(sim->State().value("addressUnit").toInt(), 7);
        QCOMPARE(UnitState(*sim, 5), QJsonObject());

        exchange(BusCodec::QueryAddress());
        QCOMPARE(As<BusCodec::AddressReport>(host->Chunks().last()).address, 7);
        exchange(BusCodec::QueryStatus(7));
        QCOMPARE(As<BusCodec::StatusReport>(host->Chunks().last()).address, 7);

        // Nobody at 5 any more, nor at 9: silence, and the simulator says why.
        host->Send(BusCodec::QueryStatus(5));
        host->Send(BusCodec::QueryStatus(9));
        QTRY_COMPARE(sim->Events("ignored").size(), 2);
        QTest::qWait(400);
        QCOMPARE(host->Chunks().size(), 4);
    }

    // --tcp serves the same unit on 127.0.0.1, beside the pseudo-terminal,
    // as a serial device server would; "drop" and "tcp off/on" play a
    // server that goes away and comes back.
    void networkLine()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        startBus({"--units", "1", "--tcp", QString::number(port)});
        HostLine net(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
        QVERIFY(net.Link().IsOpen());
        QTRY_COMPARE(sim->Events("client").size(), 1);

        net.Send(BusCodec::QueryAddress());
        QTRY_COMPARE_WITH_TIMEOUT(net.Chunks().size(), 1, 5000);
        QCOMPARE(As<BusCodec::AddressReport>(net.Chunks().last()).address, 1);
        // The pseudo-terminal still plays the same unit.
        exchange(BusCodec::QueryAddress(), 1);
        QCOMPARE(As<BusCodec::AddressReport>(host->Chunks().last()).address, 1);

        // The server closes the connection: lost, then connected again.
        QSignalSpy lost(&net.Link(), &seqlink::SerialLink::DeviceLost);
        QSignalSpy back(&net.Link(), &seqlink::SerialLink::DeviceReconnected);
        sim->Command(QStringLiteral("tcp off"));
        sim->Command(QStringLiteral("drop"));
        QVERIFY(lost.wait(5000));
        QTest::qWait(2200);
        QCOMPARE(back.count(), 0);  // refused meanwhile
        sim->Command(QStringLiteral("tcp on"));
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 5000);
        const qsizetype before = net.Chunks().size();
        net.Send(BusCodec::QueryStatus(1));
        QTRY_COMPARE_WITH_TIMEOUT(net.Chunks().size(), before + 1, 5000);
        QCOMPARE(As<BusCodec::StatusReport>(net.Chunks().last()).address, 1);

        // Loopback only: no other address of this machine answers.
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QTcpSocket outside;
            outside.connectToHost(a, port);
            QVERIFY2(!outside.waitForConnected(2000), qPrintable(a.toString()));
        }
    }

    // Each unit keeps its own timing; a report gives back what was set.
    void timingIsKeptPerUnit()
    {
        startBus({"--units", "1,12", "--power-on", "1,1,1,1,1,1,1,1", "--power-off", "2,2,2,2,2,2,2,2"});

        exchange(BusCodec::SetPowerOnTiming(12, {5, 0, 255, 1, 2, 3, 4, 9}));
        QCOMPARE(As<BusCodec::PowerOnTimingStored>(host->Chunks().last()).address, 12);
        exchange(BusCodec::SetPowerOffTiming(12, {1, 255, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(As<BusCodec::PowerOffTimingStored>(host->Chunks().last()).address, 12);

        exchange(BusCodec::QueryPowerOnTiming(12));
        const auto on = As<BusCodec::PowerOnTimingReport>(host->Chunks().last());
        QCOMPARE(on.address, 12);
        QCOMPARE(ToList(on.t), QList<int>({5, 0, 255, 1, 2, 3, 4, 9}));
        exchange(BusCodec::QueryPowerOffTiming(12));
        QCOMPARE(ToList(As<BusCodec::PowerOffTimingReport>(host->Chunks().last()).t),
                 QList<int>({1, 255, 3, 4, 5, 6, 7, 8}));

        exchange(BusCodec::QueryPowerOnTiming(1));
        QCOMPARE(ToList(As<BusCodec::PowerOnTimingReport>(host->Chunks().last()).t), QList<int>(8, 1));
        QCOMPARE(Ints(UnitState(*sim, 1).value("powerOff")), QList<int>(8, 2));
    }

    void outletCommands_data()
    {
        QTest::addColumn<std::vector<Bytes>>("requests");
        QTest::addColumn<QStringList>("acks");
        QTest::addColumn<QList<int>>("outlets");

        QTest::newRow("close 3") << std::vector<Bytes>{BusCodec::CloseOutlet(1, 3)}
                                 << QStringList{"FE 01 00 01 03 FF"} << QList<int>{0, 0, 1, 0, 0, 0, 0, 0};
        QTest::newRow("close then open 3")
            << std::vector<Bytes>{BusCodec::CloseOutlet(1, 3), BusCodec::OpenOutlet(1, 3)}
            << QStringList{"FE 01 00 01 03 FF", "FE 01 00 02 03 FF"} << QList<int>(8, 0);
        QTest::newRow("linked switch 1 -> 8")
            << std::vector<Bytes>{BusCodec::CloseOutlet(1, 1), BusCodec::LinkedSwitch(1, 1, 8)}
            << QStringList{"FE 01 00 01 01 FF", "FE 01 00 07 01 08 FF"} << QList<int>{0, 0, 0, 0, 0, 0, 0, 1};
        QTest::newRow("linked switch, one outlet both ways")
            << std::vector<Bytes>{BusCodec::LinkedSwitch(1, 4, 4)}
            << QStringList{"FE 01 00 07 04 04 FF"} << QList<int>{0, 0, 0, 1, 0, 0, 0, 0};
        QTest::newRow("no outlet 0") << std::vector<Bytes>{BusCodec::CloseOutlet(1, 0)} << QStringList{}
                                     << QList<int>(8, 0);
        QTest::newRow("no outlet 9") << std::vector<Bytes>{BusCodec::CloseOutlet(1, 9)} << QStringList{}
                                     << QList<int>(8, 0);
        QTest::newRow("linked switch to outlet 0")
            << std::vector<Bytes>{BusCodec::LinkedSwitch(1, 2, 0)} << QStringList{} << QList<int>(8, 0);
    }

    // The unit's outlets follow the commands; the status report tells the
    // same outlets as the simulator's state.
    void outletCommands()
    {
        QFETCH(std::vector<Bytes>, requests);
        QFETCH(QStringList, acks);
        QFETCH(QList<int>, outlets);
        startBus({});

        for (const Bytes& r : requests) {
            host->Send(r);
        }
        QTRY_COMPARE(sim->Events("request").size() + sim->Events("ignored").size(), qsizetype(requests.size()));
        QTRY_COMPARE(host->Chunks().size(), acks.size());
        for (int i = 0; i < acks.size(); ++i) {
            QCOMPARE(host->Chunks().at(i), QByteArray::fromHex(acks.at(i).toLatin1()));
        }
        QCOMPARE(Outlets(*sim, 1), outlets);

        exchange(BusCodec::QueryStatus(1));
        const auto status = As<BusCodec::StatusReport>(host->Chunks().last());
        QCOMPARE(host->Chunks().last().size(), 18);
        QCOMPARE(ToList(status.outlets), outlets);
        QCOMPARE(BusCodec::VersionText(status.version), std::string("1.0.0.3"));
    }

    // "Device on" reaches every unit: each runs its power-on sequence in
    // real (scaled) time, outlets closing in the order of their times, then
    // reports "on"; "device off" opens them in the order of their off times.
    void powerSequencesRunInRealTime()
    {
        // One timing second is 50 ms; outlet 8 closes long after the others.
        startBus({"--units", "1,2", "--time-scale", "0.05", "--firmware", "2.1.0.7"});
        exchange(BusCodec::SetPowerOnTiming(1, {3, 1, 0, 2, 0, 0, 0, 40}));
        exchange(BusCodec::SetPowerOffTiming(1, {4, 3, 2, 1, 1, 1, 1, 6}));
        sim->ClearEvents();

        exchange(BusCodec::DeviceOn());
        QCOMPARE(host->Chunks().last(), Unhex("FE00000201FF"));
        const QByteArray ack = host->Chunks().last();
        QVERIFY(std::holds_alternative<std::monostate>(
            BusCodec::Decode(reinterpret_cast<const std::uint8_t*>(ack.constData()), std::size_t(ack.size()))));

        // Outlets 2, 4, 1 closed; 8 still waits: the unit is switching on.
        QTRY_COMPARE(Outlets(*sim, 1), QList<int>({1, 1, 0, 1, 0, 0, 0, 0}));
        exchange(BusCodec::QueryStatus(1));
        auto status = As<BusCodec::StatusReport>(host->Chunks().last());
        QCOMPARE(int(status.unitState), 2);
        QCOMPARE(BusCodec::UnitStateText(status.unitState), std::string("正在开机"));
        QCOMPARE(ToList(status.outlets), QList<int>({1, 1, 0, 1, 0, 0, 0, 0}));
        QCOMPARE(BusCodec::VersionText(status.version), std::string("2.1.0.7"));

        QTRY_COMPARE_WITH_TIMEOUT(UnitState(*sim, 1).value("state").toInt(), 1, 10000);
        QTRY_COMPARE(UnitState(*sim, 2).value("state").toInt(), 1);
        QList<int> order;
        for (const QJsonObject& e : sim->Events("outlet")) {
            if (e.value("address").toInt() == 1) {
                order << e.value("outlet").toInt();
            }
        }
        QCOMPARE(order, QList<int>({2, 4, 1, 8}));
        QCOMPARE(Outlets(*sim, 2), QList<int>(8, 1));  // default timing: all powered

        sim->ClearEvents();
        exchange(BusCodec::DeviceOff());
        QTRY_COMPARE(UnitState(*sim, 1).value("state").toInt(), 0);
        QTRY_COMPARE(UnitState(*sim, 2).value("state").toInt(), 0);
        order.clear();
        for (const QJsonObject& e : sim->Events("outlet")) {
            if (e.value("address").toInt() == 1) {
                order << e.value("outlet").toInt();
            }
        }
        QCOMPARE(order, QList<int>({4, 2, 1, 8}));  // the closed ones, by off time
        exchange(BusCodec::QueryStatus(1));
        status = As<BusCodec::StatusReport>(host->Chunks().last());
        QCOMPARE(int(status.unitState), 0);
        QCOMPARE(ToList(status.outlets), QList<int>(8, 0));
    }

    // A unit finds a request behind line noise and across pieces, and
    // forgets a torn request once the line has been quiet.
    void requestsAmidNoiseAndPieces()
    {
        startBus({});
        host->SendRaw(Unhex("1234FE0101"));
        QTest::qWait(30);
        host->SendRaw(Unhex("0000FF"));
        QTRY_COMPARE(host->Chunks().size(), 1);
        QCOMPARE(As<BusCodec::StatusReport>(host->Chunks().last()).address, 1);

        host->SendRaw(Unhex("FE0101"));  // torn: the rest never comes
        QTest::qWait(800);
        exchange(BusCodec::QueryPowerOnTiming(1));
        QCOMPARE(As<BusCodec::PowerOnTimingReport>(host->Chunks().last()).address, 1);
        QTest::qWait(300);
        QCOMPARE(host->Chunks().size(), 2);
        QStringList noise;
        for (const QJsonObject& e : sim->Events("noise")) {
            noise << e.value("bytes").toString();
        }
        QCOMPARE(noise.join(' '), QStringLiteral("12 34 FE 01 01"));
    }
};

QTEST_GUILESS_MAIN(TestSimBus)
#include "tst_sim_bus.moc"
