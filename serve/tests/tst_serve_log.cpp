// The venue's memory as the server keeps it, against the simulators and a
// real database file: every switch logged with who, from where and how it
// ended before its answer goes; alarms, lines and the server's own starts;
// the log's routes; a power rack's current history; a full data folder.
#include <QtTest>

#include <QProcess>

#include <cerrno>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

#include "Database.h"
#include "ServeKit.h"
#include "Sqlite.h"

using namespace servetest;

namespace {

// This port path does not exist, so the rack's line cannot open: commands to it answer 503 and its
// rows end in line_lost. The restart test uses it as its one rack, so that server needs no
// simulator.
QJsonObject Ghost()
{
    return QJsonObject{{"id", "ghost"}, {"port", "/nonexistent/tty-ghost"}, {"protocol", "power"}};
}

}  // namespace

// The tests run in the order they are declared and share one venue and one log, so each builds on
// the rows left before it. readsNotLogged expects the table written by switchLogged to be the
// newest config row of bus, paging needs a dozen rows, and filters needs link and server rows.
// restartKeepsTheLog takes the shared venue away, so a test that uses v_ has to stand above it.
// fullDataFolder brings its own rack, folder and program.
class ServeLog : public QObject {
    Q_OBJECT
private:
    // Declared before v_ so that it is destroyed after it: the server lets go of its database
    // before the folder is removed. The path also outlives v_.reset(), which is how the restart
    // test finds the old log.
    QTemporaryDir data_;
    // Held by pointer because initTestCase builds it and restartKeepsTheLog destroys it in the
    // middle of the run.
    std::unique_ptr<Venue> v_;

    Response Get(const QByteArray& path) { return Call(v_->Port(), "GET", path); }
    QJsonArray Rows(const QByteArray& query) { return Get("/api/log?" + query).Json().value("entries").toArray(); }
    // The route answers newest first, so a limit of 1 gives the latest matching row. The query
    // must not be empty, as the limit is joined on with an ampersand. With no match the result is
    // an empty object, whose fields read as "" and 0, so a comparison fails or a QTRY goes on
    // waiting.
    QJsonObject Newest(const QByteArray& query) { return Rows(query + "&limit=1").first().toObject(); }

private slots:
    void initTestCase()
    {
        serve::ServerOptions options;
        options.dataDir = data_.path();
        v_ = std::make_unique<Venue>();
        QVERIFY(v_->Start({Ghost()}, 0.2, options));
        // A database that did not open is reported here, before the other tests fail one by one
        // for want of rows.
        QVERIFY(v_->server->Log().Healthy());
    }

