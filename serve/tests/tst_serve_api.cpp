// The API against the simulators: a korvel bus of three units and a power
// sequencer on pseudo-terminals, a korvel unit over tcp://, served in this
// process; the clients are raw sockets.
#include <QtTest>

#include "ServeKit.h"

using namespace servetest;

namespace {

// The requests of one kind a simulator took ("device on", "system on").
int Took(const SimProcess& sim, const QString& request)
{
    // Only an exact match of the event's request text counts, so "device on" does not count
    // "device off". venueJob() relies on this to show that a rack was switched exactly once.
    int n = 0;
    for (const QJsonObject& e : sim.Events(QStringLiteral("request"))) {
        n += e.value(QStringLiteral("request")).toString() == request ? 1 : 0;
    }
    return n;
}

// Text that does not parse gives an empty object, not an error. Keep the literals valid:
// configRoutes() walks the keys of its expected object and has nothing to compare when there are
// none.
QJsonObject Parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each row
// gets its own servers and simulators. That lets a test renumber a unit, hang up a port or
// overwrite a table without any effect on the next one.
class ServeApi : public QObject {
    Q_OBJECT
private:
    // Null except between init() and cleanup(). The _data functions run before init(), so they
    // must not touch it; a row that needs a simulator fault carries the command as text and the
    // test function sends it.
    std::unique_ptr<Venue> v_;
    Response Get(const QByteArray& path) { return Call(v_->Port(), "GET", path); }
    // The default empty body serves the routes that need no arguments, such as /api/venue/on.
    Response Post(const QByteArray& path, const QByteArray& body = {}) { return Call(v_->Port(), "POST", path, body); }

private slots:
    // The rack added here comes after the venue's own three, as racks[3] in the answers. Its
    // device path does not exist, so its link is lost from the start, which run() and venueJob()
    // need for their failing rack. If the QVERIFY fails, Qt Test does not run the test function.
    void init()
    {
        v_ = std::make_unique<Venue>();
        QVERIFY(v_->Start({QJsonObject{{"id", "ghost"}, {"name", "<img src=x onerror=alert(1)>"}, {"port", "/nonexistent/tty-ghost"},
                                       {"protocol", "power"}}}));
    }
    // The old venue is torn down here, before init() builds the next. Without this, make_unique in
    // init() would start the new venue while the old one was still alive.
    void cleanup() { v_.reset(); }

