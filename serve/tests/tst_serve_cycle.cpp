// Outlet cycles through the server against the simulators: the off-time as
// the unit saw it, the cycle's phases on the live stream and its one row in
// the log; a line lost in the off-time and a cancel, each leaving the outlet
// off and saying so.
#include <QtTest>

#include "ServeKit.h"

using namespace servetest;

namespace {

// When the simulated unit switched one outlet, and which way: {t, on}.
QList<QPair<qint64, bool>> OutletSwitches(const SimProcess& sim, int unit, int outlet)
{
    QList<QPair<qint64, bool>> found;
    for (const QJsonObject& e : sim.Events(QStringLiteral("outlet"))) {
        if (e.value("outlet").toInt() != outlet || (unit > 0 && e.value("address").toInt() != unit)) {
            continue;
        }
        const bool on = e.contains("closed") ? e.value("closed").toInt() == 1 : e.value("on").toInt() == 1;
        found << qMakePair(qint64(e.value("t").toDouble()), on);
    }
    return found;
}

bool IsCycle(const QJsonObject& e, int id, const QString& phase)
{
    const QJsonObject c = e.value("cycle").toObject();
    return e.value("kind") == "cycle" && c.value("cycle").toInt() == id && c.value("phase") == phase;
}

}  // namespace

class ServeCycle : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Venue> v_;
    QTemporaryDir data_;

    Response Post(const QByteArray& path, const QByteArray& body = {}) { return Call(v_->Port(), "POST", path, body); }
    // The log's rows of one kind and rack, newest first.
    QJsonArray Rows(const QByteArray& rack)
    {
        return Call(v_->Port(), "GET", "/api/log?kind=switch&rack=" + rack).Json().value("entries").toArray();
    }
    int Start(const QByteArray& rack, const QByteArray& body)
    {
        const Response r = Post("/api/racks/" + rack + "/cycle", body);
        return r.status == 202 ? r.Json().value("cycle").toInt() : -r.status;
    }

