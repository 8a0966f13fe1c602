// power-sim as the setup program sees it: payloads built by SeqCodec go out
// framed through the real serial link, replies come back as chunks and are
// decoded by SeqCodec.
#include <QtTest>

#include <memory>

#include "HostLine.h"
#include "SeqCodec.h"
#include "SimProcess.h"

using namespace power;

namespace {

SeqCodec::Reply Decode(const QByteArray& chunk)
{
    return SeqCodec::Decode(reinterpret_cast<const std::uint8_t*>(chunk.constData()), std::size_t(chunk.size()));
}

template <typename T>
QList<int> Slots(const QByteArray& chunk)
{
    const SeqCodec::Reply r = Decode(chunk);
    if (!std::holds_alternative<T>(r)) {
        qWarning() << "reply" << chunk.toHex(' ') << "is of kind" << r.index();
        return {};
    }
    // A structured binding: "slots" is a Qt keyword.
    const auto& [values] = std::get<T>(r);
    return QList<int>(values.begin(), values.end());
}

}  // namespace

class TestSimSequencer : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<HostLine> host;

    void startUnit(const QStringList& args)
    {
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->Start(QStringLiteral(POWER_SIM), args));
        host = std::make_unique<HostLine>(sim->Link());
    }

    void exchange(const Bytes& payload)
    {
        const qsizetype before = host->Chunks().size();
        host->Send(SeqCodec::Frame(payload));
        QTRY_COMPARE_WITH_TIMEOUT(host->Chunks().size(), before + 1, 5000);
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

    // Currents follow the outlets that are on and the travelling screen;
    // slot 10 is their total; a slot above its threshold is in alarm.
    void currentsAndAlarmsFollowTheUnit()
    {
        startUnit({"--noise", "0", "--loads", "100,200,300,400,500,600,700,800", "--screen-load", "50",
                   "--time-scale", "0.01", "--screen-travel", "150"});

        exchange(SeqCodec::OutletSwitch(2, true));
        QCOMPARE(host->Chunks().last(), QByteArray::fromHex("A0A9009302 01"));
        QVERIFY(std::holds_alternative<SeqCodec::OperationDone>(Decode(host->Chunks().last())));
        exchange(SeqCodec::OutletSwitch(5, true));
        exchange(SeqCodec::ReadCurrents());
        QCOMPARE(Slots<SeqCodec::Currents>(host->Chunks().last()), QList<int>({0, 200, 0, 0, 500, 0, 0, 0, 0, 700}));

        std::array<std::int32_t, 10> thresholds{};
        thresholds.fill(1000);
        thresholds[4] = 499;  // outlet 5 draws 500
        thresholds[9] = 650;  // the total is 700
        exchange(SeqCodec::WriteThresholds(thresholds));
        QVERIFY(std::holds_alternative<SeqCodec::TableSaved>(Decode(host->Chunks().last())));
        exchange(SeqCodec::ReadAlarmStates());
        QCOMPARE(Slots<SeqCodec::AlarmStates>(host->Chunks().last()), QList<int>({0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

        // The screen motor draws while the screen travels (1.5 s here), then stops.
        exchange(SeqCodec::ScreenDown());
        QCOMPARE(host->Chunks().last(), QByteArray::fromHex("A0A9009200"));
        QVERIFY(std::holds_alternative<std::monostate>(Decode(host->Chunks().last())));
        exchange(SeqCodec::ReadCurrents());
        QCOMPARE(Slots<SeqCodec::Currents>(host->Chunks().last()), QList<int>({0, 200, 0, 0, 500, 0, 0, 0, 50, 750}));
        QTRY_COMPARE_WITH_TIMEOUT(sim->State().value("screenMoving").toBool(), false, 10000);
        QCOMPARE(sim->State().value("screen").toString(), QStringLiteral("down"));
        exchange(SeqCodec::OutletSwitch(2, false));
        exchange(SeqCodec::ReadCurrents());
        QCOMPARE(Slots<SeqCodec::Currents>(host->Chunks().last()), QList<int>({0, 0, 0, 0, 500, 0, 0, 0, 0, 500}));
    }

    // Readings carry a little noise around each load, never more than asked.
    void currentsCarryBoundedNoise()
    {
        startUnit({"--noise", "5", "--loads", "1000"});
        exchange(SeqCodec::OutletSwitch(1, true));
        QSet<int> seen;
        for (int i = 0; i < 6; ++i) {
            exchange(SeqCodec::ReadCurrents());
            const int mA = Slots<SeqCodec::Currents>(host->Chunks().last()).value(0);
            QVERIFY2(mA >= 995 && mA <= 1005, qPrintable(QString::number(mA)));
            seen << mA;
        }
        QVERIFY(seen.size() > 1);
    }

    // "System on" switches the outlets on at their switch-on delays (0: not
    // at all) and moves the screen by slots 9 and 10; "system off" switches
    // every outlet off at its switch-off delay.
    void systemSequencesFollowTheDelayTables()
    {
        startUnit({"--time-scale", "0.05", "--screen-travel", "1",
                   "--switch-on", "3,1,0,0,0,0,0,2,0,4", "--switch-off", "1,0,0,0,0,0,0,5,0,0"});

        exchange(SeqCodec::SystemOn());
        QCOMPARE(host->Chunks().last(), QByteArray::fromHex("A0A9009001"));
        QTRY_COMPARE(sim->State().value("system").toInt(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(sim->State().value("system").toInt(), 1, 10000);
        QList<int> order;
        for (const QJsonObject& e : sim->Events("outlet")) {
            order << e.value("outlet").toInt();
        }
        QCOMPARE(order, QList<int>({2, 8, 1}));
        QCOMPARE(Ints(sim->State().value("outlets")), QList<int>({1, 1, 0, 0, 0, 0, 0, 1}));
        QCOMPARE(sim->State().value("screen").toString(), QStringLiteral("down"));

        sim->ClearEvents();
        exchange(SeqCodec::SystemOff());
        QTRY_COMPARE_WITH_TIMEOUT(sim->State().value("system").toInt(), 0, 10000);
        order.clear();
        for (const QJsonObject& e : sim->Events("outlet")) {
            order << e.value("outlet").toInt();
        }
        QCOMPARE(order, QList<int>({2, 1, 8}));
        QCOMPARE(Ints(sim->State().value("outlets")), QList<int>(8, 0));
    }

    // A pushing unit sends currents and alarm states on its own, each in a
    // chunk of its own.
    void pushedReadingsArriveAsChunksOfTheirOwn()
    {
        startUnit({"--push", "--push-interval", "400", "--noise", "0", "--loads", "300"});
        exchange(SeqCodec::OutletSwitch(3, true));
        QTRY_VERIFY_WITH_TIMEOUT(host->Chunks().size() >= 5, 10000);
        int currents = 0;
        int alarms = 0;
        for (const QByteArray& chunk : host->Chunks().mid(1)) {
            const SeqCodec::Reply r = Decode(chunk);
            currents += std::holds_alternative<SeqCodec::Currents>(r);
            alarms += std::holds_alternative<SeqCodec::AlarmStates>(r);
            QCOMPARE(chunk.size(), std::holds_alternative<SeqCodec::Currents>(r) ? 24 : 14);
        }
        QVERIFY(currents >= 2);
        QVERIFY(alarms >= 2);
        QCOMPARE(currents + alarms, host->Chunks().size() - 1);
        QCOMPARE(Slots<SeqCodec::Currents>(host->Chunks().at(host->Chunks().size() - 2)).value(2), 300);
    }

    void malformedRequestsGetNoAnswer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("outlet 0") << QByteArray::fromHex("A001A9930001B1");
        QTest::newRow("outlet 9") << QByteArray::fromHex("A001A9930901B1");
        QTest::newRow("outlet state 2") << QByteArray::fromHex("A001A9930102B1");
        QTest::newRow("delay table with threshold size")
            << QByteArray::fromHex("A001A99400140102030405060708090A0102030405060708090AB1");
        QTest::newRow("read of table 0x10") << QByteArray::fromHex("A001A995100AB1");
        QTest::newRow("system 2") << QByteArray::fromHex("A001A99002B1");
    }

    // A request the unit cannot carry out is not answered and changes nothing.
    void malformedRequestsGetNoAnswer()
    {
        QFETCH(QByteArray, request);
        startUnit({});
        const QJsonObject before = sim->State();
        host->SendRaw(request);
        QTRY_COMPARE(sim->Events("ignored").size() + sim->Events("noise").size() > 0, true);
        QTest::qWait(300);
        QCOMPARE(host->Chunks().size(), 0);
        for (const char* key : {"system", "outlets", "switchOn", "switchOff", "thresholds"}) {
            QCOMPARE(sim->State().value(key), before.value(key));
        }
    }
};

QTEST_GUILESS_MAIN(TestSimSequencer)
#include "tst_sim_sequencer.moc"