    void venueAndRackState()
    {
        const Response venue = Get("/api/venue");
        QCOMPARE(venue.status, 200);
        QCOMPARE(venue.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject o = venue.Json();
        QCOMPARE(o.value("name").toString(), QStringLiteral("Hall A"));
        const QJsonArray racks = o.value("racks").toArray();
        QCOMPARE(racks.size(), 4);
        // The whole object is compared, so a key added to a korvel rack's answer must be added
        // here as well. The names are keyed by the unit's address as a string, since JSON keys are
        // strings, and each list has one entry per outlet, empty where the outlet has no name.
        QCOMPARE(racks[0].toObject(), (QJsonObject{{"id", "bus"}, {"name", "舞台左"}, {"protocol", "korvel"}, {"port", v_->bus.Link()},
                                                   {"link", "open"}, {"units", QJsonArray{1, 5, 12}},
                                                   {"names", QJsonObject{{"1", QJsonArray{"", "", "", "", "", "", "", ""}},
                                                                         {"5", QJsonArray{"功放 1", "功放 2", "", "", "", "", "", ""}},
                                                                         {"12", QJsonArray{"", "", "", "", "", "", "", ""}}}},
                                                   {"outlet_count", 8}, {"traffic_kept", 50}}));
        // A power rack has no addressed units. It gives two counts: outlet_count is 8, while
        // slot_count is 10 and sets the length of its currents, alarms, names and thresholds.
        QCOMPARE(racks[1].toObject().value("units").toArray(), QJsonArray{});
        QCOMPARE(racks[1].toObject().value("outlet_count").toInt(), 8);
        QCOMPARE(racks[1].toObject().value("slot_count").toInt(), 10);
        // The port is asked from the venue and not written down here, so the test does not depend
        // on a fixed number.
        QCOMPARE(racks[2].toObject().value("port").toString(), QStringLiteral("tcp://127.0.0.1:%1").arg(v_->NetPort()));
        // A port missing from the start: lost, the others work.
        QCOMPARE(racks[3].toObject().value("link").toString(), QStringLiteral("lost"));

        // korvel: every unit in the venue file's order, with its reading.
        const QJsonObject bus = Get("/api/racks/bus").Json();
        const QJsonArray units = bus.value("units").toArray();
        QCOMPARE(units.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject u = units[i].toObject();
            QCOMPARE(u.value("unit").toInt(), QList<int>({1, 5, 12}).at(i));
            QCOMPARE(u.value("firmware").toString(), QStringLiteral("1.0.0.3"));
            QCOMPARE(u.value("state").toInt(), 0);
            // The expected list is built from the rack's own outlet_count: with 8 it is eight
            // zeros, all outlets off. A count that disagreed with the reading would fail here.
            QCOMPARE(Ints(u.value("outlets")), QList<int>(bus.value("outlet_count").toInt(), 0));
            // isDouble() tells a real number from a null or missing age; toInt() would turn both
            // into 0 and hide the difference.
            QVERIFY(u.value("age_ms").isDouble());
            QCOMPARE(u.value("answering").toBool(), true);
        }
        // The frames that read them, with their meaning.
        const QJsonArray traffic = bus.value("traffic").toArray();
        // Three units, each with one request and one reply, make six frames. Later polls may have
        // added more, hence "at least".
        QVERIFY(traffic.size() >= 6);
        // The first frame sent asks the first unit of the venue file. The third byte is the
        // address: 01 here, 05 and 0C in the frames for units 5 and 12 further down.
        QCOMPARE(traffic[0].toObject().value("hex").toString(), QStringLiteral("FE 01 01 00 00 FF"));
        QCOMPARE(traffic[0].toObject().value("dir").toString(), QStringLiteral("sent"));
        QVERIFY(traffic[0].toObject().value("meaning").toString().contains(QStringLiteral("unit 1")));

        // power: currents and alarms, thresholds once read.
        QTRY_VERIFY(Get("/api/racks/amps").Json().contains("thresholds"));
        // Read again, because the QTRY above throws away the answer it was waiting for. Thresholds
        // are not there from the first moment, so a single early GET could miss them.
        const QJsonObject amps = Get("/api/racks/amps").Json();
        // The counts the page draws by are the readings' own.
        QCOMPARE(amps.value("slot_count").toInt(), 10);
        QCOMPARE(amps.value("currents").toArray().size(), amps.value("slot_count").toInt());
        QCOMPARE(amps.value("alarms").toArray().size(), amps.value("slot_count").toInt());
        QCOMPARE(amps.value("names").toArray().size(), amps.value("slot_count").toInt());
        // Ten values, one per slot. The same list is expected from the thresholds command in
        // run_data().
        QCOMPARE(Ints(amps.value("thresholds")), (QList<int>{2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 1000, 8000}));
        QVERIFY(amps.value("age_ms").isDouble());
    }

    // A frame's meaning in the language asked for, in a rack's frames and on
    // the stream at once; without a language, the codec's own line as before.
    void meaningInTheAskedLanguage_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("meaning");
        // English words with Chinese state names are the expected text here, not a missing
        // translation: this is the codec's own line, used when no language is asked for. The other
        // two rows are wholly in one language.
        QTest::newRow("none") << QByteArray()
                              << "status report: unit 1, firmware 1.0.0.3, state 待机, outlets 断开 断开 断开 断开 断开 断开 断开 断开";
        QTest::newRow("zh") << QByteArray("?lang=zh")
                            << "状态报告：设备 1，固件 1.0.0.3，状态 待机，各供电口 断开 断开 断开 断开 断开 断开 断开 断开";
        QTest::newRow("en") << QByteArray("?lang=en")
                            << "status report: unit 1, firmware 1.0.0.3, state Standby, outlets Off Off Off Off Off Off Off Off";
    }
    // One status command produces one reply, and its text is checked in three places: the stream
    // with the language, a second stream without it, and the rack's kept frames. This shows that
    // the language belongs to the request and not to the server or the rack.
    void meaningInTheAskedLanguage()
    {
        QFETCH(QByteArray, query);
        QFETCH(QString, meaning);
        StreamClient plain(v_->Port());
        StreamClient asked(v_->Port(), {}, "/api/events" + query);
        // Both streams must be open before the command is sent, or the reply could pass before a
        // client is listening.
        QVERIFY(plain.WaitOpen());
        QVERIFY(asked.WaitOpen());
        // This works on both sources, since stream events and kept frames share the keys dir and
        // hex. Only stream events name their rack, so that check is added separately below.
        const auto report = [](const QJsonObject& e) {
            return e.value("dir") == "received" && e.value("hex").toString().startsWith("FE 01 00 00");
        };
        // The stream carries all racks, and the net rack is a korvel unit too, whose reports could
        // look the same. Without the rack name a reply from unit 2 could be taken for the bus's.
        const auto busReport = [&](const QJsonObject& e) { return e.value("rack") == "bus" && report(e); };
        QCOMPARE(Post("/api/racks/bus/run", Args({"status", "1"})).status, 200);
        const auto heard = asked.WaitFor(busReport);
        // The result may be empty when nothing matched in time, so it is checked before it is
        // dereferenced.
        QVERIFY(heard);
        QCOMPARE(heard->value("meaning").toString(), meaning);
        // Another client of the same stream keeps the codec's line.
        const auto other = plain.WaitFor(busReport);
        QVERIFY(other);
        QVERIFY(other->value("meaning").toString().contains(QStringLiteral("state 待机")));

        const QJsonObject bus = Get("/api/racks/bus" + query).Json();
        QStringList meanings;
        for (const QJsonValue f : bus.value("traffic").toArray()) {
            if (report(f.toObject())) {
                meanings << f.toObject().value("meaning").toString();
            }
        }
        // last() must not be called on an empty list, so this check has to come first.
        QVERIFY(!meanings.isEmpty());
        QCOMPARE(meanings.last(), meaning);
        // The frame's other keys are the same whatever the language.
        QCOMPARE(bus.value("traffic").toArray().first().toObject().keys(), (QStringList{"dir", "hex", "meaning", "t"}));
    }