private slots:
    // One venue for all: the line lost comes last, as the power rack's line stays down.
    void initTestCase()
    {
        v_ = std::make_unique<Venue>();
        v_->venueKeys.insert("cycle_off_seconds", 1);
        serve::ServerOptions options;
        options.dataDir = data_.path();
        QVERIFY(v_->Start({}, 0.2, options));
    }
    void cleanupTestCase() { v_.reset(); }

    // The off-time measured where it counts, the phases told as they come,
    // and one row saying who cycled what and how it ended.
    void offTimeAtTheUnit_data()
    {
        QTest::addColumn<QByteArray>("rack");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("outlet");
        QTest::addColumn<QString>("name");
        QTest::newRow("korvel") << QByteArray("bus") << QByteArray(R"({"unit":5,"outlet":2,"off_seconds":2})") << 5 << 2
                                << "功放 2";
        QTest::newRow("power") << QByteArray("amps") << QByteArray(R"({"outlet":1,"off_seconds":2})") << 0 << 1 << "主扩 L";
    }
    void offTimeAtTheUnit()
    {
        QFETCH(QByteArray, rack);
        QFETCH(QByteArray, body);
        QFETCH(int, unit);
        QFETCH(int, outlet);
        QFETCH(QString, name);
        SimProcess& sim = rack == "bus" ? v_->bus : v_->amps;
        // The outlet on first, so that the cycle's off is a change the unit tells.
        const QStringList on = unit > 0 ? QStringList{"outlet", QString::number(unit), "close", QString::number(outlet)}
                                        : QStringList{"outlet", QString::number(outlet), "on"};
        QCOMPARE(Post("/api/racks/" + rack + "/run", Args(on)).status, 200);
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());

        const int id = Start(rack, body);
        QVERIFY2(id > 0, qPrintable(QString::number(-id)));
        QVERIFY(stream.WaitFor([id](const QJsonObject& e) { return IsCycle(e, id, "waiting"); }));
        const auto ended = stream.WaitFor([id](const QJsonObject& e) { return IsCycle(e, id, "ended"); }, 10000);
        QVERIFY(ended);
        const QJsonObject cycle = ended->value("cycle").toObject();
        QCOMPARE(cycle.value("outcome").toString(), QStringLiteral("acknowledged"));
        QCOMPARE(cycle.value("outlet_state").toString(), QStringLiteral("on"));

        const auto switches = OutletSwitches(sim, unit, outlet);
        QCOMPARE(switches.size(), 3);
        QVERIFY(!switches[1].second && switches[2].second);
        const qint64 offMs = switches[2].first - switches[1].first;
        qInfo("off for %lld ms at the unit", offMs);
        QVERIFY2(qAbs(offMs - 2000) <= 100, qPrintable(QStringLiteral("off for %1 ms").arg(offMs)));

        QTRY_VERIFY(!Rows(rack).isEmpty() && Rows(rack).at(0).toObject().value("action") == "cycle");
        const QJsonObject row = Rows(rack).at(0).toObject();
        QCOMPARE(row.value("outcome").toString(), QStringLiteral("acknowledged"));
        QCOMPARE(row.value("outlet").toInt(), outlet);
        QCOMPARE(row.value("unit").toInt(), unit);
        QCOMPARE(row.value("who").toString(), QStringLiteral("admin"));
        QCOMPARE(row.value("detail").toString(), name + QStringLiteral(", off 2 s"));
    }

    // A command's cycle (POST /run) answers once it has ended, with the venue's off-time.
    void runTakesTheVenuesOffTime()
    {
        QElapsedTimer clock;
        clock.start();
        const Response r = Post("/api/racks/amps/run", Args({"outlet", "6", "cycle"}));
        QCOMPARE(r.status, 200);
        QVERIFY(clock.elapsed() >= 1000);
        QCOMPARE(r.Json().value("off_seconds").toInt(), 1);
        QCOMPARE(r.Json().value("acknowledged").toBool(), true);
    }

    // Refused before anything goes on the line.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("rack");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("korvel without unit") << QByteArray("bus") << QByteArray(R"({"outlet":1})") << 400;
        QTest::newRow("outlet 9") << QByteArray("amps") << QByteArray(R"({"outlet":9})") << 400;
        QTest::newRow("off-time 0") << QByteArray("amps") << QByteArray(R"({"outlet":1,"off_seconds":0})") << 400;
        QTest::newRow("off-time 301") << QByteArray("amps") << QByteArray(R"({"outlet":1,"off_seconds":301})") << 400;
        QTest::newRow("no body") << QByteArray("amps") << QByteArray() << 400;
    }
    void refused()
    {
        QFETCH(QByteArray, rack);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        SimProcess& sim = rack == "bus" ? v_->bus : v_->amps;
        sim.ClearEvents();
        QCOMPARE(Start(rack, body), -status);
        QVERIFY(OutletSwitches(sim, 0, 1).isEmpty());
    }

    // The line lost in the off-time: the cycle ends then, not when the on was
    // due, the on never goes, and the row says the outlet is left off.
    // Cancelled in the off-time: the same, with who cancelled it.
    void endedInTheOffTime_data()
    {
        QTest::addColumn<bool>("hangup");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("says");
        QTest::newRow("cancelled") << false << "cancelled" << "the outlet is left off (cancelled by admin)";
        QTest::newRow("line lost") << true << "line_lost" << "the outlet is left off";
    }
    void endedInTheOffTime()
    {
        QFETCH(bool, hangup);
        QFETCH(QString, outcome);
        QFETCH(QString, says);
        QCOMPARE(Post("/api/racks/amps/run", Args({"outlet", "4", "on"})).status, 200);
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());
        const int id = Start("amps", R"({"outlet":4,"off_seconds":3})");
        QVERIFY(id > 0);
        QVERIFY(stream.WaitFor([id](const QJsonObject& e) { return IsCycle(e, id, "waiting"); }));
        QElapsedTimer clock;
        clock.start();
        if (hangup) {
            v_->amps.Command(QStringLiteral("hangup"));
        } else {
            const Response r = Post("/api/cycles/" + QByteArray::number(id) + "/cancel");
            QCOMPARE(r.status, 200);
            QCOMPARE(r.Json().value("outcome").toString(), outcome);
            QCOMPARE(Post("/api/cycles/" + QByteArray::number(id) + "/cancel").status, 409);  // ended already
        }
        const auto ended = stream.WaitFor([id](const QJsonObject& e) { return IsCycle(e, id, "ended"); }, 10000);
        QVERIFY(ended);
        QVERIFY2(clock.elapsed() < 2000, "ended when the on was due, not when the line went");
        const QJsonObject cycle = ended->value("cycle").toObject();
        QCOMPARE(cycle.value("outcome").toString(), outcome);
        QCOMPARE(cycle.value("outlet_state").toString(), QStringLiteral("off"));

        QTRY_VERIFY(!Rows("amps").isEmpty() && Rows("amps").at(0).toObject().value("action") == "cycle");
        const QJsonObject row = Rows("amps").at(0).toObject();
        QCOMPARE(row.value("outcome").toString(), outcome);
        QVERIFY2(row.value("detail").toString().endsWith(says), qPrintable(row.value("detail").toString()));
        // Past the off-time the unit still has not heard the on.
        QTest::qWait(3500 - int(clock.elapsed()));
        const auto switches = OutletSwitches(v_->amps, 0, 4);
        QVERIFY(!switches.isEmpty());
        QCOMPARE(switches.last().second, false);
    }
};

QTEST_GUILESS_MAIN(ServeCycle)
#include "tst_serve_cycle.moc"
