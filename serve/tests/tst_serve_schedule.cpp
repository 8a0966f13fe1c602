// The venue's schedule and notify targets as the server runs them, on a
// clock of the test's own, against the simulators, a real database and a
// real receiver: an entry falling due runs a venue job on its racks, logged
// as the schedule's; one falling due while a job runs is skipped and logged;
// a hold survives a restart and skips what falls due; the rows a target asks
// for reach it.
#include <QtTest>

#include <QTimeZone>

#include "HookReceiver.h"
#include "ServeKit.h"

using namespace servetest;

namespace {

const QTimeZone kBerlin("Europe/Berlin");
// Half a minute before the first entry, in winter (+01:00).
const qint64 kBefore = QDateTime(QDate(2026, 12, 18), QTime(7, 59, 30), kBerlin).toMSecsSinceEpoch();
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kDay = 24 * 60 * kMinute;

}  // namespace

class ServeSchedule : public QObject {
    Q_OBJECT
private:
    QTemporaryDir data_;
    std::shared_ptr<qint64> now_ = std::make_shared<qint64>(kBefore);
    std::unique_ptr<Receiver> hook_;
    std::unique_ptr<Venue> v_;

    bool Start()
    {
        serve::ServerOptions options;
        options.dataDir = data_.path();
        options.clock = [now = now_] { return *now; };
        v_ = std::make_unique<Venue>();
        v_->venueKeys = QJsonObject{
            {"timezone", "Europe/Berlin"},
            {"schedule", QJsonArray{QJsonObject{{"at", "08:00"}, {"days", "daily"}, {"action", "on"}, {"racks", QJsonArray{"amps", "net"}}},
                                    QJsonObject{{"at", "08:01"}, {"days", QJsonArray{"fri"}}, {"action", "off"}},
                                    QJsonObject{{"at", "08:02"}, {"days", "daily"}, {"action", "on"}, {"group", "pair"}}}},
            {"groups", QJsonArray{QJsonObject{{"id", "pair"}, {"members", QJsonArray{
                QJsonObject{{"rack", "bus"}, {"unit", 5}, {"outlets", QJsonArray{3}}},
                QJsonObject{{"rack", "amps"}, {"outlets", QJsonArray{3}}}}}}}},
            {"notify", QJsonArray{QJsonObject{{"url", hook_->Url().toString()}, {"events", QJsonArray{"job", "schedule"}}}}}};
        // A gap of seconds between two racks: the 08:00 job is still running at 08:01.
        return v_->Start({}, 3, options);
    }
    // The clock moved and the schedule looked at it.
    void MoveTo(qint64 ms)
    {
        *now_ = ms;
        v_->server->Schedule().Check();
    }
    QJsonArray Rows(const QByteArray& query)
    {
        return Call(v_->Port(), "GET", "/api/log?" + query).Json().value("entries").toArray();
    }
    bool Hooked(const QString& event, const QString& action)
    {
        for (const Receiver::Got& g : hook_->Requests()) {
            const QJsonObject data = g.body.value("data").toObject();
            if (g.body.value("event").toString() == event && data.value("action").toString() == action) {
                return g.body.value("venue").toString() == QLatin1String("Hall A");
            }
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        hook_ = std::make_unique<Receiver>();
        QVERIFY(Start());
    }

    void dueRunsAJobAndBusySkips()
    {
        const QJsonObject schedule = Call(v_->Port(), "GET", "/api/schedule").Json();
        QCOMPARE(schedule.value("timezone").toString(), QStringLiteral("Europe/Berlin"));
        const QJsonObject next = schedule.value("next").toObject();
        QCOMPARE(next.value("at").toString(), QStringLiteral("2026-12-18T08:00:00+01:00"));
        QCOMPARE(next.value("racks").toArray(), (QJsonArray{"amps", "net"}));
        QCOMPARE(Call(v_->Port(), "GET", "/api/venue").Json().value("schedule").toObject().value("next").toObject(), next);

        const int ampsRequests = int(v_->amps.Events(QStringLiteral("request")).size());
        MoveTo(kBefore + 31 * 1000);
        // The job switches amps at once, then waits out the gap before net.
        QTRY_VERIFY_WITH_TIMEOUT(Rows("kind=switch&rack=amps&limit=1").size() == 1, 10000);
        const QJsonObject amps = Rows("kind=switch&rack=amps&limit=1").first().toObject();
        QCOMPARE(amps.value("who").toString(), QStringLiteral("schedule"));
        QCOMPARE(amps.value("origin").toString(), QStringLiteral("schedule"));
        QCOMPARE(amps.value("action").toString(), QStringLiteral("on"));
        // A power sequencer's system on is only sent: its answer carries nothing to check.
        QCOMPARE(amps.value("outcome").toString(), QStringLiteral("sent"));
        QVERIFY(v_->amps.Events(QStringLiteral("request")).size() > ampsRequests);
        QVERIFY(Rows("kind=switch&rack=bus").isEmpty());

        // 08:01, a Friday: the off entry falls due while the job runs.
        MoveTo(kBefore + 91 * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!Rows("kind=schedule").isEmpty(), 5000);
        const QJsonObject skipped = Rows("kind=schedule&limit=1").first().toObject();
        QCOMPARE(skipped.value("action").toString(), QStringLiteral("skipped"));
        QVERIFY2(skipped.value("detail").toString().contains("still running"), qPrintable(skipped.value("detail").toString()));

        // The job ends on net, logged as the schedule's; the target heard both.
        QTRY_VERIFY_WITH_TIMEOUT(!Rows("kind=job").isEmpty(), 15000);
        const QJsonObject job = Rows("kind=job&limit=1").first().toObject();
        QCOMPARE(job.value("who").toString(), QStringLiteral("schedule"));
        QVERIFY2(job.value("detail").toString().contains("amps, net"), qPrintable(job.value("detail").toString()));
        QTRY_VERIFY_WITH_TIMEOUT(Hooked("job", "on") && Hooked("schedule", "skipped"), 10000);
        // Switch rows were not asked for by the target.
        for (const Receiver::Got& g : hook_->Requests()) {
            QVERIFY(g.body.value("event").toString() != QLatin1String("switch"));
        }
    }

    // An entry naming a group runs the group's job, logged as the schedule's,
    // each outlet reaching its unit.
    void groupEntry()
    {
        const QJsonArray entries = Call(v_->Port(), "GET", "/api/schedule").Json().value("entries").toArray();
        QCOMPARE(entries.at(2).toObject().value("group").toString(), QStringLiteral("pair"));
        QCOMPARE(entries.at(2).toObject().value("racks").toArray(), (QJsonArray{"bus", "amps"}));
        QTRY_VERIFY_WITH_TIMEOUT(v_->server->RunningJob() == nullptr, 15000);
        MoveTo(kBefore + 151 * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(Rows("kind=switch&rack=amps&limit=1").first().toObject().value("detail").toString().startsWith("group pair"),
                                 10000);
        const QJsonObject bus = Rows("kind=switch&rack=bus&limit=1").first().toObject();
        QVERIFY2(bus.value("detail").toString().startsWith("group pair"), qPrintable(bus.value("detail").toString()));
        QCOMPARE(bus.value("who").toString(), QStringLiteral("schedule"));
        QCOMPARE(bus.value("outcome").toString(), QStringLiteral("acknowledged"));
        const auto reached = [](const SimProcess& sim, const char* field) {
            const QList<QJsonObject> outlets = sim.Events(QStringLiteral("outlet"));
            return std::any_of(outlets.begin(), outlets.end(),
                               [field](const QJsonObject& e) { return e.value("outlet").toInt() == 3 && e.value(field).toInt() == 1; });
        };
        QVERIFY(reached(v_->bus, "closed"));
        QVERIFY(reached(v_->amps, "on"));
    }

    void holdSurvivesRestart()
    {
        QTRY_VERIFY_WITH_TIMEOUT(v_->server->RunningJob() == nullptr, 15000);
        Response r = Call(v_->Port(), "POST", "/api/schedule/hold");
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.Json().value("held").toBool(), true);
        QCOMPARE(r.Json().value("held_by").toString(), QStringLiteral("admin"));
        QCOMPARE(Rows("kind=schedule&limit=1").first().toObject().value("action").toString(), QStringLiteral("held"));

        v_.reset();
        QVERIFY(Start());
        r = Call(v_->Port(), "GET", "/api/schedule");
        QCOMPARE(r.Json().value("held").toBool(), true);
        QCOMPARE(r.Json().value("held_by").toString(), QStringLiteral("admin"));
        QCOMPARE(Call(v_->Port(), "GET", "/api/venue").Json().value("schedule").toObject().value("held").toBool(), true);

        // The next morning's entry passes held: logged, nothing switched.
        const qint64 switches = Rows("kind=switch&limit=1").first().toObject().value("id").toInteger();
        MoveTo(kBefore + kDay + 31 * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(Rows("kind=schedule&limit=1").first().toObject().value("action").toString() == "skipped", 5000);
        QVERIFY(Rows("kind=schedule&limit=1").first().toObject().value("detail").toString().contains("held by admin"));
        QTest::qWait(300);
        QVERIFY(v_->server->RunningJob() == nullptr);
        QCOMPARE(Rows("kind=switch&limit=1").first().toObject().value("id").toInteger(), switches);

        r = Call(v_->Port(), "POST", "/api/schedule/release");
        QCOMPARE(r.Json().value("held").toBool(), false);
        QCOMPARE(Rows("kind=schedule&limit=1").first().toObject().value("action").toString(), QStringLiteral("released"));
    }
};

QTEST_GUILESS_MAIN(ServeSchedule)
#include "tst_serve_schedule.moc"
