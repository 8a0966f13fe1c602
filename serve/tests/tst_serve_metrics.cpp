// GET /metrics against the simulators: the series made from the readings,
// with the venue file's names; what a metrics token reaches; the text as
// promtool reads it; and a real Prometheus scraping it with a bearer token.
#include <QtTest>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>

#include <limits>
#include <optional>

#include "ServeKit.h"

using namespace servetest;

namespace {

// Quotes and a backslash in every series' venue label: the escaping shows.
const QString kVenueName = QStringLiteral("Hall \"A\" \\ east");
// The venue's name as the metrics text must show it: inside the label's quotes each quote and each
// backslash gets a backslash in front.
const QByteArray kVenueLabel = R"(venue="Hall \"A\" \\ east")";

// A power rack whose port is not there: never read, its line never up.
QJsonObject Ghost()
{
    return QJsonObject{{"id", "ghost"}, {"port", "/nonexistent/tty-ghost"}, {"protocol", "power"}};
}

// The value of the sample named with its labels in series, if the text has it.
std::optional<double> Sample(const QByteArray& text, const QByteArray& series)
{
    for (const QByteArray& line : text.split('\n')) {
        // The space after the closing brace makes this a match of the whole series, so the labels
        // must be given completely and in the order the server writes them. Part of a label set
        // finds nothing.
        if (line.startsWith(series + ' ')) {
            return line.mid(series.size() + 1).toDouble();
        }
    }
    return std::nullopt;
}

// "metric{venue=...,rack=\"amps\",more}"
QByteArray Series(const char* metric, const QByteArray& rack, const QByteArray& more = {})
{
    // The extra labels are put in as they stand, so the caller quotes them. Sample() compares
    // text, which fixes the order: venue, rack, then the rest.
    return metric + ("{" + kVenueLabel + ",rack=\"" + rack + '"') + (more.isEmpty() ? "" : "," + more) + '}';
}

// A code of -1 stands for a program that did not start, crashed or ran out of time, so comparing
// with 0 covers those cases too.
struct Ran {
    int code = -1;
    QByteArray out, err;
};

Ran Exec(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    // A program that reads its input to the end, as promtool does, waits until this closes the
    // channel.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed process to be gone before p is destroyed.
        p.waitForFinished();
        return {};
    }
    return Ran{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

}  // namespace

