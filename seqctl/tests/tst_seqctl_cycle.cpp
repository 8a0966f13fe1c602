// An outlet cycle from the command line against the simulators: the off-time
// as the unit saw it (between the outlet going off and on again), the result
// printed, and the off-time's option refused where it does not belong.
#include <QJsonDocument>

#include "SeqctlKit.h"
#include "SimProcess.h"

namespace {

// When the simulated unit switched one outlet, and which way: {t, on}.
QList<QPair<qint64, bool>> Switches(const SimProcess& sim, int unit, int outlet)
{
    // Switches are collected in the order the simulator reported them, so a caller can pick them
    // by index. An outlet with no reported switch gives an empty list.
    QList<QPair<qint64, bool>> found;
    for (const QJsonObject& e : sim.Events(QStringLiteral("outlet"))) {
        // A unit of 0 turns the address check off, which the power row relies on. With unit 5 an
        // event must match both outlet and address.
        if (e.value("outlet").toInt() != outlet || (unit > 0 && e.value("address").toInt() != unit)) {
            continue;
        }
        // Outlet events come in two shapes, one with a "closed" key and one with "on". Either way
        // the number 1 means the outlet is on.
        const bool on = e.contains("closed") ? e.value("closed").toInt() == 1 : e.value("on").toInt() == 1;
        found << qMakePair(qint64(e.value("t").toDouble()), on);
    }
    return found;
}

}  // namespace

class SeqctlCycleTest : public QObject {
    Q_OBJECT
private slots:
    void offTimeAtTheUnit_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("on");     // puts the outlet on first
        QTest::addColumn<QStringList>("cycle");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("printed");
        // The unit column is 5 here, so only events from address 5 count. The other simulated
        // units cannot disturb the timing.
        QTest::newRow("korvel") << "korvel" << QStringList{"--units", "5"} << QStringList{"outlet", "5", "close", "3"}
                                << QStringList{"outlet", "5", "cycle", "3", "--off-seconds", "2"} << 5
                                << R"({"acknowledged":true,"off_seconds":2,"outlet":3,"unit":5})";
        // This row passes the off-time as one word with an equals sign, so the two rows together
        // cover both ways of writing the option.
        QTest::newRow("power") << "power" << QStringList{} << QStringList{"outlet", "3", "on"}
                               << QStringList{"outlet", "3", "cycle", "--off-seconds=2"} << 0
                               << R"({"acknowledged":true,"off_seconds":2,"outlet":3})";
    }
    void offTimeAtTheUnit()
    {
        QFETCH(QString, protocol);
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, on);
        QFETCH(QStringList, cycle);
        QFETCH(int, unit);
        QFETCH(QString, printed);
        SimProcess sim;
        QVERIFY(sim.Start(QStringLiteral("%1").arg(protocol == "korvel" ? KORVEL_SIM : POWER_SIM),
                          simArgs + QStringList{"--reply-gap", "0"}));
        const QStringList common{"--json", "--port", sim.Link(), protocol};
        QCOMPARE(RunSeqctl(common + on).exitCode, 0);
        // The preparing switch must be in the event list before the cycle starts. It takes index
        // 0, which leaves indexes 1 and 2 for the cycle's own off and on.
        QTRY_COMPARE(Switches(sim, unit, 3).size(), 1);

        const SeqctlRun r = RunSeqctl(common + cycle);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.allJson);
        QCOMPARE(r.lines.last(), printed);
        const auto switches = Switches(sim, unit, 3);
        QCOMPARE(switches.size(), 3);
        QCOMPARE(switches[1].second, false);
        QCOMPARE(switches[2].second, true);
        // Both times come from the simulator's events, so starting the seqctl process adds nothing
        // to the result. Off at t=5000 and on at t=7040 gives 2040 ms, which passes; 2101 ms would
        // fail.
        const qint64 offMs = switches[2].first - switches[1].first;
        qInfo("off for %lld ms at the unit", offMs);
        QVERIFY2(qAbs(offMs - 2000) <= 100, qPrintable(QStringLiteral("off for %1 ms").arg(offMs)));
    }

    // Refused before anything is sent: exit 2.
    void offTimeRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        // The values 0 and 301 lie just outside what the option takes, and the message has to name
        // the option.
        QTest::newRow("too short") << QStringList{"outlet", "5", "cycle", "1", "--off-seconds", "0"} << "--off-seconds";
        QTest::newRow("too long") << QStringList{"outlet", "5", "cycle", "1", "--off-seconds", "301"} << "--off-seconds";
        QTest::newRow("not a cycle") << QStringList{"outlet", "5", "close", "1", "--off-seconds", "2"} << "cycle only";
        QTest::newRow("no outlet") << QStringList{"outlet", "5", "cycle"} << "UNIT close|open|cycle K";
    }
    void offTimeRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        SimProcess sim;
        // Unit 5 exists in this simulator, so a refusal cannot be put down to an absent unit.
        QVERIFY(sim.Start(QStringLiteral(KORVEL_SIM), {"--units", "5"}));
        const SeqctlRun r = RunSeqctl(QStringList{"--port", sim.Link(), "korvel"} + args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QVERIFY(sim.Events(QStringLiteral("request")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SeqctlCycleTest)
#include "tst_seqctl_cycle.moc"