    // The answer goes once the row is stored: the newest row is there at once.
    void switchLogged_data()
    {
        // The first three columns are the request and the status it must answer; the rest are the
        // fields of the row it must leave. A unit or outlet of 0 stands for a command that names
        // none.
        QTest::addColumn<QByteArray>("rack");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("outlet");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("detail");
        QTest::newRow("korvel outlet") << QByteArray("bus") << QStringList{"outlet", "5", "close", "1"} << 200 << "switch" << "on" << 5
                                       << 1 << "acknowledged" << "功放 1";
        // A command for the whole device names no unit and no outlet, so both are 0 and the detail
        // lists the outlets by the names in the venue file.
        QTest::newRow("korvel device") << QByteArray("bus") << QStringList{"device", "off"} << 200 << "switch" << "off" << 0 << 0
                                       << "acknowledged" << "功放 1, 功放 2";
        // A power rack has no units: the 2 in the arguments is the outlet, and unit stays 0.
        QTest::newRow("power outlet") << QByteArray("amps") << QStringList{"outlet", "2", "off"} << 200 << "switch" << "off" << 0 << 2
                                      << "acknowledged" << "主扩 R";
        // The unit answers nothing to check for the screen: the frame left, no more.
        QTest::newRow("screen") << QByteArray("amps") << QStringList{"screen", "down"} << 200 << "switch" << "down" << 0 << 9
                                << "sent" << "";
        // Setting a timing table is kind config, not switch, and the detail keeps the command's
        // words. No later row of this table is a config one, which readsNotLogged relies on.
        QTest::newRow("a table written") << QByteArray("bus") << QStringList{"timing", "1", "on", "set", "1,2,3,4,5,6,7,8"} << 200
                                         << "config" << "written" << 1 << 0 << "acknowledged" << "timing 1 on set 1,2,3,4,5,6,7,8";
        // Nothing answers as unit 9, so the request ends in 504. The row still names the unit and
        // outlet that were asked for, and open is logged as off, just as close is logged as on.
        QTest::newRow("no reply") << QByteArray("bus") << QStringList{"outlet", "9", "open", "2"} << 504 << "switch" << "off" << 9 << 2
                                  << "no_reply" << "";
        QTest::newRow("line lost") << QByteArray("ghost") << QStringList{"system", "on"} << 503 << "switch" << "on" << 0 << 0
                                   << "line_lost" << "the line is";
        // Outlet 9 is refused with 400, yet the attempt is logged with the number as given.
        QTest::newRow("refused") << QByteArray("bus") << QStringList{"outlet", "5", "close", "9"} << 400 << "switch" << "on" << 5 << 9
                                 << "refused" << "";
    }
    void switchLogged()
    {
        QFETCH(QByteArray, rack);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, kind);
        QFETCH(QString, action);
        QFETCH(int, unit);
        QFETCH(int, outlet);
        QFETCH(QString, outcome);
        QFETCH(QString, detail);
        const Response r = Call(v_->Port(), "POST", "/api/racks/" + rack + "/run", Args(args));
        QVERIFY2(r.status == status, r.body.constData());
        // Filtering by kind as well as rack keeps an alarm or link row that comes in meanwhile
        // from being taken for the command's own.
        const QJsonObject row = Newest("rack=" + rack + "&kind=" + kind.toLatin1());
        QCOMPARE(row.value("action").toString(), action);
        // toInt() gives 0 for a missing or null field too, so the rows that expect 0 accept either
        // form.
        QCOMPARE(row.value("unit").toInt(), unit);
        QCOMPARE(row.value("outlet").toInt(), outlet);
        QCOMPARE(row.value("outcome").toString(), outcome);
        QCOMPARE(row.value("who").toString(), QStringLiteral("admin"));
        QCOMPARE(row.value("origin").toString(), QStringLiteral("127.0.0.1"));
        // An empty expected detail matches anything; those cases are held by the comparison with
        // the answer's error below.
        QVERIFY2(row.value("detail").toString().contains(detail), qPrintable(row.value("detail").toString()));
        // A failed command's row must carry the same words the caller was given, so the log
        // explains the failure without the answer at hand.
        if (status != 200) {
            QVERIFY2(row.value("detail").toString().contains(r.Error()), qPrintable(row.value("detail").toString()));
        }
    }

    // Reads are not logged.
    void readsNotLogged()
    {
        // The id is compared and not a count of rows, because a count would stop changing once a
        // page is full.
        const qint64 newest = Newest("kind=switch").value("id").toInteger();
        QCOMPARE(Call(v_->Port(), "POST", "/api/racks/amps/run", Args({"currents"})).status, 200);
        QCOMPARE(Call(v_->Port(), "GET", "/api/racks/bus/config/5").status, 200);
        QCOMPARE(Newest("kind=switch").value("id").toInteger(), newest);
        // Were reading a unit's config logged, its row would now be the newest config row of bus.
        // The newest must still be the table written in switchLogged.
        QCOMPARE(Newest("kind=config&rack=bus").value("action").toString(), QStringLiteral("written"));
    }

    void scanAndConfigLogged()
    {
        QCOMPARE(Call(v_->Port(), "POST", "/api/racks/bus/scan", R"({"range":"4-6"})").status, 200);
        // The scan and the write below share kind config, so each row is fetched before the next
        // request puts a newer one on top.
        QJsonObject row = Newest("rack=bus&kind=config");
        QCOMPARE(row.value("action").toString(), QStringLiteral("scanned"));
        QCOMPARE(row.value("detail").toString(), QStringLiteral("4-6"));
        // A whole config sent by PUT leaves the same action, written, as a single table set
        // through run, with the unit taken from the path.
        QCOMPARE(Call(v_->Port(), "PUT", "/api/racks/bus/config/5",
                      R"({"format":1,"protocol":"korvel","unit":5,"power_on":[2,2,2,2,2,2,2,2],"power_off":[9,9,9,9,9,9,9,9]})")
                     .status,
                 200);
        row = Newest("rack=bus&kind=config");
        QCOMPARE(row.value("action").toString(), QStringLiteral("written"));
        QCOMPARE(row.value("unit").toInt(), 5);
        QCOMPARE(row.value("outcome").toString(), QStringLiteral("acknowledged"));
    }

    // Each rack of a venue job, and its end: the ghost's line is not open.
    void venueJobLogged()
    {
        // Ids grow with each row, so this one parts the job's rows from the switch rows of earlier
        // tests.
        const qint64 before = Newest("kind=switch").value("id").toInteger();
        const Response started = Call(v_->Port(), "POST", "/api/venue/on");
        // 202 means the job has been taken on, not that it is done, so its end is polled for
        // below.
        QCOMPARE(started.status, 202);
        const QByteArray job = "/api/jobs/" + QByteArray::number(started.Json().value("job").toInt());
        QTRY_VERIFY_WITH_TIMEOUT(Get(job).Json().value("finished").toBool(), 15000);
        // The job's closing row is waited for separately and not assumed to be there as soon as
        // finished shows.
        QTRY_COMPARE(Newest("kind=job").value("action").toString(), QStringLiteral("on"));
        const QJsonObject end = Newest("kind=job");
        // One rack that fails decides the outcome of the whole job: three of the four went
        // through, and the job still ends in line_lost with the failed rack named in its detail.
        QCOMPARE(end.value("outcome").toString(), QStringLiteral("line_lost"));
        QVERIFY2(end.value("detail").toString().contains("failed ghost"), qPrintable(end.value("detail").toString()));
        QMap<QString, QString> outcomes;
        // Four racks leave four rows, so ten are enough to hold them. Older rows on the page are
        // dropped by their id.
        for (const QJsonValue v : Rows("kind=switch&limit=10")) {
            const QJsonObject row = v.toObject();
            if (row.value("id").toInteger() > before) {
                outcomes[row.value("rack").toString()] = row.value("outcome").toString();
                QCOMPARE(row.value("who").toString(), QStringLiteral("admin"));
            }
        }
        // Comparing whole maps also catches a rack that left no row and a row from a rack that
        // should have none.
        QCOMPARE(outcomes, (QMap<QString, QString>{{"bus", "acknowledged"}, {"amps", "sent"}, {"net", "acknowledged"},
                                                   {"ghost", "line_lost"}}));
    }

    // An outlet drawing more than its threshold raises the alarm; less clears it.
    void alarmRaisedAndCleared()
    {
        // The stream is opened before the load changes, so the row for the cleared alarm cannot go
        // out before anyone listens.
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());
        // An outlet that is off draws nothing, so it must be on before the load can pass the
        // threshold.
        QCOMPARE(Call(v_->Port(), "POST", "/api/racks/amps/run", Args({"outlet", "1", "on"})).status, 200);
        // Outlet 1's newest alarm row.
        const auto alarm = [this] {
            // Rows come newest first, so the first match is outlet 1's latest; alarms of other
            // outlets are passed over. Until there is a match the empty object has an empty
            // action, and the QTRY below asks again.
            for (const QJsonValue v : Rows("rack=amps&kind=alarm")) {
                if (v.toObject().value("outlet").toInt() == 1) {
                    return v.toObject();
                }
            }
            return QJsonObject{};
        };
        v_->amps.Command(QStringLiteral("load 1 3000"));  // its threshold is 2000
        QTRY_COMPARE_WITH_TIMEOUT(alarm().value("action").toString(), QStringLiteral("raised"), 10000);
        QCOMPARE(alarm().value("detail").toString(), QStringLiteral("主扩 L"));
        // An alarm is not a command, so its row has no outcome.
        QCOMPARE(alarm().value("outcome").toString(), QString());
        v_->amps.Command(QStringLiteral("load 1 100"));
        QTRY_COMPARE_WITH_TIMEOUT(alarm().value("action").toString(), QStringLiteral("cleared"), 10000);
        // Every stored row goes out on the stream.
        QVERIFY(stream.WaitFor([](const QJsonObject& e) {
            return e.value("kind") == "log" && e.value("entry").toObject().value("action") == "cleared";
        }));
    }

    void linkLostAndBack()
    {
        // New connections are turned off before the present one is dropped. The other way round
        // the server could connect again in between, and a back row would lie on top of the lost
        // one waited for here.
        v_->net.Command(QStringLiteral("tcp off"));
        v_->net.Command(QStringLiteral("drop"));
        QTRY_COMPARE_WITH_TIMEOUT(Newest("rack=net&kind=link").value("action").toString(), QStringLiteral("lost"), 10000);
        v_->net.Command(QStringLiteral("tcp on"));
        QTRY_COMPARE_WITH_TIMEOUT(Newest("rack=net&kind=link").value("action").toString(), QStringLiteral("back"), 10000);
        // The ghost never opened: lost once, not once per try.
        QCOMPARE(Rows("rack=ghost&kind=link").size(), 1);
    }

    // Pages newest first, each before the last one's cursor, none twice.
    void paging()
    {
        // The ids of all pages go into one list, so the order is checked across the page edges as
        // well as within a page.
        QList<qint64> ids;
        QByteArray query = "limit=3";
        // Four pages of three need at least twelve rows, which the tests above leave behind. Run
        // alone, this test would have too few.
        for (int page = 0; page < 4; ++page) {
            const QJsonObject answer = Get("/api/log?" + query).Json();
            const QJsonArray rows = answer.value("entries").toArray();
            QCOMPARE(rows.size(), 3);
            for (const QJsonValue r : rows) {
                // Strictly falling ids rule out both a wrong order and a row given twice, for
                // instance when the cursor's own row is included again.
                QVERIFY(ids.isEmpty() || r.toObject().value("id").toInteger() < ids.last());
                ids << r.toObject().value("id").toInteger();
            }
            QVERIFY(answer.value("next_before").isDouble());
            query = "limit=3&before=" + QByteArray::number(answer.value("next_before").toInteger());
        }
        // The last page says there is no more.
        const QJsonObject last = Get("/api/log?limit=1000").Json();
        // The null cursor below is only due when the whole log fits on one page, so this first
        // makes sure that it does.
        QVERIFY(last.value("entries").toArray().size() < 1000);
        QVERIFY(last.value("next_before").isNull());
    }

    void filters_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("rack");  // every row's, when the answer is 200
        QTest::addColumn<QString>("kind");
        // One hour ahead, in milliseconds since the epoch: since takes a plain number as well as
        // ISO 8601 text.
        const QByteArray future = QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 3600000);
        QTest::newRow("by rack") << QByteArray("rack=amps") << 200 << "amps" << "";
        QTest::newRow("by kind") << QByteArray("kind=link") << 200 << "" << "link";
        QTest::newRow("since, ISO 8601") << QByteArray("since=2000-01-01T00:00:00Z&kind=server") << 200 << "" << "server";
        // The rack name none is a mark for the test function: this query must find no rows at all.
        QTest::newRow("since the future") << "since=" + future << 200 << "none" << "";
        // %2B is the plus sign escaped for a query. The time is midnight UTC on the first day of
        // 2999, so nothing can match.
        QTest::newRow("since, ISO 8601 with a zone") << QByteArray("since=2999-01-01T08:00:00%2B08:00") << 200 << "none" << "";
        QTest::newRow("limit 0") << QByteArray("limit=0") << 400 << "" << "";
        // Just past the upper bound; paging asks for 1000 and gets it.
        QTest::newRow("limit 1001") << QByteArray("limit=1001") << 400 << "" << "";
        QTest::newRow("before as text") << QByteArray("before=abc") << 400 << "" << "";
        QTest::newRow("since as a word") << QByteArray("since=yesterday") << 400 << "" << "";
        QTest::newRow("unknown kind") << QByteArray("kind=nope") << 400 << "" << "";
        QTest::newRow("unknown rack") << QByteArray("rack=nope") << 400 << "" << "";
    }
    void filters()
    {
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        QFETCH(QString, rack);
        QFETCH(QString, kind);
        // The JSON and CSV routes must accept and refuse the same queries.
        for (const QByteArray path : {QByteArray("/api/log?"), QByteArray("/api/log.csv?")}) {
            const Response r = Get(path + query);
            QVERIFY2(r.status == status, r.body.constData());
        }
        if (status != 200) {
            return;
        }
        const QJsonArray rows = Rows(query);
        // Each accepted query that is not marked none must find at least one row. Otherwise the
        // loop below would check nothing and pass.
        QCOMPARE(rows.isEmpty(), rack == QLatin1String("none"));
        for (const QJsonValue v : rows) {
            QVERIFY(rack.isEmpty() || v.toObject().value("rack").toString() == rack);
            QVERIFY(kind.isEmpty() || v.toObject().value("kind").toString() == kind);
        }
    }

    void csv()
    {
        const Response r = Get("/api/log.csv?rack=bus&kind=switch");
        QCOMPARE(r.status, 200);
        QVERIFY(r.headers.value("content-type").startsWith("text/csv"));
        QVERIFY(r.headers.value("content-disposition").startsWith("attachment"));
        const QList<QByteArray> lines = r.body.trimmed().split('\n');
        // One header line and one line per row. Splitting at line breaks works because no detail
        // logged for these commands has one in it; a quoted break would count as an extra line.
        QCOMPARE(lines.size(), Rows("rack=bus&kind=switch").size() + 1);
        QVERIFY2(lines.first().contains("outcome"), lines.first().constData());
        // The outlet's name must come through as the same UTF-8 bytes as in this source.
        QVERIFY(r.body.contains("功放 1"));
    }

    // The sequencer's currents as polled, and a gap where nothing was read.
    void history()
    {
        // Index 9 is channel 10, the total. Waiting for its first point shows that polled readings
        // reach the store before anything else is asked.
        QTRY_VERIFY_WITH_TIMEOUT(!Get("/api/racks/amps/history?step=1000").Json().value("channels").toArray().at(9).toArray().isEmpty(),
                                 10000);
        const QJsonObject recent = Get("/api/racks/amps/history").Json();
        QCOMPARE(recent.value("thresholds").toArray().size(), 10);
        // Without from and to the answer covers the last hour, 3,600,000 ms.
        QVERIFY(recent.value("to").toInteger() - recent.value("from").toInteger() == 3600000);
        // Without a step the server picks one, and it must not be finer than ten seconds.
        QVERIFY(recent.value("step").toInteger() >= 10000);

        // Two minutes of readings twenty minutes apart, fed to the store.
        const qint64 minute = 60000;
        // Rounded down to a whole minute so that the readings line up with 60-second steps. The
        // range asked for below ends about ten minutes ago, which keeps the rack's real polls out
        // of it.
        const qint64 base = (QDateTime::currentMSecsSinceEpoch() - 40 * minute) / minute * minute;
        store::Currents mA{};
        // Each minute gets five readings ten seconds apart, at 0 to 40 seconds, with 100 to 104 mA
        // on all channels.
        for (qint64 at : {base + 5 * minute, base + 25 * minute}) {
            for (int s = 0; s < 5; ++s) {
                mA.fill(100 + s);
                v_->server->Log().Store()->Record(QStringLiteral("amps"), at + s * 10000, mA);
            }
        }
        const QByteArray query = "/api/racks/amps/history?from=" + QByteArray::number(base) + "&to=" +
                                 QByteArray::number(base + 30 * minute) + "&step=60000";
        // Waited for, so that the test does not depend on when the store writes what it was
        // handed.
        QTRY_COMPARE(Get(query).Json().value("channels").toArray().at(0).toArray().size(), 2);
        const QJsonObject answer = Get(query).Json();
        QCOMPARE(answer.value("step").toInteger(), minute);
        const QJsonArray outlet1 = answer.value("channels").toArray().at(0).toArray();
        // A point is its time, the lowest, the mean and the highest reading: 100 to 104 add up to
        // 510, and 510 / 5 = 102.
        QCOMPARE(outlet1.at(0).toArray(), (QJsonArray{base + 5 * minute, 100, 102, 104}));
        // The second point follows the first directly though twenty minutes lie between them:
        // steps without readings are left out, not filled with zeros.
        QCOMPARE(outlet1.at(1).toArray().at(0).toInteger(), base + 25 * minute);

        // A range that ends before it begins is refused, and so is a step of 10 ms below; 1000 was
        // accepted above.
        QCOMPARE(Get("/api/racks/amps/history?from=5&to=4").status, 400);
        QCOMPARE(Get("/api/racks/amps/history?step=10").status, 400);
    }

    // A row keeps at most kDetailChars of its detail, the cut marked: a
    // refused command's 65,000-character argument is not stored whole, and a
    // row stored whole before the bound is read back cut.
    void longDetailCut_data()
    {
        QTest::addColumn<bool>("storedBefore");
        QTest::newRow("a refused command's argument") << false;
        QTest::newRow("a row stored whole before the bound") << true;
    }
    void longDetailCut()
    {
        QFETCH(bool, storedBefore);
        const QString argument(65000, QLatin1Char('7'));
        QCOMPARE(Call(v_->Port(), "POST", "/api/racks/bus/run", Args({"timing", "1", "on", "set", argument})).status, 400);
        // A second connection to the file the server has open. It shows what is really stored,
        // while the routes show what the server makes of it on reading.
        store::sql::Connection db;
        QVERIFY(db.open(store::Database::FileIn(data_.path()), false));
        const auto newestStored = [&db] {
            // For text, SQLite's length() counts characters and not bytes, the same measure the
            // bound is given in.
            store::sql::Statement s(db.handle(), "SELECT length(detail) FROM log WHERE kind = 'config' ORDER BY id DESC LIMIT 1");
            return s.step() ? s.integer(0) : -1;
        };
        if (storedBefore) {
            // Puts back a row as it was stored before the bound. The hex of 32,500 zero bytes is
            // 65,000 zeros, and turning each pair into 77 gives 65,000 sevens without a long
            // literal.
            QVERIFY(db.exec("UPDATE log SET detail = replace(hex(zeroblob(32500)), '00', '77') "
                            "WHERE id = (SELECT max(id) FROM log WHERE kind = 'config')"));
            QCOMPARE(newestStored(), 65000);
        } else {
            QVERIFY(newestStored() <= store::kDetailChars);
        }
        const QJsonObject row = Newest("rack=bus&kind=config");
        QCOMPARE(row.value("outcome").toString(), QStringLiteral("refused"));
        const QString detail = row.value("detail").toString();
        // The bound includes the note about the cut, so the kept text is shorter than kDetailChars
        // by the length of that note.
        QVERIFY2(detail.size() <= store::kDetailChars, qPrintable(QString::number(detail.size())));
        // The two cases begin differently because the UPDATE replaced the whole detail, command
        // words included, with sevens.
        QVERIFY2(detail.startsWith(storedBefore ? QStringLiteral("7777") : QStringLiteral("timing 1 on set 7777")), qPrintable(detail.left(40)));
        QVERIFY2(detail.endsWith(QStringLiteral(" more characters)")), qPrintable(detail.right(40)));
        const Response csv = Get("/api/log.csv?rack=bus&kind=config&limit=1");
        // The detail here is plain ASCII, one byte a character. The 200 bytes on top leave room
        // for the header line and the row's other columns.
        QVERIFY2(csv.body.size() < store::kDetailChars + 200, QByteArray::number(csv.body.size()).constData());
    }

    // A page holds rows up to 1 MB, as JSON or as CSV, and says where the
    // next one begins: every row is reached, none twice.
    void pageBoundedInBytes()
    {
        // All rows get this same time and the query starts at it, so since must include its own
        // instant. With equal times, only the ids can order the rows and carry the cursor.
        const qint64 since = QDateTime::currentMSecsSinceEpoch();
        const int count = 400;
        int stored = 0;
        for (int i = 0; i < count; ++i) {
            store::LogEntry e;
            e.kind = QStringLiteral("notify");
            e.action = QStringLiteral("failed");
            e.atMs = since;
            // 400 details of 3,000 characters at three bytes each are 3.6 MB as handed over, more
            // than one page can hold. A limit that counted characters instead of bytes would let a
            // page grow too large.
            e.detail = QString(3000, QChar(0x529f));  // three bytes each in UTF-8
            v_->server->Log().Store()->Append(e, [&stored](qint64) { ++stored; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(stored, count, 30000);
        for (const bool csv : {false, true}) {
            // The limit of 1000 is above the 400 rows stored, so it is the size and not the row
            // count that ends a page.
            const QByteArray path = (csv ? "/api/log.csv" : "/api/log") + QByteArray("?kind=notify&limit=1000&since=") +
                                    QByteArray::number(since);
            QList<qint64> ids;
            QByteArray before;
            int pages = 0;
            // Even a page with a single row gets through in 400 rounds, so a cursor that stands
            // still ends in a failed check below and not in an endless loop.
            while (pages < count) {
                ++pages;
                const Response r = Get(path + before);
                QCOMPARE(r.status, 200);
                // The 64 bytes beyond 1 MB are for what surrounds the rows, such as the JSON
                // object with its cursor.
                QVERIFY2(r.body.size() <= 1024 * 1024 + 64, QByteArray::number(r.body.size()).constData());
                QByteArray next;
                if (csv) {
                    const QList<QByteArray> lines = r.body.trimmed().split('\n');
                    // The first line is the header. The id is the first column, so everything
                    // before the first comma is the number.
                    for (const QByteArray& line : lines.mid(1)) {
                        ids << line.left(line.indexOf(',')).toLongLong();
                    }
                    // CSV has no place for a cursor in its body, so it travels in a response
                    // header. No header means the last page.
                    next = r.headers.value("x-next-before");
                } else {
                    const QJsonObject answer = r.Json();
                    for (const QJsonValue e : answer.value("entries").toArray()) {
                        ids << e.toObject().value("id").toInteger();
                    }
                    next = answer.value("next_before").isNull() ? QByteArray() : QByteArray::number(answer.value("next_before").toInteger());
                }
                if (next.isEmpty()) {
                    break;
                }
                before = "&before=" + next;
            }
            QVERIFY2(pages > 1, csv ? "csv" : "json");
            // Exactly 400 ids, and each below the one before it: together this shows that no row
            // was skipped at a page's edge and none was repeated.
            QCOMPARE(ids.size(), count);
            for (int i = 1; i < ids.size(); ++i) {
                QVERIFY(ids[i] < ids[i - 1]);
            }
        }
    }

    // A server on the same folder finds what the last one logged.
    void restartKeepsTheLog()
    {
        // The first server has to end before another opens the same folder, and its end is what
        // writes the stopped row expected below. From here on v_ is empty.
        v_.reset();
        serve::ServerOptions options;
        options.dataDir = data_.path();
        // Port 0 lets the system choose a free port; again.Port() tells which.
        options.port = 0;
        options.token = kToken;
        serve::Server again(serve::ParseVenue(QJsonDocument(QJsonObject{{"format", 1}, {"name", "Hall A"},
                                                                        {"racks", QJsonArray{Ghost()}}}).toJson(),
                                              QStringLiteral("venue")),
                            options);
        QVERIFY(again.Start());
        const auto actions = [&again] {
            QStringList actions;
            for (const QJsonValue v : Call(again.Port(), "GET", "/api/log?kind=server&limit=3").Json().value("entries").toArray()) {
                actions << v.toObject().value("action").toString();
            }
            return actions;
        };
        // Newest first, so it reads backwards: this start, the first server's stop, and the first
        // server's start.
        QTRY_COMPARE(actions(), (QStringList{"started", "stopped", "started"}));
        // This server has switched nothing itself, so these rows can only come from the log of the
        // one before.
        QVERIFY(Call(again.Port(), "GET", "/api/log?kind=switch").Json().value("entries").toArray().size() > 5);
    }

    // A full data folder: the program goes on switching, says so on stderr
    // and in /api/venue, and writes what it kept once there is room again.
    void fullDataFolder()
    {
#ifndef Q_OS_LINUX
        QSKIP("mount namespaces are Linux's");
#else
        // The disk is mounted in a mount namespace of this process, and the program started below
        // inherits it. Making the whole tree private first keeps the mount from spreading to the
        // rest of the system. Both calls need privileges, hence the skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            QSKIP(qPrintable(QStringLiteral("no mount namespace of our own (%1): run as root").arg(qt_error_string(errno))));
        }
        QTemporaryDir dir;
        const QByteArray disk = QFile::encodeName(dir.filePath(QStringLiteral("disk")));
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(disk)));
        // One megabyte is room enough for a new database and is quickly filled.
        QCOMPARE(::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=1m"), 0);
        // Declared after dir, so it runs before the folder is deleted. MNT_DETACH takes the mount
        // away even while a file on it is still open, as after a check that failed halfway.
        const auto unmount = qScopeGuard([&disk] { ::umount2(disk.constData(), MNT_DETACH); });

        SimProcess amps;
        QVERIFY(amps.Start(QStringLiteral(POWER_SIM), {}));
        QFile venue(dir.filePath(QStringLiteral("venue.json")));
        QVERIFY(venue.open(QIODevice::WriteOnly));
        venue.write(QJsonDocument(QJsonObject{{"format", 1}, {"name", "Hall A"},
                                              {"racks", QJsonArray{QJsonObject{{"id", "amps"}, {"port", amps.Link()},
                                                                               {"protocol", "power"}, {"poll_seconds", 0}}}}})
                        .toJson());
        venue.close();
        QFile token(dir.filePath(QStringLiteral("token")));
        QVERIFY(token.open(QIODevice::WriteOnly));
        token.write(kToken + '\n');
        token.close();
        // The token file is for its owner alone before the program gets to read it.
        token.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        QProcess seqctl;
        QByteArray out, err;
        connect(&seqctl, &QProcess::readyReadStandardOutput, [&] { out += seqctl.readAllStandardOutput(); });
        connect(&seqctl, &QProcess::readyReadStandardError, [&] { err += seqctl.readAllStandardError(); });
        // The real program is run, not a Server object, because its stderr is part of what is
        // tested. It picks its own port, which is read from its output.
        seqctl.start(QStringLiteral(SEQCTL), {"serve", "--venue", venue.fileName(), "--listen", "127.0.0.1:0", "--token-file",
                                              token.fileName(), "--data", QString::fromLocal8Bit(disk)});
        QTRY_VERIFY_WITH_TIMEOUT(out.contains("/?login="), 10000);
        const QByteArray address = out.mid(out.indexOf("http://127.0.0.1:") + 17);
        const quint16 port = quint16(address.left(address.indexOf('/')).toUInt());
        const auto switchOutlet = [port](const char* onOff) {
            return Call(port, "POST", "/api/racks/amps/run", Args({"outlet", "3", onOff})).status;
        };
        const auto health = [port] { return Call(port, "GET", "/api/venue").Json().value("log").toObject(); };
        QCOMPARE(switchOutlet("on"), 200);
        // Healthy before the disk fills, so the change seen later comes from the full disk.
        QVERIFY(health().value("healthy").toBool());

        // Fill the disk to the last byte.
        QFile filler(QString::fromLocal8Bit(disk) + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Without flush() QFile would keep the block in its own buffer and report success; the
        // flush is what meets the full disk.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // Switching goes on while the log cannot be written; each answer at once.
        for (int i = 0; i < 20 && health().value("healthy").toBool(); ++i) {
            QCOMPARE(switchOutlet(i % 2 == 0 ? "off" : "on"), 200);
        }
        const QJsonObject sick = health();
        QVERIFY2(!sick.value("healthy").toBool() && !sick.value("problem").toString().isEmpty(),
                 QJsonDocument(sick).toJson().constData());
        // One more command while the log is known to be failing. Its off is the row looked for
        // once there is room.
        QCOMPARE(switchOutlet("off"), 200);
        QTRY_VERIFY(err.contains("the event log cannot be written"));
        // Said once for the whole outage, not once for each row that could not be written.
        QCOMPARE(err.count("the event log cannot be written"), 1);

        // Room again: the kept rows are written, and it says so.
        QVERIFY(filler.remove());
        QTRY_VERIFY_WITH_TIMEOUT(health().value("healthy").toBool(), 15000);
        QTRY_VERIFY(err.contains("the event log is written again"));
        // The newest switch row is the off sent during the outage, with its outcome: it was kept
        // in memory and written later.
        const QJsonArray rows = Call(port, "GET", "/api/log?kind=switch&limit=1").Json().value("entries").toArray();
        QCOMPARE(rows.first().toObject().value("action").toString(), QStringLiteral("off"));
        QCOMPARE(rows.first().toObject().value("outcome").toString(), QStringLiteral("acknowledged"));
        // The log's own rows: when it failed and when it was back.
        QStringList logRows;
        for (const QJsonValue v : Call(port, "GET", "/api/log?kind=log").Json().value("entries").toArray()) {
            logRows << v.toObject().value("action").toString();
        }
        // Newest first again: the return lies above the failure, with one row for each.
        QCOMPARE(logRows, (QStringList{"back", "failed"}));

        seqctl.terminate();
        // The program has to be gone before the guard takes its data folder away.
        QVERIFY(seqctl.waitForFinished(5000));
#endif
    }
};

QTEST_GUILESS_MAIN(ServeLog)
#include "tst_serve_log.moc"