// initTestCase brings the venue into a known state, and the tests after it only read from it: the
// one switching request among them is refused. They can therefore run alone or in any order. Most
// take the text of /metrics through Metrics() and look up a line with Series() and Sample().
class ServeMetrics : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QMap<QString, QByteArray> tokens_;  // prom (metrics), vera (viewer), own (the server's)
    Venue v_;

    Response As(const QString& who, const QByteArray& method, const QByteArray& path)
    {
        // An empty name sends no Authorization header at all, which is the 401 case in reach_data.
        // The false at the end is there so that Call does not send a token of its own.
        QList<QByteArray> headers;
        if (!who.isEmpty()) {
            headers << "Authorization: Bearer " + tokens_.value(who);
        }
        return Call(v_.Port(), method, path, {}, headers, false);
    }
    QByteArray Metrics() { return As(QStringLiteral("own"), "GET", "/metrics").body; }
    // Goes through Call with its default credentials and not through As, since these commands are
    // setup and not a check of roles.
    Response Run(const QByteArray& rack, const QStringList& args)
    {
        return Call(v_.Port(), "POST", "/api/racks/" + rack + "/run", Args(args));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString file = dir_.filePath(QStringLiteral("serve-tokens"));
        // The tokens are made by the command line program, as a user would, and it prints each new
        // one on stdout. This comes before the server starts with the same file.
        for (const auto& [name, role] : {std::pair{"prom", "metrics"}, {"vera", "viewer"}}) {
            const Ran r = Exec(QStringLiteral(SEQCTL), {"serve", "token", "add", name, "--role", role, "--tokens", file});
            QVERIFY2(r.code == 0, r.err.constData());
            tokens_[QLatin1String(name)] = r.out.trimmed();
        }
        tokens_[QStringLiteral("own")] = kToken;

        serve::ServerOptions options;
        options.tokensFile = file;
        // The name has to be set before Start, which makes the venue from it.
        v_.venueKeys = QJsonObject{{"name", kVenueName}};
        QVERIFY(v_.Start({Ghost()}, 0.05, options));
        // Readings and runs to count: an outlet on at each kind of rack, a
        // unit that does not answer, a command on a line that is not there.
        QCOMPARE(Run("amps", {"outlet", "1", "on"}).status, 200);
        QCOMPARE(Run("bus", {"outlet", "5", "close", "1"}).status, 200);
        QCOMPARE(Run("bus", {"outlet", "9", "open", "2"}).status, 504);
        QCOMPARE(Run("ghost", {"system", "on"}).status, 503);
        // The polls that follow bring the outlets in.
        QTRY_VERIFY_WITH_TIMEOUT(Sample(Metrics(), Series("seqctl_outlet_current_amperes", "amps", R"(outlet="1",name="主扩 L")"))
                                     .value_or(0) > 0.1, 15000);
        // A sample that is not in the text yet is an empty optional, which is not equal to 1.0, so
        // the wait goes on until the series is there and on.
        QTRY_VERIFY_WITH_TIMEOUT(Sample(Metrics(), Series("seqctl_outlet_on", "bus", R"(unit="5",outlet="1",name="功放 1")")) == 1.0,
                                 15000);
    }

    // The series and their values (between low and high), named as the venue file names them.
    void series_data()
    {
        QTest::addColumn<QByteArray>("series");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // For counters that go on rising with each poll, where only the lower bound means
        // something.
        const double many = std::numeric_limits<double>::max();
        const auto row = [](const char* name, const QByteArray& series, double low, double high) {
            QTest::newRow(name) << series << low << high;
        };
        row("a line up", Series("seqctl_rack_link_up", "bus"), 1, 1);
        // A line that is down is known to be down, so it is given as 0 and not left out like a
        // reading that was not made.
        row("a line not there", Series("seqctl_rack_link_up", "ghost"), 0, 0);
        row("a unit answering", Series("seqctl_unit_answering", "bus", R"(unit="5")"), 1, 1);
        row("a unit over tcp", Series("seqctl_unit_answering", "net", R"(unit="2")"), 1, 1);
        row("a named outlet on", Series("seqctl_outlet_on", "bus", R"(unit="5",outlet="1",name="功放 1")"), 1, 1);
        row("a named outlet off", Series("seqctl_outlet_on", "bus", R"(unit="5",outlet="2",name="功放 2")"), 0, 0);
        // An outlet the venue file does not name keeps its name label, with an empty value.
        row("an outlet without a name", Series("seqctl_outlet_on", "bus", R"(unit="5",outlet="3",name="")"), 0, 0);
        // power-sim: outlet 1 draws 120 mA, give or take 5.
        row("a current", Series("seqctl_outlet_current_amperes", "amps", R"(outlet="1",name="主扩 L")"), 0.115, 0.125);
        // Outlet 2 was not switched on. Its reading of 0 is a real one, so the series is there.
        row("an outlet off", Series("seqctl_outlet_current_amperes", "amps", R"(outlet="2",name="主扩 R")"), 0, 0);
        // Outlet 10 is the sum of the others. With only outlet 1 on, it must lie in the same range
        // of 115 to 125 mA.
        row("the total", Series("seqctl_outlet_current_amperes", "amps", R"(outlet="10",name="")"), 0.115, 0.125);
        // power-sim's thresholds: 2000 mA each outlet, 1000 the screen, 8000 the total.
        row("a threshold", Series("seqctl_outlet_current_threshold_amperes", "amps", R"(outlet="2",name="主扩 R")"), 2, 2);
        row("the screen's threshold", Series("seqctl_outlet_current_threshold_amperes", "amps", R"(outlet="9",name="")"), 1, 1);
        row("no alarm", Series("seqctl_outlet_alarm", "amps", R"(outlet="1",name="主扩 L")"), 0, 0);
        row("a rack's age", Series("seqctl_reading_age_seconds", "amps"), 0, 60);
        row("a unit's age", Series("seqctl_reading_age_seconds", "bus", R"(unit="5")"), 0, 60);
        row("polls counted", Series("seqctl_requests_total", "amps"), 3, many);
        // The server refuses a command on a line not open before the rack runs it.
        row("nothing run on no line", Series("seqctl_requests_total", "ghost"), 0, 0);
        // The counter is there at 0 before the first failure. initTestCase did send ghost a
        // command that answered 503, but it was turned away before the rack ran it and so does not
        // count.
        row("a failure counter before any", Series("seqctl_request_failures_total", "ghost", R"(reason="line_lost")"), 0, 0);
        // Comes from the command to unit 9 in initTestCase. At least 1, as further failures would
        // only add to it.
        row("a unit not answering", Series("seqctl_request_failures_total", "bus", R"(reason="no_reply")"), 1, many);
    }
    void series()
    {
        QFETCH(QByteArray, series);
        QFETCH(double, low);
        QFETCH(double, high);
        const QByteArray text = Metrics();
        const std::optional<double> value = Sample(text, series);
        // Shows the whole text on failure, since a missing series is often there under a slightly
        // different label.
        QVERIFY2(value.has_value(), (series + " is not in:\n" + text).constData());
        QVERIFY2(*value >= low && *value <= high, (series + ' ' + QByteArray::number(*value)).constData());
    }

    // What is not known yet is left out, not given as 0.
    void unknownLeftOut_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        // chopped(1) takes off the closing brace, so the prefix matches any outlet's series of
        // this rack, whatever labels follow.
        QTest::newRow("currents never read") << Series("seqctl_outlet_current_amperes", "ghost").chopped(1);
        QTest::newRow("alarms never read") << Series("seqctl_outlet_alarm", "ghost").chopped(1);
        // A rack's age has no labels after rack, so the series is looked for whole.
        QTest::newRow("the age of no reading") << Series("seqctl_reading_age_seconds", "ghost");
        // Unit 9 was sent a command in initTestCase. That counts as a failed request but must not
        // make it a unit of the rack.
        QTest::newRow("a unit not in the venue") << Series("seqctl_unit_answering", "bus", R"(unit="9")");
    }
    void unknownLeftOut()
    {
        QFETCH(QByteArray, prefix);
        const QByteArray text = Metrics();
        // The ghost must be in the text through its link. Without this check an empty answer would
        // pass as having left the series out.
        QVERIFY(text.contains("seqctl_rack_link_up{" + kVenueLabel + ",rack=\"ghost\"} 0"));
        QVERIFY2(!text.contains(prefix), text.constData());
    }

    // A korvel unit's state as the API tells it (0 standby .. 3 switching off).
    void unitStateAsTheApi()
    {
        // The two answers are fetched one after the other, so the comparison holds only while no
        // unit is changing its state, as is the case once initTestCase is done.
        const QJsonArray units = Call(v_.Port(), "GET", "/api/racks/bus").Json().value("units").toArray();
        QCOMPARE(units.size(), 3);
        const QByteArray text = Metrics();
        for (const QJsonValue& u : units) {
            const QByteArray unit = QByteArray::number(u.toObject().value("unit").toInt());
            const std::optional<double> state = Sample(text, Series("seqctl_unit_state", "bus", "unit=\"" + unit + '"'));
            QVERIFY2(state.has_value(), unit.constData());
            QCOMPARE(int(*state), u.toObject().value("state").toInt());
        }
    }

    // A metrics token reads /metrics and nothing else; every other token reads it too.
    void reach_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("metrics: /metrics") << "prom" << QByteArray("GET") << QByteArray("/metrics") << 200;
        QTest::newRow("metrics: the venue") << "prom" << QByteArray("GET") << QByteArray("/api/venue") << 403;
        QTest::newRow("metrics: a rack") << "prom" << QByteArray("GET") << QByteArray("/api/racks/amps") << 403;
        QTest::newRow("metrics: the page") << "prom" << QByteArray("GET") << QByteArray("/") << 403;
        // The 403 must come before anything is run: were it carried out, this would switch off the
        // venue the other tests read.
        QTest::newRow("metrics: switching") << "prom" << QByteArray("POST") << QByteArray("/api/venue/off") << 403;
        QTest::newRow("viewer: /metrics") << "vera" << QByteArray("GET") << QByteArray("/metrics") << 200;
        QTest::newRow("own: /metrics") << "own" << QByteArray("GET") << QByteArray("/metrics") << 200;
        // 401 says that nobody is named; the 403 cases above have a valid token whose role does
        // not reach that far.
        QTest::newRow("no token") << "" << QByteArray("GET") << QByteArray("/metrics") << 401;
        // Sent with the server's own token, so the role is no obstacle and the method alone is
        // refused.
        QTest::newRow("not a read") << "own" << QByteArray("POST") << QByteArray("/metrics") << 405;
    }
    void reach()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        const Response r = As(who, method, path);
        QVERIFY2(r.status == status, r.body.left(300).constData());
        if (status == 200) {
            // 0.0.4 is the version of the Prometheus text format, by which a scraper chooses how
            // to read the body.
            QCOMPARE(r.headers.value("content-type"), QByteArray("text/plain; version=0.0.4; charset=utf-8"));
            QVERIFY(r.body.contains("# TYPE seqctl_outlet_current_amperes gauge\n"));
        }
        if (status == 403) {
            // Reading routes ask for the viewer role and switching for the operator role, so the
            // text depends on the path.
            QVERIFY2(r.Error().contains("needs the viewer role") || r.Error().contains("needs the operator role"),
                     qPrintable(r.Error()));
        }
    }

    void promtoolAccepts()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty()) {
            QSKIP("promtool is not installed (Debian: prometheus)");
        }
        // promtool reads the text from its standard input and ends with a code other than 0 when
        // it finds fault with it, including its advice on names and help texts.
        const Ran r = Exec(promtool, {"check", "metrics"}, Metrics());
        QVERIFY2(r.code == 0, (r.out + r.err).constData());
    }

    // A real Prometheus scrapes the server with a metrics token and answers a query.
    void prometheusScrapes()
    {
        const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        if (prometheus.isEmpty()) {
            QSKIP("prometheus is not installed (Debian: prometheus)");
        }
        QFile credentials(dir_.filePath(QStringLiteral("prom-token")));
        QVERIFY(credentials.open(QIODevice::WriteOnly));
        // The file holds the bare token, with no line break and no Bearer in front; the scheme is
        // given by type in the config.
        credentials.write(tokens_.value(QStringLiteral("prom")));
        credentials.close();
        QFile config(dir_.filePath(QStringLiteral("prometheus.yml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Scraping each second keeps the wait for the first sample short. Doubled braces are not
        // needed, as arg() replaces only %1 and %2.
        config.write(QStringLiteral("global:\n"
                                    "  scrape_interval: 1s\n"
                                    "scrape_configs:\n"
                                    "  - job_name: seqctl\n"
                                    "    authorization: {type: Bearer, credentials_file: \"%1\"}\n"
                                    "    static_configs: [{targets: [\"127.0.0.1:%2\"]}]\n")
                         .arg(credentials.fileName())
                         .arg(v_.Port())
                         .toUtf8());
        config.close();
        const quint16 port = FreePort();
        QProcess server;
        // Both streams in one, so a failure below can show the end of Prometheus's log in the
        // order it was written.
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(prometheus, {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + dir_.filePath("tsdb"),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
        QVERIFY(server.waitForStarted());

        QNetworkAccessManager http;
        // A proxy set on the machine must not get these requests, which are for the loopback
        // address.
        http.setProxy(QNetworkProxy::NoProxy);
        // The braces, quotes and equals signs of the query are escaped so that they arrive as one
        // parameter.
        const QUrl query(QStringLiteral("http://127.0.0.1:%1/api/v1/query?query=%2")
                             .arg(port)
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(R"(seqctl_outlet_current_amperes{rack="amps",outlet="10"})"))));
        QJsonArray result;
        // Prometheus needs time to start and to scrape once. Until then requests fail or give an
        // empty result, and both lead to another try for up to 90 seconds.
        const bool answered = QTest::qWaitFor([&] {
            std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(query)));
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) {
                return false;
            }
            result = QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject().value("result").toArray();
            if (result.isEmpty()) {
                QTest::qWait(500);
            }
            return !result.isEmpty();
        }, 90000);
        // The log is taken and the process stopped before the first check, because a failing
        // QVERIFY2 returns at once and would leave both undone.
        const QByteArray log = server.readAll();
        server.terminate();
        if (!server.waitForFinished(15000)) {
            server.kill();
            server.waitForFinished();
        }
        QVERIFY2(answered, log.right(2000).constData());
        const QJsonObject sample = result.first().toObject();
        QCOMPARE(sample.value("metric").toObject().value("venue").toString(), kVenueName);
        // The job label is not in the server's text: Prometheus adds it from job_name, so the
        // sample did come through the scrape.
        QCOMPARE(sample.value("metric").toObject().value("job").toString(), QStringLiteral("seqctl"));
        // Prometheus gives a value as a pair of time and text, hence index 1 and the step through
        // a string.
        const double amperes = sample.value("value").toArray().at(1).toString().toDouble();
        // The total is outlet 1's 120 mA, give or take 5, in amperes; the bounds leave a little
        // room around it.
        QVERIFY2(amperes > 0.1 && amperes < 0.13, qPrintable(QString::number(amperes)));
    }
};

QTEST_GUILESS_MAIN(ServeMetrics)
#include "tst_serve_metrics.moc"
