// The server's answers and live events against the contract written down in
// docs/api.schema.json: every route's answer and every event kind, made by a
// venue of simulated racks, is checked as the page and scripts would read it.
// A key renamed on one side only fails here.
#include <QtTest>

#include "EventKind.h"
#include "Journal.h"
#include "SchemaCheck.h"
#include "ServeKit.h"

using namespace servetest;

namespace {

// Every "kind" property's enum in the schema, wherever it is.
void KindEnums(const QJsonValue& v, QList<QStringList>& found)
{
    // An array has no properties of its own, so only its items are walked. This is how schemas
    // listed under words such as oneOf are reached.
    if (v.isArray()) {
        for (const QJsonValue& item : v.toArray()) {
            KindEnums(item, found);
        }
        return;
    }
    // A plain string, number or bool turns into an empty object here, so it yields no enum and no
    // children, and the recursion ends.
    const QJsonObject o = v.toObject();
    // A missing key anywhere along this chain gives an empty value rather than an error. A kind
    // fixed by "const" instead of "enum" therefore leaves the array empty and is not collected.
    const QJsonArray kinds = o.value("properties").toObject().value("kind").toObject().value("enum").toArray();
    if (!kinds.isEmpty()) {
        QStringList names;
        for (const QJsonValue& k : kinds) {
            names << k.toString();
        }
        found << names;
    }
    // The children are walked even when an enum was found at this level, since a schema can hold
    // further schemas with a kind of their own.
    for (const QJsonValue& child : o) {
        KindEnums(child, found);
    }
}

// Text of a JSON value for failure messages. A QJsonDocument holds only an object or an array, so
// a plain value such as 5 would come out as "[]".
QByteArray Compact(const QJsonValue& v)
{
    return v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
}

}  // namespace

// All the tests share one venue, started in initTestCase(). Qt Test runs the slots in the order
// they are declared and the rows in the order they are added, so what events() switches, starts
// and logs is still there when routes() and driftIsCaught() ask. Moving a test or a row can change
// the answers that later ones get.
class ServeContract : public QObject {
    Q_OBJECT
private:
    // API_SCHEMA must be a string literal holding the schema's path. logKinds() and eventKinds()
    // open the same path themselves, because they read the schema's raw JSON instead of checking
    // an answer against it.
    SchemaCheck schema_{QStringLiteral(API_SCHEMA)};
    std::unique_ptr<Venue> v_;
    QTemporaryDir data_;

    Response Get(const QByteArray& path) { return Call(v_->Port(), "GET", path); }
    Response Post(const QByteArray& path, const QByteArray& body = {}) { return Call(v_->Port(), "POST", path, body); }
    QByteArray JobPath(int job) { return "/api/jobs/" + QByteArray::number(job); }
    // An answer without a "finished" key counts as not finished, so a caller that polls this runs
    // into its timeout instead of passing by mistake.
    bool JobFinished(int job) { return Get(JobPath(job)).Json().value("finished").toBool(); }

private slots:
    void initTestCase()
    {
        // The schema is checked before the venue is started: first that it loaded, then that it
        // has no faults of its own. If either fails, Qt Test skips the test functions, so no
        // answer is judged against a broken contract.
        QVERIFY2(schema_.Loaded(), API_SCHEMA);
        const QStringList faults = schema_.SchemaFaults();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        v_ = std::make_unique<Venue>();
        // A rack whose port is missing: its state holds nothing read yet.
        // The event log in a real database: its rows go out as events too.
        serve::ServerOptions options;
        options.dataDir = data_.path();
        // These keys have to be in place before Start(). The cycle that events() posts gives no
        // off_seconds of its own, unlike the "cycle" row of routes().
        v_->venueKeys.insert("cycle_off_seconds", 1);
        // One group across both kinds of rack: outlet 7 of unit 5 on the bus, and outlet 7 of
        // amps, which takes no unit. The rows that expect 409 for "pair" need its job to be still
        // running when the next request arrives.
        v_->venueKeys.insert("groups", QJsonArray{QJsonObject{
            {"id", "pair"}, {"name", "功放"}, {"gap_seconds", 1},
            {"members", QJsonArray{QJsonObject{{"rack", "bus"}, {"unit", 5}, {"outlets", QJsonArray{7}}},
                                   QJsonObject{{"rack", "amps"}, {"outlets", QJsonArray{7}}}}}}});
        QVERIFY(v_->Start({QJsonObject{{"id", "ghost"}, {"port", "/nonexistent/tty-ghost"}, {"protocol", "power"}}}, 0.2, options));
        // The sequencer's thresholds once read: every key of its state is there.
        QTRY_VERIFY(Get("/api/racks/amps").Json().contains("thresholds"));
    }
    // The venue is let go here and not left to the destructor: data_ is declared after v_, so it
    // would be destroyed first and its directory removed while the server still had it as its data
    // directory. If initTestCase() failed early, v_ is null and reset() does nothing.
    void cleanupTestCase() { v_.reset(); }

