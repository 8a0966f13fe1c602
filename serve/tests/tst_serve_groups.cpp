// Groups of the venue file switched through the server against the
// simulators: the order and the gaps as the units saw them, one log row per
// outlet with who and where, and two jobs that would switch the same outlet
// never running at once.
#include <QtTest>

#include "ServeKit.h"

using namespace servetest;

namespace {

// One unit's outlet switches as the simulator told them: {outlet, on, t}.
struct Switch {
    int outlet;
    bool on;
    qint64 t;
};

QList<Switch> Switches(const SimProcess& sim, int unit)
{
    QList<Switch> found;
    for (const QJsonObject& e : sim.Events(QStringLiteral("outlet"))) {
        if (unit > 0 && e.value("address").toInt() != unit) {
            continue;
        }
        const bool on = e.contains("closed") ? e.value("closed").toInt() == 1 : e.value("on").toInt() == 1;
        found << Switch{e.value("outlet").toInt(), on, qint64(e.value("t").toDouble())};
    }
    return found;
}

QString Order(const QList<Switch>& switches)
{
    QStringList words;
    for (const Switch& s : switches) {
        words << QStringLiteral("%1%2").arg(s.outlet).arg(s.on ? "+" : "-");
    }
    return words.join(' ');
}

}  // namespace

class ServeGroups : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Venue> v_;
    QTemporaryDir data_;

    Response Post(const QByteArray& path, const QByteArray& body = {}) { return Call(v_->Port(), "POST", path, body); }
    QJsonObject Group(const QString& id)
    {
        for (const QJsonValue g : Call(v_->Port(), "GET", "/api/groups").Json().value("groups").toArray()) {
            if (g.toObject().value("id") == id) {
                return g.toObject();
            }
        }
        return {};
    }
    bool Finished(const QString& group) { return Group(group).value("job").toObject().value("finished").toBool(); }

private slots:
    void initTestCase()
    {
        v_ = std::make_unique<Venue>();
        v_->venueKeys.insert("cycle_off_seconds", 1);
        // "amps": two outlets of bus unit 5, then two members on the power rack, half a second apart.
        v_->venueKeys.insert("groups", QJsonArray{
            QJsonObject{{"id", "amps"}, {"name", "功放"}, {"gap_seconds", 0.5},
                        {"members", QJsonArray{QJsonObject{{"rack", "bus"}, {"unit", 5}, {"outlets", QJsonArray{1, 2}}},
                                               QJsonObject{{"rack", "amps"}, {"outlets", QJsonArray{1}}},
                                               QJsonObject{{"rack", "amps"}, {"outlets", QJsonArray{2}}}}}},
            QJsonObject{{"id", "left"}, {"members", QJsonArray{QJsonObject{{"rack", "amps"}, {"outlets", QJsonArray{2}}}}}},
            QJsonObject{{"id", "far"}, {"members", QJsonArray{QJsonObject{{"rack", "net"}, {"unit", 2}, {"outlets", QJsonArray{3}}}}}}});
        serve::ServerOptions options;
        options.dataDir = data_.path();
        QVERIFY(v_->Start({}, 0.2, options));
    }
    void cleanupTestCase() { v_.reset(); }

    // On in the group's order, off in reverse, a cycle all off then all on;
    // the gap between members and the off-time measured at the units.
    void orderAndGaps_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("bus");   // unit 5's switches, in order
        QTest::addColumn<QString>("amps");  // the power rack's
        QTest::addColumn<int>("ampsGapMs");  // between the power rack's two switches (its two members)
        QTest::addColumn<int>("busOffMs");   // a cycle: outlet 1 of unit 5 off this long
        QTest::newRow("on") << QByteArray("on") << "1+ 2+" << "1+ 2+" << 500 << 0;
        QTest::newRow("off") << QByteArray("off") << "2- 1-" << "2- 1-" << 500 << 0;
        QTest::newRow("cycle") << QByteArray("cycle") << "2- 1- 1+ 2+" << "2- 1- 1+ 2+" << 500 << 1000;
    }
    void orderAndGaps()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, bus);
        QFETCH(QString, amps);
        QFETCH(int, ampsGapMs);
        QFETCH(int, busOffMs);
        if (verb == "cycle") {  // everything on first, so that the off is a change the units tell
            const Response on = Post("/api/groups/amps/on");
            QCOMPARE(on.status, 202);
            QTRY_VERIFY_WITH_TIMEOUT(Finished("amps"), 10000);
        }
        v_->bus.ClearEvents();
        v_->amps.ClearEvents();
        const Response r = Post("/api/groups/amps/" + verb);
        QVERIFY2(r.status == 202, r.body.constData());
        const int job = r.Json().value("job").toInt();
        QTRY_VERIFY_WITH_TIMEOUT(Finished("amps"), 15000);
        const QJsonObject ended = Group("amps").value("job").toObject();
        QCOMPARE(ended.value("job").toInt(), job);
        QCOMPARE(ended.value("failed").toArray().size(), 0);

        const QList<Switch> b = Switches(v_->bus, 5);
        const QList<Switch> a = Switches(v_->amps, 0);
        QCOMPARE(Order(b), bus);
        QCOMPARE(Order(a), amps);
        const qint64 gap = a[1].t - a[0].t;
        qInfo("power rack: %lld ms between its members", gap);
        QVERIFY2(qAbs(gap - ampsGapMs) <= 100, qPrintable(QString::number(gap)));
        if (busOffMs > 0) {
            const qint64 off = b[2].t - b[1].t;
            qInfo("bus unit 5 outlet 1: off for %lld ms", off);
            QVERIFY2(qAbs(off - busOffMs) <= 150, qPrintable(QString::number(off)));
        }
        // One row per outlet, with who and where, and the job's own row.
        QTRY_VERIFY(Call(v_->Port(), "GET", "/api/log?kind=job").Json().value("entries").toArray().size() >= 1);
        const QJsonArray rows = Call(v_->Port(), "GET", "/api/log?kind=switch&limit=1000").Json().value("entries").toArray();
        int mine = 0;
        for (const QJsonValue row : rows) {
            const QJsonObject o = row.toObject();
            if (o.value("detail").toString().startsWith(QStringLiteral("group amps, job %1").arg(job))) {
                ++mine;
                QCOMPARE(o.value("who").toString(), QStringLiteral("admin"));
                QCOMPARE(o.value("outcome").toString(), QStringLiteral("acknowledged"));
            }
        }
        QCOMPARE(mine, int(bus.split(' ').size() + amps.split(' ').size()));
    }

    // A job that would switch an outlet another job is switching is refused,
    // naming that job; one on other outlets runs beside it.
    void overlappingJobs()
    {
        const Response first = Post("/api/groups/amps/off");
        QCOMPARE(first.status, 202);
        const int job = first.Json().value("job").toInt();
        const Response clash = Post("/api/groups/left/on");
        QCOMPARE(clash.status, 409);
        QVERIFY2(clash.Error().contains(QStringLiteral("group job %1 (amps off)").arg(job)), qPrintable(clash.Error()));
        QCOMPARE(Post("/api/venue/on").status, 409);
        QCOMPARE(Post("/api/groups/far/on").status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(Finished("amps") && Finished("far"), 15000);
        QCOMPARE(Post("/api/groups/left/on").status, 202);
        QCOMPARE(Post("/api/groups/nope/on").status, 404);
    }
};

QTEST_GUILESS_MAIN(ServeGroups)
#include "tst_serve_groups.moc"