    // The page's words from the catalogues: its own, state names by code, directions and link states by their API value.
    void wordList_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("allOn");
        QTest::addColumn<QStringList>("unitStates");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("lost");
        QTest::newRow("zh") << QByteArray("?lang=zh") << "zh" << "全部开" << QStringList{"待机", "开机", "正在开机", "正在关机"}
                            << "接收" << "设备已断开！";
        QTest::newRow("en") << QByteArray("?lang=en") << "en" << "All on"
                            << QStringList{"Standby", "On", "Powering on", "Powering off"} << "received"
                            << "Device disconnected!";
        // Without a language: the server's (--lang, zh by default).
        QTest::newRow("none") << QByteArray() << "zh" << "全部开" << QStringList{"待机", "开机", "正在开机", "正在关机"}
                              << "接收" << "设备已断开！";
    }
    // All the words come in one answer, and one sample is taken from each group. The "none" row
    // must equal the "zh" row, which fixes the default language.
    void wordList()
    {
        QFETCH(QByteArray, query);
        QFETCH(QString, lang);
        QFETCH(QString, allOn);
        QFETCH(QStringList, unitStates);
        QFETCH(QString, received);
        QFETCH(QString, lost);
        const Response r = Get("/api/words" + query);
        QCOMPARE(r.status, 200);
        const QJsonObject o = r.Json();
        QCOMPARE(o.value("lang").toString(), lang);
        QCOMPARE(o.value("page").toObject().value("allOn").toString(), allOn);
        // The position in the list is the state code: code 0 is the first entry, 待机 or Standby,
        // the same word the status reports above give for a unit in state 0.
        QCOMPARE(o.value("unit_states").toObject().value("known").toVariant().toStringList(), unitStates);
        // The text for a code outside the list arrives with its %1 still in place, so whoever
        // shows it has to fill it in.
        QVERIFY(o.value("unit_states").toObject().value("unknown").toString().contains("%1"));
        QCOMPARE(o.value("directions").toObject().value("received").toString(), received);
        QCOMPARE(o.value("links").toObject().value("lost").toString(), lost);
    }