    // Every kind of event, as a client of the stream takes it.
    void events()
    {
        // The stream is opened before anything is done to the racks, so that the events caused
        // below reach this client.
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());
        QCOMPARE(Post("/api/racks/bus/run", Args({"status", "5"})).status, 200);  // unit, traffic
        // TCP goes off before the drop and comes back only once the loss has been seen on the
        // stream. With the steps in another order the link could be open again before "lost" was
        // noticed.
        v_->net.Command(QStringLiteral("tcp off"));
        v_->net.Command(QStringLiteral("drop"));  // link lost
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "link" && e.value("link") == "lost"; }));
        v_->net.Command(QStringLiteral("tcp on"));
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "link" && e.value("link") == "open"; }));
        const Response started = Post("/api/venue/on");  // job
        QCOMPARE(started.status, 202);
        const int job = started.Json().value("job").toInt();
        // The job outlasts the 5 seconds that a plain QTRY_VERIFY allows, or may do so, hence the
        // longer limit. The job's route and the stream are asked separately, as both have to
        // report the end.
        QTRY_VERIFY_WITH_TIMEOUT(JobFinished(job), 15000);
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "job" && e.value("finished") == true; }));
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "power"; }));
        // Outlet 5 is not a member of "pair", so this cycle and the group job below work on
        // different outlets. Waiting for the phase "ended" also means the cycle is over before
        // routes() runs.
        QCOMPARE(Post("/api/racks/amps/cycle", R"({"outlet":5})").status, 202);  // cycle
        QVERIFY(stream.WaitFor([](const QJsonObject& e) {
            return e.value("kind") == "cycle" && e.value("cycle").toObject().value("phase") == "ended";
        }));
        QCOMPARE(Post("/api/groups/pair/on").status, 202);  // group_job
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "group_job" && e.value("finished") == true; }));

        QSet<QString> kinds;
        for (const QJsonObject& e : stream.Events()) {
            kinds.insert(e.value("kind").toString());
            // The schema's "event" is a choice among one definition per kind, so the same check
            // serves every event whatever its kind.
            const QStringList faults = schema_.Check(e, QStringLiteral("event"));
            QVERIFY2(faults.isEmpty(), qPrintable(Compact(e) + "\n" + faults.join('\n')));
        }
        // The sets must be equal, so the test fails for a kind that never arrived and also for a
        // new kind that is not listed here. Kinds without a wait of their own above, such as
        // "log", are only noticed at this point.
        QCOMPARE(kinds, (QSet<QString>{"unit", "power", "link", "job", "cycle", "group_job", "traffic", "log"}));
    }

    // The log's kinds are the server's one list: the schema's log entry and
    // the page's words for them name exactly those.
    void logKinds()
    {
        QFile file(QStringLiteral(API_SCHEMA));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QStringList> enums;
        KindEnums(QJsonDocument::fromJson(file.readAll()).object(), enums);
        // The lists are compared as wholes and in order: the schema has to hold one enum with the
        // same names in the same sequence as LogKindNames(). Other kind enums in the schema do no
        // harm.
        QVERIFY2(enums.contains(serve::LogKindNames()), qPrintable(serve::LogKindNames().join(' ')));
        const QJsonObject words = Get("/api/words?lang=en").Json().value("log_kinds").toObject();
        // Equal counts together with the loop below make the two sets the same. With one word
        // missing and one too many the counts would still agree, but the loop would stop at the
        // missing kind.
        QCOMPARE(QStringList(words.keys()).size(), serve::LogKindNames().size());
        for (const QString& kind : serve::LogKindNames()) {
            QVERIFY2(words.contains(kind), qPrintable(kind));
        }
    }

    // The live stream's kinds are one list: each event the schema describes
    // names one of them, every one is described, and the page handles each.
    void eventKinds()
    {
        QFile file(QStringLiteral(API_SCHEMA));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject defs = QJsonDocument::fromJson(file.readAll()).object().value("$defs").toObject();
        QStringList described;
        for (const QJsonValue& ref : defs.value("event").toObject().value("oneOf").toArray()) {
            // Takes the last part of the reference: "#/$defs/abc" gives "abc", which is then
            // looked up in $defs.
            const QString name = ref.toObject().value("$ref").toString().section('/', -1);
            // A definition that has no constant kind adds an empty string, which makes the
            // comparison below fail instead of passing unnoticed.
            described << defs.value(name).toObject().value("properties").toObject().value("kind").toObject().value("const").toString();
        }
        // Unlike the log's kinds, order does not matter here, so both lists are sorted. Duplicates
        // stay in, so a kind described twice fails too.
        described.sort();
        QStringList kinds = serve::EventKindNames();
        kinds.sort();
        QCOMPARE(described, kinds);

        QString page;
        // The file names come from the resources built into the program, but the text is fetched
        // through the server, as a browser would get it. All the scripts are joined, so a kind may
        // be handled in any of them.
        for (const QString& name : QDir(QStringLiteral(":/web/js")).entryList({QStringLiteral("*.js")})) {
            page += QString::fromUtf8(Get(QByteArray("/js/") + name.toUtf8()).body);
        }
        QVERIFY(!page.isEmpty());
        for (const QString& kind : serve::EventKindNames()) {
            // This is a plain text search for the name in single quotes; a script that wrote it in
            // double quotes would not be found. The quotes also keep 'job' from being matched
            // inside 'group_job'.
            QVERIFY2(page.contains(QStringLiteral("'%1'").arg(kind)), qPrintable(kind));
        }
    }

    // Every route's answer: its status and its shape.
    void routes_data()
    {
        // Column names and types must match the QFETCH lines in routes() exactly, which is why the
        // row helper turns its C strings into QByteArray and QString. The rows are requests sent
        // one after another to the same venue, so several depend on the ones above them.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("def");
        const auto row = [](const char* name, const char* method, const char* path, const QByteArray& body, int status,
                            const char* def) {
            QTest::newRow(name) << QByteArray(method) << QByteArray(path) << body << status << QString::fromLatin1(def);
        };
        const auto run = [&row](const char* name, const char* rack, const QStringList& args, int status = 200,
                                const char* def = "result") {
            // The joined path is a temporary that lives until this call returns, and row() copies
            // the pointer's text before then.
            row(name, "POST", (QByteArray("/api/racks/") + rack + "/run").constData(), Args(args), status, def);
        };
        row("venue", "GET", "/api/venue", {}, 200, "venue");
        row("korvel rack", "GET", "/api/racks/bus", {}, 200, "korvelRack");
        row("power rack", "GET", "/api/racks/amps", {}, 200, "powerRack");
        row("power rack, nothing read", "GET", "/api/racks/ghost", {}, 200, "powerRack");
        run("korvel status", "bus", {"status", "5"});
        run("korvel outlet", "bus", {"outlet", "12", "close", "3"});
        run("korvel outlet, --no-wait", "bus", {"outlet", "5", "open", "3", "--no-wait"});
        run("korvel link", "bus", {"link", "1", "2", "3"});
        run("korvel device", "bus", {"device", "off"});
        run("korvel timing", "bus", {"timing", "1", "on"});
        run("korvel timing set", "bus", {"timing", "1", "off", "set", "9,9,9,9,9,9,9,9"});
        run("korvel address", "net", {"address"});
        run("korvel address set, --no-wait", "net", {"address", "set", "2", "--no-wait"});
        run("power currents", "amps", {"currents"});
        run("power alarms", "amps", {"alarms"});
        run("power thresholds", "amps", {"thresholds"});
        run("power thresholds set", "amps", {"thresholds", "set", "900,900,900,900,900,900,900,900,900,900"});
        run("power delays", "amps", {"delays", "off"});
        run("power delays set", "amps", {"delays", "on", "set", "1,1,1,1,1,1,1,1,0,0"});
        run("power outlet", "amps", {"outlet", "2", "on"});
        run("power system", "amps", {"system", "off"});
        run("power screen", "amps", {"screen", "up"});
        run("power outlet cycle", "amps", {"outlet", "8", "cycle"});
        run("korvel outlet cycle", "bus", {"outlet", "5", "cycle", "4"});
        row("cycle", "POST", "/api/racks/bus/cycle", R"({"unit":12,"outlet":2,"off_seconds":1})", 202, "cycleStarted");
        row("cycles", "GET", "/api/cycles", {}, 200, "cycles");
        // Cycle 1 has to be over by now for the 409. events() posts a cycle and waits for its end
        // before any of these rows run.
        row("cancel an ended cycle", "POST", "/api/cycles/1/cancel", {}, 409, "error");
        row("no such cycle", "POST", "/api/cycles/99/cancel", {}, 404, "error");
        row("cycle of no outlet", "POST", "/api/racks/amps/cycle", R"({"outlet":0})", 400, "error");
        row("groups", "GET", "/api/groups", {}, 200, "groups");
        row("group on", "POST", "/api/groups/pair/on", {}, 202, "jobStarted");
        // Must follow "group on" directly: the refusal comes from that job still running, and the
        // next row wants the group list in the same state.
        row("group off while its on runs", "POST", "/api/groups/pair/off", {}, 409, "error");
        row("groups with a job running", "GET", "/api/groups", {}, 200, "groups");
        row("no such group", "POST", "/api/groups/nope/on", {}, 404, "error");
        row("scan", "POST", "/api/racks/bus/scan", R"({"range":"4-6"})", 200, "scan");
        row("korvel export", "GET", "/api/racks/bus/config/5", {}, 200, "korvelConfig");
        // Eight values per list, one for each outlet, in line with the outlet_count of 8 that
        // driftIsCaught() looks for in this rack's answer. The power import below has ten,
        // matching its slot_count.
        row("korvel import", "PUT", "/api/racks/bus/config/5",
            R"({"format":1,"protocol":"korvel","unit":5,"power_on":[2,2,2,2,2,2,2,2],"power_off":[9,9,9,9,9,9,9,9]})", 200,
            "configWritten");
        row("power export", "GET", "/api/racks/amps/config", {}, 200, "powerConfig");
        row("power import", "PUT", "/api/racks/amps/config",
            R"({"format":1,"protocol":"power","switch_on":[1,1,1,1,1,1,1,1,0,0],"switch_off":[2,2,2,2,2,2,2,2,0,0],"thresholds":[900,900,900,900,900,900,900,900,900,900]})",
            200, "configWritten");
        row("venue on", "POST", "/api/venue/on", {}, 202, "jobStarted");
        // Like the group rows, this one relies on the job begun just above. The job and venue rows
        // after it are placed here for the same reason.
        row("venue off while on runs", "POST", "/api/venue/off", {}, 409, "error");
        // The job's number is written out, so this row counts on the jobs that were started
        // earlier in the run.
        row("the job", "GET", "/api/jobs/2", {}, 200, "job");
        row("venue with its job", "GET", "/api/venue", {}, 200, "venue");
        run("bad arguments", "bus", {"status", "300"}, 400, "error");
        run("unknown command", "bus", {"watch"}, 400, "error");
        // Two failures that must be told apart: a unit that does not answer on a working line
        // gives 504, while ghost, whose port does not exist, gives 503.
        run("no reply", "bus", {"status", "9"}, 504, "error");
        run("line lost", "ghost", {"currents"}, 503, "error");
        row("log", "GET", "/api/log", {}, 200, "logPage");
        row("log, a page of switches", "GET", "/api/log?kind=switch&rack=bus&limit=2", {}, 200, "logPage");
        row("log, since as ISO 8601", "GET", "/api/log?since=2026-01-01T00:00:00Z", {}, 200, "logPage");
        row("log, bad limit", "GET", "/api/log?limit=0", {}, 400, "error");
        row("history", "GET", "/api/racks/amps/history", {}, 200, "history");
        // A power rack with nothing read still has a history answer of the full shape. The korvel
        // rack in the next row exists too, yet gets 404 because it has no history.
        row("history, nothing read", "GET", "/api/racks/ghost/history?step=60000", {}, 200, "history");
        row("history of a korvel rack", "GET", "/api/racks/bus/history", {}, 404, "error");
        row("no such rack", "GET", "/api/racks/nope", {}, 404, "error");
        row("no such job", "GET", "/api/jobs/99", {}, 404, "error");
        row("no such route", "GET", "/api/nothing", {}, 404, "error");
        row("wrong method", "DELETE", "/api/racks/bus", {}, 405, "error");
        row("body not JSON", "POST", "/api/racks/bus/run", "{", 400, "error");
    }
    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, def);
        const Response r = Call(v_->Port(), method, path, body);
        // QVERIFY2 is used rather than QCOMPARE so that a wrong status prints the answer's body,
        // where the server's reason is.
        QVERIFY2(r.status == status, r.body.constData());
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        // Text that is not JSON would turn into an empty object below, so this check reports it as
        // what it is, not as a list of missing keys.
        QVERIFY2(doc.isObject(), r.body.constData());
        const QStringList faults = schema_.Check(doc.object(), def);
        QVERIFY2(faults.isEmpty(), qPrintable(r.body + "\n" + faults.join('\n')));
    }

    // Answers refused before any route (no token, another host) are errors too.
    void refusals()
    {
        for (const Response& r : {Call(v_->Port(), "GET", "/api/venue", {}, {}, false),
                                  Call(v_->Port(), "GET", "/api/venue", {}, {"Host: elsewhere.example"})}) {
            // Either status is accepted for either refusal; what matters here is that the body has
            // the shape of an error.
            QVERIFY(r.status == 401 || r.status == 403);
            QVERIFY2(schema_.Check(r.Json(), QStringLiteral("error")).isEmpty(), r.body.constData());
        }
    }

    // A real answer with one thing changed, as a server or a page that
    // drifted would see it, does not pass.
    void driftIsCaught_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("unit's key renamed") << QByteArray("/api/racks/bus") << "korvelRack" << QByteArray("\"age_ms\":") << QByteArray("\"age\":");
        // The text to remove includes its trailing comma, so what is left is still valid JSON.
        // Broken JSON would be read as an empty object and could be rejected for the wrong reason.
        // The two rows that drop counts do the same.
        QTest::newRow("unit's key dropped") << QByteArray("/api/racks/bus") << "korvelRack" << QByteArray("\"answering\":true,") << QByteArray();
        QTest::newRow("rack's key renamed") << QByteArray("/api/racks/bus") << "korvelRack" << QByteArray("\"traffic\":") << QByteArray("\"frames\":");
        // Needs at least one sent frame in the rack's traffic, which the commands run by earlier
        // tests provide.
        QTest::newRow("another direction word") << QByteArray("/api/racks/bus") << "korvelRack" << QByteArray("\"dir\":\"sent\"") << QByteArray("\"dir\":\"out\"");
        // The closing brace is part of the match, so it finds "unit":1 only where that ends an
        // object, and not the start of "unit":12.
        QTest::newRow("address as text") << QByteArray("/api/racks/bus") << "korvelRack" << QByteArray("\"unit\":1}") << QByteArray("\"unit\":\"1\"}");
        QTest::newRow("power's key renamed") << QByteArray("/api/racks/amps") << "powerRack" << QByteArray("\"currents\":") << QByteArray("\"current\":");
        QTest::newRow("venue's key renamed") << QByteArray("/api/venue") << "venue" << QByteArray("\"rack_gap_seconds\":") << QByteArray("\"gap\":");
        QTest::newRow("me's effects renamed") << QByteArray("/api/venue") << "venue" << QByteArray("\"can\":") << QByteArray("\"may\":");
        QTest::newRow("an effect no role has") << QByteArray("/api/venue") << "venue" << QByteArray("\"switch\"") << QByteArray("\"reboot\"");
        QTest::newRow("rack's outlet count dropped") << QByteArray("/api/racks/bus") << "korvelRack" << QByteArray("\"outlet_count\":8,") << QByteArray();
        QTest::newRow("power's slot count dropped") << QByteArray("/api/racks/amps") << "powerRack" << QByteArray("\"slot_count\":10,") << QByteArray();
        QTest::newRow("unknown protocol") << QByteArray("/api/venue") << "venue" << QByteArray("\"protocol\":\"power\"") << QByteArray("\"protocol\":\"modbus\"");
    }
    void driftIsCaught()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, def);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        const QByteArray answer = Get(path).body;
        // The untouched answer has to pass first; otherwise the failure expected at the end would
        // prove nothing about the change.
        QVERIFY2(schema_.Check(QJsonDocument::fromJson(answer).object(), def).isEmpty(), answer.constData());
        // If the text were absent, the replacement would change nothing. This also catches a row
        // that went stale after a key was renamed on purpose.
        QVERIFY2(answer.contains(from), answer.constData());
        // replace() works in place, so it is given a copy and the answer stays as it was. It
        // changes every occurrence, not just the first.
        const QByteArray drifted = QByteArray(answer).replace(from, to);
        QVERIFY(!schema_.Check(QJsonDocument::fromJson(drifted).object(), def).isEmpty());
    }
};

// Gives the test an application object without a GUI, enough for timers and sockets. The include
// below is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(ServeContract)
#include "tst_serve_contract.moc"