    void unknownLanguageRefused_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("words") << QByteArray("/api/words?lang=fr");
        QTest::newRow("rack") << QByteArray("/api/racks/bus?lang=fr");
        // A lang key with nothing after it is refused, while leaving the key out gives the
        // default. The stream route must also answer with an ordinary 400 and a JSON error instead
        // of opening a stream.
        QTest::newRow("stream") << QByteArray("/api/events?lang=");
    }
    void unknownLanguageRefused()
    {
        QFETCH(QByteArray, path);
        const Response r = Get(path);
        QCOMPARE(r.status, 400);
        QVERIFY(r.Json().value("error").toString().contains(QStringLiteral("lang")));
    }

    // Every command as on seqctl's command line; the answer is seqctl --json's object.
    void run_data()
    {
        // The status decides which of the last two columns is used: answer for 200, error for
        // anything else.
        QTest::addColumn<QByteArray>("rack");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("answer");  // 200: the whole object
        QTest::addColumn<QString>("error");       // otherwise: part of the error

        // The error text is left out for the 200 rows only. Every other row needs one, because an
        // empty text is contained in any error and the check would pass whatever the server said.
        const auto row = [](const char* name, const char* rack, const QByteArray& body, int status, const QJsonObject& answer,
                            const QString& error = {}) { QTest::newRow(name) << QByteArray(rack) << body << status << answer << error; };
        row("korvel status", "bus", Args({"status", "5"}), 200,
            Parse(R"({"unit":5,"firmware":"1.0.0.3","state":0,"outlets":[0,0,0,0,0,0,0,0]})"));
        row("korvel outlet", "bus", Args({"outlet", "12", "close", "3"}), 200, Parse(R"({"acknowledged":true,"unit":12})"));
        // With --no-wait nobody waits for the unit, so the answer says "sent" where the row above
        // says "acknowledged".
        row("korvel outlet, --no-wait", "bus", Args({"outlet", "5", "open", "3", "--no-wait"}), 200, Parse(R"({"sent":true,"unit":5})"));
        row("korvel timing", "bus", Args({"timing", "1", "on"}), 200, Parse(R"({"unit":1,"table":"on","seconds":[1,2,3,4,5,6,7,8]})"));
        row("korvel over tcp", "net", Args({"status", "2"}), 200,
            Parse(R"({"unit":2,"firmware":"1.0.0.3","state":0,"outlets":[0,0,0,0,0,0,0,0]})"));
        row("power outlet", "amps", Args({"outlet", "2", "on"}), 200, Parse(R"({"acknowledged":true})"));
        // Switching the whole system answers "sent" even without --no-wait, unlike a single outlet
        // on the same rack.
        row("power system", "amps", Args({"system", "off"}), 200, Parse(R"({"sent":true})"));
        row("power thresholds", "amps", Args({"thresholds"}), 200,
            Parse(R"({"thresholds":[2000,2000,2000,2000,2000,2000,2000,2000,1000,8000]})"));
        // The frames in these tests carry the address in one byte, which cannot hold 300.
        row("unit out of range", "bus", Args({"status", "300"}), 400, {}, QStringLiteral("unit"));
        row("unknown command", "bus", Args({"fly"}), 400, {}, QStringLiteral("unknown korvel command"));
        row("missing argument", "bus", Args({"outlet", "5", "close"}), 400, {}, QStringLiteral("usage"));
        // scan and export are seqctl commands with routes of their own here, so the error has to
        // name the route to use instead.
        row("scan has its route", "bus", Args({"scan"}), 400, {}, QStringLiteral("/scan"));
        row("export has its route", "bus", Args({"export", "5"}), 400, {}, QStringLiteral("/config"));
        row("watch is no command here", "amps", Args({"watch"}), 400, {}, QStringLiteral("not run here"));
        row("a seqctl option", "bus", Args({"status", "5", "--port", "COM2"}), 400, {}, QStringLiteral("--port"));
        row("no args", "bus", QByteArray(R"({"args":[]})"), 400, {}, QStringLiteral("args"));
        row("not JSON", "bus", QByteArray("status 5"), 400, {}, QStringLiteral("JSON"));
        // 504 means the line is open but no unit replied: the bus has only units 1, 5 and 12. The
        // ghost row below gets 503, because there the line itself is lost.
        row("no unit there", "bus", Args({"status", "7"}), 504, {}, QStringLiteral("no reply"));
        // Read as a C string this word would end at the NUL and look like a plain "1". It must be
        // refused, not shortened.
        row("a NUL after the unit", "bus", Args({"status", QStringLiteral("1") + QChar(0) + QStringLiteral("junk")}), 400, {},
            QStringLiteral("control characters"));
        row("a line break in a word", "amps", Args({"outlet", "2\non"}), 400, {}, QStringLiteral("control characters"));
        row("line lost from the start", "ghost", Args({"currents"}), 503, {}, QStringLiteral("lost"));
    }
    void run()
    {
        QFETCH(QByteArray, rack);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Counted before the request is sent, as the base for the check that a refused command
        // leaves the bus untouched.
        const int busRequests = int(v_->bus.Events(QStringLiteral("request")).size());
        const Response r = Post("/api/racks/" + rack + "/run", body);
        QCOMPARE(r.status, status);
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        if (status == 200) {
            // QTEST compares with the column of that name, here the entire object, so an extra key
            // in the answer fails as well as a missing one.
            QTEST(r.Json(), "answer");
        } else {
            QFETCH(QString, error);
            QVERIFY2(r.Error().contains(error), qPrintable(r.Error()));
        }
        // The wait keeps the event loop running, which the server in this process needs in order
        // to send anything. Without it the counts would be compared before a wrongly sent request
        // had a chance to show up.
        if (status == 400) {
            // Nothing was sent.
            QTest::qWait(100);
            QCOMPARE(v_->bus.Events(QStringLiteral("request")).size(), busRequests);
        }
    }

    // A click on an outlet reaches the unit byte for byte; the stream tells the frame and the new state.
    void commandReachesUnitAndStream()
    {
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());
        // The unit was already polled when the venue started. Clearing those events makes the
        // first request in the list the command's own.
        v_->bus.ClearEvents();
        QCOMPARE(Post("/api/racks/bus/run", Args({"outlet", "5", "close", "3"})).status, 200);
        const QList<QJsonObject> requests = v_->bus.Events(QStringLiteral("request"));
        QVERIFY(!requests.isEmpty());
        // Unit 5 and outlet 3 can be seen in the third and fifth bytes. The same command for unit
        // 12 is FE 01 0C 01 03 FF in rackTrafficFollowsTheLine().
        QCOMPARE(requests.first().value("bytes").toString(), QStringLiteral("FE 01 05 01 03 FF"));
        QVERIFY(stream.WaitFor([](const QJsonObject& e) {
            return e.value("kind") == "traffic" && e.value("rack") == "bus" && e.value("dir") == "sent" &&
                   e.value("hex") == "FE 01 05 01 03 FF";
        }));
        // The unit is read again after a command: its outlet shows closed.
        const auto unit = stream.WaitFor([](const QJsonObject& e) {
            // Outlet 3 is index 2, as the list counts from 0. value() gives 0 for a list that is
            // too short, so such an event is passed over where at() would stop the program.
            return e.value("kind") == "unit" && e.value("rack") == "bus" && e.value("unit").toInt() == 5 &&
                   Ints(e.value("outlets")).value(2) == 1;
        });
        QVERIFY(unit);
        QCOMPARE(unit->value("answering").toBool(), true);
        // The event goes out with a fresh reading, so its age is 0; in a GET the age is that of
        // the last reading.
        QCOMPARE(unit->value("age_ms").toInt(), 0);
        // Power readings come as they are read.
        QVERIFY(stream.WaitFor([](const QJsonObject& e) {
            return e.value("kind") == "power" && e.value("rack") == "amps" && e.value("currents").toArray().size() == 10;
        }));
        // A unit that stops answering is marked, the others go on.
        QCOMPARE(Post("/api/racks/net/run", Args({"address", "set", "9"})).status, 200);
        // The unit now listens to address 9, but the venue still lists it as 2, so polls to 2 go
        // unanswered. Comparing with false, and not calling toBool(), means an event without the
        // key does not match.
        QVERIFY(stream.WaitFor([](const QJsonObject& e) {
            return e.value("kind") == "unit" && e.value("rack") == "net" && e.value("unit").toInt() == 2 &&
                   e.value("answering") == false;
        }));
        QCOMPARE(Get("/api/racks/net").Json().value("units").toArray().at(0).toObject().value("answering").toBool(), false);
        QCOMPARE(Post("/api/racks/bus/run", Args({"status", "1"})).status, 200);
    }

    // The rack's frames in GET follow the line: each read shows the frames
    // up to then, at most the last 50, however often it was read before.
    void rackTrafficFollowsTheLine()
    {
        // The hex of the last n frames, or of all when there are fewer: with 6 frames and n = 10
        // the start would be -4 and is raised to 0; with 50 it is 40.
        const auto lastHex = [](const QJsonObject& rack, int n) {
            QStringList hex;
            const QJsonArray t = rack.value("traffic").toArray();
            for (qsizetype i = std::max<qsizetype>(0, t.size() - n); i < t.size(); ++i) {
                hex << t[i].toObject().value("hex").toString();
            }
            return hex;
        };
        // Read once before anything is sent, so an answer kept from this first read would be
        // noticed in the checks that follow.
        const QJsonObject before = Get("/api/racks/bus").Json();
        QVERIFY(before.contains("traffic"));
        QCOMPARE(Post("/api/racks/bus/run", Args({"outlet", "12", "close", "3"})).status, 200);
        // A command is followed by a round of polls at once: its frame is among the last ten.
        QVERIFY(lastHex(Get("/api/racks/bus").Json(), 10).contains(QStringLiteral("FE 01 0C 01 03 FF")));
        // Thirty commands with a request and a reply each are at least 60 frames, more than the 50
        // kept, so the oldest must have been dropped by the end. The GET in every round checks
        // that repeated reading does not freeze the list.
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(Post("/api/racks/bus/run", Args({"status", i % 2 == 0 ? "5" : "1"})).status, 200);
            QCOMPARE(Get("/api/racks/bus").status, 200);
        }
        QCOMPARE(Post("/api/racks/bus/run", Args({"status", "12"})).status, 200);
        const QJsonObject after = Get("/api/racks/bus").Json();
        QCOMPARE(after.value("traffic").toArray().size(), serve::Rack::kFramesKept);
        // As many as the rack says it keeps: what the page keeps from the stream.
        QCOMPARE(after.value("traffic_kept").toInt(), serve::Rack::kFramesKept);
        // The status request for unit 12 was the last command, so it must be near the end of the
        // list even though the list has been full for some time.
        QVERIFY(lastHex(after, 10).contains(QStringLiteral("FE 01 0C 00 00 FF")));
        // The rest of the rack is there beside it.
        QCOMPARE(after.value("units").toArray().size(), 3);
        QCOMPARE(after.value("id").toString(), QStringLiteral("bus"));
    }

    void configRoutes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("fault");  // a command to the simulator first
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("answer");  // keys that must be there with these values

        // These tables differ in every row of tests from what the simulator starts with, seen in
        // the export row below: all 2 and all 9 against 1 to 8 and 8 to 1. A read-back of the old
        // tables could not pass for a successful write.
        const QByteArray korvel = R"({"format":1,"protocol":"korvel","unit":5,"power_on":[2,2,2,2,2,2,2,2],"power_off":[9,9,9,9,9,9,9,9]})";
        const QByteArray power =
            R"({"format":1,"protocol":"power","switch_on":[1,1,1,1,1,1,1,1,0,0],"switch_off":[2,2,2,2,2,2,2,2,0,0],"thresholds":[900,900,900,900,900,900,900,900,900,900]})";
        QTest::newRow("korvel export") << QByteArray("GET") << QByteArray("/api/racks/bus/config/5") << QByteArray() << QString() << 200
                                       << Parse(R"({"format":1,"protocol":"korvel","unit":5,"power_on":[1,2,3,4,5,6,7,8],"power_off":[8,7,6,5,4,3,2,1]})");
        QTest::newRow("korvel import") << QByteArray("PUT") << QByteArray("/api/racks/bus/config/5") << korvel << QString() << 200
                                       << Parse(R"({"unit":5,"written":true,"verified":true})");
        // The same file as in the row above; only the simulator's fault differs. The unit takes
        // the write but reads back something else, which is reported as 502 and not as a bad
        // request.
        QTest::newRow("korvel import, read back other") << QByteArray("PUT") << QByteArray("/api/racks/bus/config/5") << korvel
                                                        << QStringLiteral("misstore 4") << 502 << QJsonObject{};
        // The pattern starts with the bracket, so only the first value of power_off changes, from
        // 9 to 0. One value out of range is enough to refuse the file. The replacement is made on
        // a copy, since later rows use the original.
        QTest::newRow("korvel import, bad file") << QByteArray("PUT") << QByteArray("/api/racks/bus/config/5")
                                                 << QByteArray(korvel).replace("[9,9", "[0,9") << QString() << 400 << QJsonObject{};
        // On a korvel rack the path must name the unit, so its absence is a 400. A power rack has
        // no such path at all, and the last row gets 404 for it.
        QTest::newRow("korvel without unit") << QByteArray("GET") << QByteArray("/api/racks/bus/config") << QByteArray() << QString()
                                             << 400 << QJsonObject{};
        QTest::newRow("power export") << QByteArray("GET") << QByteArray("/api/racks/amps/config") << QByteArray() << QString() << 200
                                      << Parse(R"({"format":1,"protocol":"power","switch_on":[1,2,3,4,5,6,7,8,0,0]})");
        QTest::newRow("power import") << QByteArray("PUT") << QByteArray("/api/racks/amps/config") << power << QString() << 200
                                      << Parse(R"({"written":true,"verified":true})");
        // The file is valid in itself; it is refused because its protocol is not the rack's.
        QTest::newRow("power import of a korvel file") << QByteArray("PUT") << QByteArray("/api/racks/amps/config") << korvel << QString()
                                                       << 400 << QJsonObject{};
        QTest::newRow("power has no units") << QByteArray("GET") << QByteArray("/api/racks/amps/config/3") << QByteArray() << QString()
                                            << 404 << QJsonObject{};
    }
    void configRoutes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QJsonObject, answer);
        // The fault has to be in place before the request. The simulator is chosen by the path,
        // and whatever is not the bus goes to amps, so a fault row for another rack would need a
        // further case here.
        if (!fault.isEmpty()) {
            (path.contains("/bus/") ? v_->bus : v_->amps).Command(fault);
        }
        const Response r = Call(v_->Port(), method, path, body);
        QVERIFY2(r.status == status, r.body.constData());
        // Only the keys the row lists are compared, so the power export row may leave out the rest
        // of the file. Rows with an empty object are checked by their status and by the error
        // below.
        for (auto it = answer.begin(); it != answer.end(); ++it) {
            QCOMPARE(r.Json().value(it.key()), it.value());
        }
        if (status != 200) {
            QVERIFY(!r.Error().isEmpty());
        }
    }

    // Both ends of the range count: 4-6 asks addresses 4, 5 and 6, and only 5 is on the bus. A
    // power rack has no addresses to scan, and a range that runs backwards is refused.
    void scan()
    {
        const Response r = Post("/api/racks/bus/scan", R"({"range":"4-6"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.Json().value("scanned").toInt(), 3);
        QCOMPARE(Ints(r.Json().value("found")), QList<int>{5});
        QCOMPARE(r.Json().value("units").toArray().at(0).toObject().value("unit").toInt(), 5);
        QCOMPARE(Post("/api/racks/amps/scan").status, 400);
        QCOMPARE(Post("/api/racks/bus/scan", R"({"range":"9-3"})").status, 400);
    }

    // A path that exists but is asked with the wrong method gives 405; a path, rack, job or file
    // that does not exist gives 404.
    void routesAndMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown rack") << QByteArray("GET") << QByteArray("/api/racks/nope") << 404;
        QTest::newRow("unknown rack, run") << QByteArray("POST") << QByteArray("/api/racks/nope/run") << 404;
        QTest::newRow("unknown route") << QByteArray("GET") << QByteArray("/api/nothing") << 404;
        QTest::newRow("unknown rack route") << QByteArray("GET") << QByteArray("/api/racks/bus/nothing") << 404;
        // Each row has a new server on which no job was started, so no number is valid yet.
        QTest::newRow("unknown job") << QByteArray("GET") << QByteArray("/api/jobs/99") << 404;
        QTest::newRow("run by GET") << QByteArray("GET") << QByteArray("/api/racks/bus/run") << 405;
        // Switching the venue takes a POST; merely fetching the address must not start anything.
        QTest::newRow("venue on by GET") << QByteArray("GET") << QByteArray("/api/venue/on") << 405;
        QTest::newRow("rack by DELETE") << QByteArray("DELETE") << QByteArray("/api/racks/bus") << 405;
        QTest::newRow("the page") << QByteArray("GET") << QByteArray("/") << 200;
        QTest::newRow("the page's script") << QByteArray("GET") << QByteArray("/js/main.js") << 200;
        QTest::newRow("no such file") << QByteArray("GET") << QByteArray("/etc/passwd") << 404;
        // The page's folder and nothing else: the server's other resources are beside it.
        QTest::newRow("the page's folder of modules") << QByteArray("GET") << QByteArray("/js") << 404;
        QTest::newRow("the folder, with its slash") << QByteArray("GET") << QByteArray("/js/") << 404;
        // The raw socket sends this path as it is written. Many HTTP clients would resolve the
        // dots before sending, and the server would never see them.
        QTest::newRow("up out of the folder") << QByteArray("GET") << QByteArray("/../i18n/serve_en.qm") << 404;
        QTest::newRow("up out of it, encoded") << QByteArray("GET") << QByteArray("/%2e%2e/i18n/serve_en.qm") << 404;
        // Resolved, this path would stay inside the page's folder, and it is still refused: the
        // dots themselves are not accepted, wherever they lead.
        QTest::newRow("up and back in") << QByteArray("GET") << QByteArray("/js/../app.css") << 404;
        QTest::newRow("a backslash") << QByteArray("GET") << QByteArray("/js\\main.js") << 404;
    }
    void routesAndMethods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        const Response r = Call(v_->Port(), method, path);
        QTEST(r.status, "status");
    }

    // The bus's port goes away and comes back at the same path.
    void lostAndReturningPort()
    {
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());
        // Kept from before the hangup, to compare with the path after the restart.
        const QString link = v_->bus.Link();
        v_->bus.Command(QStringLiteral("hangup"));
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "link" && e.value("rack") == "bus" && e.value("link") == "lost"; }));
        QCOMPARE(Get("/api/racks/bus").Json().value("link").toString(), QStringLiteral("lost"));
        // The lost link is known by now, so the command gets 503 and an error saying so, not the
        // 504 of a unit that does not reply.
        const Response r = Post("/api/racks/bus/run", Args({"status", "5"}));
        QCOMPARE(r.status, 503);
        QVERIFY(r.Error().contains(QStringLiteral("lost")));
        // The others go on.
        QCOMPARE(Post("/api/racks/amps/run", Args({"currents"})).status, 200);

        // The old simulator has to be gone before the new one can take its place. It is started
        // with the same units the venue lists, or the status of unit 5 at the end would find
        // nobody.
        QVERIFY(v_->bus.Stop());
        QVERIFY(v_->bus.Start(QStringLiteral(KORVEL_SIM), {QStringLiteral("--units"), QStringLiteral("1,5,12"), QStringLiteral("--reply-gap"),
                                                           QStringLiteral("20")}));
        // The rack's port is fixed in the venue, so the server can only find the bus again at the
        // same path.
        QCOMPARE(v_->bus.Link(), link);
        // Nothing asks the server to reconnect; the open event must come from its own attempts.
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "link" && e.value("rack") == "bus" && e.value("link") == "open"; }));
        QCOMPARE(Post("/api/racks/bus/run", Args({"status", "5"})).status, 200);
    }

    // A line full of noise or of replies nobody asked for, while a client
    // watches: the bytes are shown as traffic, the rack keeps answering.
    void noisyLine_data()
    {
        QTest::addColumn<QString>("rack");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        // A key that only a proper answer to the command has. The values are not compared, just
        // its presence.
        QTest::addColumn<QString>("key");
        QTest::newRow("korvel garbage") << "bus" << "garbage 200" << QStringList{"status", "5"} << "firmware";
        QTest::newRow("korvel flood") << "bus" << "flood 30 0" << QStringList{"status", "12"} << "firmware";
        QTest::newRow("power garbage") << "amps" << "garbage 200" << QStringList{"thresholds"} << "thresholds";
        QTest::newRow("power flood") << "amps" << "flood 30 0" << QStringList{"currents"} << "currents";
    }
    void noisyLine()
    {
        QFETCH(QString, rack);
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());
        SimProcess& sim = rack == QLatin1String("bus") ? v_->bus : v_->amps;
        sim.Command(command);
        // Anything not marked as sent will do, because stray bytes need not be labelled like a
        // proper reply. Waiting for it makes sure the noise has reached the rack before the
        // command is sent.
        QVERIFY(stream.WaitFor([&rack](const QJsonObject& e) {
            return e.value("kind") == "traffic" && e.value("rack") == rack && e.value("dir") != "sent";
        }));
        const Response r = Post("/api/racks/" + rack.toUtf8() + "/run", Args(args));
        QCOMPARE(r.status, 200);
        QVERIFY2(r.Json().contains(key), r.body.constData());
        // Noise must not count as a lost line: the link stays open throughout.
        QCOMPARE(Get("/api/racks/" + rack.toUtf8()).Json().value("link").toString(), QStringLiteral("open"));
    }

    // The network rack's server closes the connection, then refuses for a while.
    void lostAndReturningNetwork()
    {
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());
        // Refusing new connections comes first. If the connection were dropped before that, the
        // server could be back at once and the lost state might never be seen.
        v_->net.Command(QStringLiteral("tcp off"));
        v_->net.Command(QStringLiteral("drop"));
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "link" && e.value("rack") == "net" && e.value("link") == "lost"; }));
        QCOMPARE(Post("/api/racks/net/run", Args({"status", "2"})).status, 503);
        v_->net.Command(QStringLiteral("tcp on"));
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "link" && e.value("rack") == "net" && e.value("link") == "open"; }));
        // Tried again until it succeeds or the macro's time is up, and each try is a new request.
        // An open link only says that the connection stands, not that the first status will get
        // through.
        QTRY_COMPARE(Post("/api/racks/net/run", Args({"status", "2"})).status, 200);
    }

    // Racks in order, a gap apart; a rack that fails is reported and the sequence goes on.
    void venueJob()
    {
        StreamClient stream(v_->Port());
        QVERIFY(stream.WaitOpen());
        // 202 comes back with the job's number while the racks are still being switched. The
        // checks below depend on the job still running at that point.
        const Response started = Post("/api/venue/on");
        QCOMPARE(started.status, 202);
        const int id = started.Json().value("job").toInt();
        QVERIFY(id > 0);
        // Only one job runs at a time, even in the other direction. The refused one must leave the
        // first in place, which the venue's answer shows by still giving its number.
        const Response second = Post("/api/venue/off");
        QCOMPARE(second.status, 409);
        QVERIFY(!second.Error().isEmpty());
        QCOMPARE(Get("/api/venue").Json().value("job").toObject().value("job").toInt(), id);

        // Longer than the macro's usual limit, because the racks are switched with a gap between
        // them.
        QTRY_VERIFY_WITH_TIMEOUT(Get("/api/jobs/" + QByteArray::number(id)).Json().value("finished").toBool(), 10000);
        const QJsonObject job = Get("/api/jobs/" + QByteArray::number(id)).Json();
        QCOMPARE(job.value("action").toString(), QStringLiteral("on"));
        QCOMPARE(job.value("done").toArray(), (QJsonArray{"bus", "amps", "net"}));
        // The key must be there and hold null. A missing key would be undefined, which is not
        // equal to null.
        QCOMPARE(job.value("now"), QJsonValue(QJsonValue::Null));
        QCOMPARE(job.value("failed").toArray().size(), 1);
        QCOMPARE(job.value("failed")[0].toObject().value("id").toString(), QStringLiteral("ghost"));
        QVERIFY(job.value("failed")[0].toObject().value("error").toString().contains(QStringLiteral("lost")));
        // The bus has three units and still takes a single request, so the job switches a rack as
        // a whole and does not repeat itself.
        QCOMPARE(Took(v_->bus, QStringLiteral("device on")), 1);
        QCOMPARE(Took(v_->amps, QStringLiteral("system on")), 1);
        QCOMPARE(Took(v_->net, QStringLiteral("device on")), 1);

        // The stream told each rack as it came, and the end.
        QStringList order;
        // Several events may name the same rack, so repeats in a row are dropped, and events where
        // now is null are skipped. The rack that fails never shows up as the current one.
        for (const QJsonObject& e : stream.Events(QStringLiteral("job"))) {
            if (e.value("now").isString() && (order.isEmpty() || order.last() != e.value("now").toString())) {
                order << e.value("now").toString();
            }
        }
        QCOMPARE(order, (QStringList{"bus", "amps", "net"}));
        // The finished state was seen by GET, and the stream's event may arrive a little later, so
        // it is waited for.
        QVERIFY(stream.WaitFor([](const QJsonObject& e) { return e.value("kind") == "job" && e.value("finished") == true; }));

        // Off: the reverse order.
        const Response off = Post("/api/venue/off");
        // Accepted this time, since the first job is over; a failed rack in it does not block the
        // next.
        QCOMPARE(off.status, 202);
        const QByteArray offPath = "/api/jobs/" + QByteArray::number(off.Json().value("job").toInt());
        QTRY_VERIFY_WITH_TIMEOUT(Get(offPath).Json().value("finished").toBool(), 10000);
        QCOMPARE(Get(offPath).Json().value("done").toArray(), (QJsonArray{"net", "amps", "bus"}));
        QCOMPARE(Took(v_->bus, QStringLiteral("device off")), 1);
    }

    // 32 requests wait on a line at most; the next is refused at once.
    void queueLimit()
    {
        // One request is being worked on and 32 wait, which makes 33; the other 12 of the 45 are
        // more than the line takes.
        constexpr int kClients = 45;
        std::vector<std::unique_ptr<Exchange>> clients;
        // Nobody answers address 9: each request holds the line for its timeout.
        for (int i = 0; i < kClients; ++i) {
            // All requests are on their way before the first answer is awaited. Waiting for each
            // in turn would never fill the queue.
            clients.push_back(std::make_unique<Exchange>(v_->Port(),
                                                         RawRequest("POST", "/api/racks/bus/run", v_->Port(), Args({"status", "9"}))));
        }
        int full = 0, noReply = 0;
        for (auto& c : clients) {
            // The line serves one request after another and each runs into its timeout, so the
            // last of them waits for all those before it. Hence the long limit.
            const Response& r = c->Wait(60000);
            if (r.status == 503) {
                QVERIFY2(r.Error().contains(QStringLiteral("too many requests")), qPrintable(r.Error()));
                ++full;
            } else {
                QCOMPARE(r.status, 504);
                ++noReply;
            }
        }
        qInfo("queue full: %d, no reply: %d", full, noReply);
        // Not exactly 12: a request may be finished while others are still arriving, and that
        // frees a place.
        QVERIFY(full >= 1);
        // The waiting ones plus the one in work must all have been served to their timeout, so at
        // least 33 answers are 504.
        QVERIFY(noReply >= serve::Rack::kWaitingLimit + 1);
        // Free again.
        QCOMPARE(Post("/api/racks/bus/run", Args({"status", "5"})).status, 200);
    }
};

// Runs with an event loop but without a display, which the in-process server and the sockets are
// content with. The moc file is included below because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(ServeApi)
#include "tst_serve_api.moc"
