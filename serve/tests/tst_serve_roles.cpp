// Who may do what: named tokens of each role against the routes (a refusal
// sends nothing to a unit), sign-ins that carry their token's role, the
// server's own token as the admin, and seqctl serve token as a program
// whose file a running server follows.
#include <QtTest>

#include <QProcess>

#include <sys/stat.h>

#include "Failure.h"
#include "Operation.h"
#include "ServeKit.h"
#include "Tokens.h"

using namespace servetest;

namespace {

struct Ran {
    int code = -1;
    QByteArray out, err;
};

Ran SeqctlToken(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(SEQCTL), QStringList{QStringLiteral("serve"), QStringLiteral("token")} + args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return Ran{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int ModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

class ServeRoles : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString tokensFile_;
    QMap<QString, QByteArray> tokens_;  // by who: vera, otto, ada (named) and own (the token file's)
    QByteArray config5_;                // unit 5's configuration, to write back
    Venue v_;

    Response As(const QString& who, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                QList<QByteArray> headers = {})
    {
        headers << "Authorization: Bearer " + tokens_.value(who, who.toLatin1());
        return Call(v_.Port(), method, path, body, headers, false);
    }
    QByteArray SignIn(const QByteArray& token)
    {
        const Response r = Call(v_.Port(), "POST", "/api/session", QJsonDocument(QJsonObject{{"token", QString::fromLatin1(token)}}).toJson(),
                                {}, false);
        const QByteArray cookie = r.headers.value("set-cookie");
        return r.status == 200 ? "Cookie: " + cookie.left(cookie.indexOf(';')) : QByteArray();
    }
    QJsonObject Me(const Response& venue) const { return venue.Json().value(QStringLiteral("me")).toObject(); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        tokensFile_ = dir_.filePath(QStringLiteral("conf/serve-tokens"));
        for (const auto& [name, role] : {std::pair{"vera", "viewer"}, {"otto", "operator"}, {"ada", "admin"}}) {
            const Ran r = SeqctlToken({QStringLiteral("add"), QLatin1String(name), QStringLiteral("--role"), QLatin1String(role),
                                       QStringLiteral("--tokens"), tokensFile_});
            QCOMPARE(r.code, 0);
            const QByteArray token = r.out.trimmed();
            QCOMPARE(token.size(), 64);  // 256 bits as hex
            QVERIFY(r.err.contains(name));
            tokens_[QLatin1String(name)] = token;
        }
        QCOMPARE(ModeOf(tokensFile_), 0600);
        tokens_[QStringLiteral("own")] = kToken;

        serve::ServerOptions options;
        options.tokensFile = tokensFile_;
        QVERIFY(v_.Start({}, 0.05, options));
        const Response config = As(QStringLiteral("own"), "GET", "/api/racks/bus/config/5");
        QCOMPARE(config.status, 200);
        config5_ = config.body;
    }

    // Each role against each kind of route: a refusal is a 403 naming the
    // role asked for and who asked, before anything is sent.
    void access_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");  // CONFIG: unit 5's configuration
        QTest::addColumn<int>("status");

        const QByteArray get = "GET", post = "POST", put = "PUT", status5 = Args({"status", "5"}), scan = R"({"range":"5-5"})";
        const QByteArray run = "/api/racks/bus/run", config = "/api/racks/bus/config/5", on = "/api/venue/on", off = "/api/venue/off";
        const QByteArray none;
        QTest::newRow("viewer reads the venue") << "vera" << get << QByteArray("/api/venue") << none << 200;
        QTest::newRow("viewer reads a rack") << "vera" << get << QByteArray("/api/racks/bus") << none << 200;
        QTest::newRow("viewer reads a configuration") << "vera" << get << config << none << 200;
        QTest::newRow("viewer reads a status through run") << "vera" << post << run << status5 << 200;
        QTest::newRow("viewer switches through run") << "vera" << post << run << Args({"outlet", "5", "close", "1"}) << 403;
        QTest::newRow("viewer scans") << "vera" << post << QByteArray("/api/racks/bus/scan") << scan << 403;
        QTest::newRow("viewer switches the venue on") << "vera" << post << on << none << 403;
        QTest::newRow("viewer writes a configuration") << "vera" << put << config << QByteArray("CONFIG") << 403;
        QTest::newRow("viewer, a change no route takes") << "vera" << QByteArray("DELETE") << QByteArray("/api/racks/bus") << none << 405;
        QTest::newRow("operator runs a command") << "otto" << post << run << status5 << 200;
        QTest::newRow("operator scans") << "otto" << post << QByteArray("/api/racks/bus/scan") << scan << 200;
        QTest::newRow("operator switches the venue off") << "otto" << post << off << none << 202;
        QTest::newRow("operator writes a configuration") << "otto" << put << config << QByteArray("CONFIG") << 403;
        QTest::newRow("operator writes a power configuration") << "otto" << put << QByteArray("/api/racks/amps/config") << QByteArray("{}") << 403;
        QTest::newRow("operator holds the schedule") << "otto" << post << QByteArray("/api/schedule/hold") << none << 403;
        QTest::newRow("operator releases the schedule") << "otto" << post << QByteArray("/api/schedule/release") << none << 403;
        QTest::newRow("admin writes a configuration") << "ada" << put << config << QByteArray("CONFIG") << 200;
        QTest::newRow("admin, a change no route takes") << "ada" << QByteArray("DELETE") << QByteArray("/api/racks/bus") << none << 405;
        QTest::newRow("the token file's token writes a configuration") << "own" << put << config << QByteArray("CONFIG") << 200;
        QTest::newRow("the token file's token switches the venue on") << "own" << post << on << none << 202;
        QTest::newRow("a token not in the file") << QString(QByteArray(64, 'b')) << get << QByteArray("/api/venue") << none << 401;
    }
    void access()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // The last row's command and venue job done.
        QTRY_VERIFY_WITH_TIMEOUT(v_.server->RunningJob() == nullptr, 15000);
        QTRY_VERIFY(v_.server->FindRack(QStringLiteral("bus"))->Idle());
        const qsizetype requests = v_.bus.Events(QStringLiteral("request")).size();
        const Response r = As(who, method, path, body == "CONFIG" ? config5_ : body);
        QVERIFY2(r.status == status, qPrintable(QStringLiteral("%1: %2").arg(r.status).arg(QString::fromUtf8(r.body))));
        if (status == 403) {
            QVERIFY2(r.Error().contains(QStringLiteral(" role; %1 is ").arg(who)), qPrintable(r.Error()));
            QTest::qWait(100);
            QCOMPARE(v_.bus.Events(QStringLiteral("request")).size(), requests);
            QVERIFY(v_.server->RunningJob() == nullptr);
        }
    }

    // Every operation of both protocols through /run with each role: what it
    // does decides who may run it (reading anyone's, switching an operator's,
    // writing an address or a table an admin's), and a refusal comes before
    // anything is checked or sent. Writes carry values the unit would refuse,
    // so the admin's rows pass the role and stop at the arguments (400).
    void operationsByEffect_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("rack");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");  // 403 refused; 400 not taken by /run; 0: anything but those

        // Operations that have routes of their own (or read the server's files) are not run here, whoever asks.
        const QStringList ownRoutes{"scan", "watch", "import", "export"};
        // Each operation's forms, by protocol; an operation missing here fails the test.
        const QMap<QString, QList<QStringList>> korvel{
            {"address", {{"address"}, {"address", "set", "999"}}},
            {"device", {{"device", "on"}}},
            {"outlet", {{"outlet", "5", "close", "1"}}},
            {"link", {{"link", "5", "1", "2"}}},
            {"status", {{"status", "5"}}},
            {"timing", {{"timing", "5", "on"}, {"timing", "5", "on", "set", "x"}}},
            {"scan", {{"scan", "5-5"}}},
            {"export", {{"export", "5"}}},
            {"import", {{"import", "5", "/nonexistent"}}},
        };
        const QMap<QString, QList<QStringList>> power{
            {"system", {{"system", "on"}}},
            {"screen", {{"screen", "up"}}},
            {"outlet", {{"outlet", "1", "on"}}},
            {"delays", {{"delays", "on"}, {"delays", "on", "set", "x"}}},
            {"thresholds", {{"thresholds"}, {"thresholds", "set", "x"}}},
            {"currents", {{"currents"}}},
            {"alarms", {{"alarms"}}},
            {"watch", {{"watch"}}},
            {"export", {{"export"}}},
            {"import", {{"import", "/nonexistent"}}},
        };
        const QList<std::pair<QString, serve::Role>> roles{
            {"vera", serve::Role::Viewer}, {"otto", serve::Role::Operator}, {"ada", serve::Role::Admin}};
        for (const auto& [table, rack, forms] : {std::tuple{&device::KorvelOperations(), QByteArray("bus"), &korvel},
                                                 std::tuple{&device::PowerOperations(), QByteArray("amps"), &power}}) {
            for (const device::Operation& op : table->operations) {
                QVERIFY2(forms->contains(op.name), qPrintable(QStringLiteral("no example of %1 %2").arg(QString::fromLatin1(rack), op.name)));
                for (const QStringList& args : forms->value(op.name)) {
                    const device::Change change = device::Command{&op, args.mid(1), {}}.Changes();
                    for (const auto& [who, role] : roles) {
                        const int status = ownRoutes.contains(op.name)                      ? 400
                                           : role >= serve::LeastRoleFor(change.effect) ? 0
                                                                                        : 403;
                        QTest::addRow("%s %s by %s", rack.constData(), qPrintable(args.join(' ')), qPrintable(who))
                            << who << rack << args << status;
                    }
                }
            }
        }
        // The effects the examples stand for, so that a table that says nothing is caught.
        QCOMPARE(device::Command({device::KorvelOperations().Find("address"), {"set", "9"}, {}}).Changes().effect, device::Effect::Writes);
        QCOMPARE(device::Command({device::KorvelOperations().Find("outlet"), {"5", "close", "1"}, {}}).Changes().effect, device::Effect::Switches);
        QCOMPARE(device::Command({device::PowerOperations().Find("thresholds"), {}, {}}).Changes().effect, device::Effect::Reads);
    }
    void operationsByEffect()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, rack);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QTRY_VERIFY_WITH_TIMEOUT(v_.server->RunningJob() == nullptr, 15000);
        QTRY_VERIFY(v_.server->FindRack(QStringLiteral("bus"))->Idle());
        const qsizetype requests = v_.bus.Events(QStringLiteral("request")).size();
        const Response r = As(who, "POST", "/api/racks/" + rack + "/run", Args(args));
        if (status == 400) {
            QVERIFY2(r.status == 400 && r.Error().contains(QStringLiteral("is not run here")), qPrintable(r.Error()));
            return;
        }
        if (status == 403) {
            QVERIFY2(r.status == 403, qPrintable(QStringLiteral("%1: %2").arg(r.status).arg(QString::fromUtf8(r.body))));
            QVERIFY2(r.Error().contains(QStringLiteral(" role; %1 is ").arg(who)), qPrintable(r.Error()));
            QTest::qWait(50);
            QCOMPARE(v_.bus.Events(QStringLiteral("request")).size(), requests);
            return;
        }
        QVERIFY2(r.status != 403 && r.status != 404 && r.status != 405,
                 qPrintable(QStringLiteral("%1: %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    }

    // The route table itself: each route refuses every role below its least
    // (403, naming the role and who asked), and HEAD is refused everywhere
    // (405): the server answers no HEAD, rather than answering one without
    // its headers' length.
    void routeTable()
    {
        const QList<std::pair<QString, serve::Role>> roles{
            {"vera", serve::Role::Viewer}, {"otto", serve::Role::Operator}, {"ada", serve::Role::Admin}};
        int refusals = 0;
        for (const serve::Server::Route& route : serve::Server::Routes()) {
            // A path for the pattern: a rack, unit 5, job 1, the page.
            QByteArray path;
            for (const QByteArray& segment : QByteArray(route.pattern).split('/')) {
                path += '/' + (segment == "*" ? (path.endsWith("racks") ? QByteArray("bus") : QByteArray("5"))
                                              : segment == "**" ? QByteArray("index.html") : segment);
            }
            const QByteArray method = route.method == QHttpServerRequest::Method::Get    ? "GET"
                                      : route.method == QHttpServerRequest::Method::Post ? "POST"
                                                                                         : "PUT";
            for (const auto& [who, role] : roles) {
                if (role < route.least) {
                    const Response r = As(who, method, path);
                    QVERIFY2(r.status == 403, qPrintable(method + ' ' + path + ": " + QByteArray::number(r.status)));
                    QVERIFY2(r.Error().contains(QStringLiteral("the %1 role; %2 is ").arg(serve::NameOf(route.least), who)),
                             qPrintable(r.Error()));
                    ++refusals;
                }
            }
            if (route.method == QHttpServerRequest::Method::Get) {
                // A HEAD's answer has no body to wait for: the connection's end ends it.
                QVERIFY2(As(QStringLiteral("ada"), "HEAD", path, {}, {"Connection: close"}).status == 405, path.constData());
            }
        }
        QVERIFY(refusals >= 8);  // the switching and writing routes, each below its least
    }

    // GET /api/venue tells who asks, however the request came in.
    void me()
    {
        const QString address = v_.server->NewAddress();
        const Response code = Call(v_.Port(), "GET", address.mid(address.indexOf(QLatin1String("/?login="))).toLatin1(), {}, {}, false);
        QCOMPARE(code.status, 303);
        const QByteArray codeCookie = "Cookie: " + code.headers.value("set-cookie").split(';').first();

        // What each role may have done, as the page shows its controls from it.
        const QJsonArray viewer{"read"}, operator_{"read", "switch"}, admin{"read", "switch", "write"};
        const QList<std::tuple<const char*, QList<QByteArray>, QString, QString, QJsonArray>> ways{
            {"viewer's bearer token", {"Authorization: Bearer " + tokens_["vera"]}, "vera", "viewer", viewer},
            {"operator's sign-in", {SignIn(tokens_["otto"])}, "otto", "operator", operator_},
            {"admin's sign-in", {SignIn(tokens_["ada"])}, "ada", "admin", admin},
            {"the token file's token", {"Authorization: Bearer " + kToken}, "admin", "admin", admin},
            {"the printed login code", {codeCookie}, "admin", "admin", admin},
        };
        for (const auto& [way, headers, name, role, can] : ways) {
            const Response r = Call(v_.Port(), "GET", "/api/venue", {}, headers, false);
            QVERIFY2(r.status == 200, way);
            QCOMPARE(Me(r), (QJsonObject{{"name", name}, {"role", role}, {"can", can}}));
        }
    }

    // What "me" says a role may do is what the server lets it do: a switch,
    // a table written and a schedule hold, each refused exactly where "can"
    // leaves it out.
    void canIsWhatTheRoutesAllow()
    {
        for (const QString& who : {QStringLiteral("vera"), QStringLiteral("otto"), QStringLiteral("ada")}) {
            const QJsonArray can = Me(As(who, "GET", "/api/venue")).value(QStringLiteral("can")).toArray();
            QVERIFY2(can.contains(QStringLiteral("read")), qPrintable(who));
            QTRY_VERIFY(v_.server->FindRack(QStringLiteral("bus"))->Idle());
            const Response run = As(who, "POST", "/api/racks/bus/run", Args({"outlet", "5", "close", "1"}));
            QVERIFY2(can.contains(QStringLiteral("switch")) == (run.status != 403), qPrintable(who + QStringLiteral(": ") + QString::number(run.status)));
            // A value the unit would refuse: past the role, nothing is written.
            const Response write = As(who, "POST", "/api/racks/bus/run", Args({"timing", "5", "on", "set", "x"}));
            QVERIFY2(can.contains(QStringLiteral("write")) == (write.status != 403), qPrintable(who + QStringLiteral(": ") + QString::number(write.status)));
            const Response hold = As(who, "POST", "/api/schedule/hold");
            QVERIFY2(can.contains(QStringLiteral("write")) == (hold.status != 403), qPrintable(who + QStringLiteral(": ") + QString::number(hold.status)));
            if (hold.status == 200) {
                QCOMPARE(As(who, "POST", "/api/schedule/release").status, 200);
            }
        }
    }

    // A viewer's sign-in watches and reads, and switches nothing.
    void viewerSession()
    {
        const QByteArray cookie = SignIn(tokens_["vera"]);
        QVERIFY(!cookie.isEmpty());
        StreamClient stream(v_.Port(), {cookie}, "/api/events", false);
        QVERIFY(stream.WaitOpen());

        QTRY_VERIFY(v_.server->FindRack(QStringLiteral("bus"))->Idle());
        const qsizetype requests = v_.bus.Events(QStringLiteral("request")).size();
        const QList<QByteArray> headers{cookie, "Origin: http://127.0.0.1:" + QByteArray::number(v_.Port())};
        const Response on = Call(v_.Port(), "POST", "/api/venue/on", {}, headers, false);
        QCOMPARE(on.status, 403);
        QCOMPARE(on.Error(), QStringLiteral("POST /api/venue/on needs the operator role; vera is a viewer"));
        QCOMPARE(Call(v_.Port(), "POST", "/api/racks/bus/run", Args({"outlet", "5", "close", "1"}), headers, false).status, 403);
        QTest::qWait(100);
        QCOMPARE(v_.bus.Events(QStringLiteral("request")).size(), requests);
        QVERIFY(v_.server->RunningJob() == nullptr);
    }

    // The program: add prints a token once and keeps only its hash; list
    // shows names, roles and times; the running server takes a new token at
    // once and drops a removed one with its sign-ins.
    void tokenProgram()
    {
        const Ran added = SeqctlToken({"add", "desk-2", "--role", "operator", "--tokens", tokensFile_});
        QCOMPARE(added.code, 0);
        const QByteArray token = added.out.trimmed();
        QCOMPARE(token.size(), 64);
        const QByteArray file = ReadAll(tokensFile_);
        QVERIFY(!file.contains(token) && !file.contains(token.left(16)));
        QCOMPARE(ModeOf(tokensFile_), 0600);

        const Ran listed = SeqctlToken({"list", "--tokens", tokensFile_});
        QCOMPARE(listed.code, 0);
        const QList<QByteArray> lines = listed.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.last().startsWith("desk-2\toperator\t" + QDateTime::currentDateTimeUtc().toString("yyyy-").toLatin1()),
                 lines.last().constData());
        for (const QJsonValue t : QJsonDocument::fromJson(file).object().value("tokens").toArray()) {
            QVERIFY(!listed.out.contains(t.toObject().value("hash").toString().toLatin1()));
            QVERIFY(!listed.out.contains(t.toObject().value("salt").toString().toLatin1()));
        }

        const Response venue = As(QString::fromLatin1(token), "GET", "/api/venue");
        QCOMPARE(venue.status, 200);
        QCOMPARE(Me(venue).value("name").toString(), QStringLiteral("desk-2"));
        const QByteArray cookie = SignIn(token);
        QVERIFY(!cookie.isEmpty());
        QCOMPARE(Call(v_.Port(), "GET", "/api/venue", {}, {cookie}, false).status, 200);

        QCOMPARE(SeqctlToken({"remove", "desk-2", "--tokens", tokensFile_}).code, 0);
        QCOMPARE(As(QString::fromLatin1(token), "GET", "/api/venue").status, 401);
        QCOMPARE(Call(v_.Port(), "GET", "/api/venue", {}, {cookie}, false).status, 401);
        QVERIFY(!SeqctlToken({"list", "--tokens", tokensFile_}).out.contains("desk-2"));
        QCOMPARE(As(QStringLiteral("vera"), "GET", "/api/venue").status, 200);
    }

    // Refused with exit 2 and the file left as it was.
    void tokenProgramRefuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("capitals") << QStringList{"add", "Vera", "--role", "viewer"} << "\"Vera\" is no token name";
        QTest::newRow("a space") << QStringList{"add", "front desk", "--role", "viewer"} << "is no token name";
        QTest::newRow("33 characters") << QStringList{"add", QString(33, QLatin1Char('a')), "--role", "viewer"} << "is no token name";
        QTest::newRow("the server's own name") << QStringList{"add", "admin", "--role", "admin"} << "the server's own token";
        QTest::newRow("taken") << QStringList{"add", "vera", "--role", "admin"} << "\"vera\" is there already";
        QTest::newRow("unknown role") << QStringList{"add", "bob", "--role", "root"} << "--role: expected metrics, viewer, operator or admin";
        QTest::newRow("no role") << QStringList{"add", "bob"} << "--role metrics|viewer|operator|admin is needed";
        QTest::newRow("remove an unknown name") << QStringList{"remove", "bob"} << "no token named \"bob\"";
        QTest::newRow("remove with a role") << QStringList{"remove", "vera", "--role", "viewer"} << "takes no --role";
        QTest::newRow("no action") << QStringList{} << "expected add, list or remove";
        QTest::newRow("unknown option") << QStringList{"list", "--token", "x"} << "unknown argument \"--token\"";
    }
    void tokenProgramRefuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QByteArray before = ReadAll(tokensFile_);
        const Ran r = SeqctlToken(args + QStringList{"--tokens", tokensFile_});
        QCOMPARE(r.code, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QCOMPARE(ReadAll(tokensFile_), before);
    }

    // A tokens file others can read: refused by the program and by a server
    // starting; a running server takes none of its tokens until it is private again.
    void readableByOthers()
    {
        const QString exposed = dir_.filePath(QStringLiteral("exposed-tokens"));
        QVERIFY(QFile::copy(tokensFile_, exposed));
        QVERIFY(QFile::setPermissions(exposed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        const Ran list = SeqctlToken({"list", "--tokens", exposed});
        QCOMPARE(list.code, 2);
        QVERIFY2(list.err.contains("can be read by others (mode 0604)"), list.err.constData());
        QCOMPARE(SeqctlToken({"add", "bob", "--role", "viewer", "--tokens", exposed}).code, 2);

        QFile venue(dir_.filePath(QStringLiteral("venue.json")));
        QVERIFY(venue.open(QIODevice::WriteOnly));
        venue.write(R"({"format": 1, "name": "Hall A", "racks": [{"id": "amps", "port": "/nonexistent/tty-amps", "protocol": "power"}]})");
        venue.close();
        QProcess serve;
        serve.start(QStringLiteral(SEQCTL), {"serve", "--venue", venue.fileName(), "--listen", "127.0.0.1:0", "--token-file",
                                             dir_.filePath(QStringLiteral("conf/serve-token")), "--tokens", exposed});
        QVERIFY(serve.waitForFinished(30000));
        QCOMPARE(serve.exitCode(), 2);
        const QByteArray err = serve.readAllStandardError();
        QVERIFY2(err.contains("can be read by others") && serve.readAllStandardOutput().isEmpty(), err.constData());

        const auto mode = QFile::permissions(tokensFile_);
        QVERIFY(QFile::setPermissions(tokensFile_, mode | QFileDevice::ReadGroup));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("can be read by others.*no named token is taken")));
        QCOMPARE(As(QStringLiteral("vera"), "GET", "/api/venue").status, 401);
        QCOMPARE(As(QStringLiteral("own"), "GET", "/api/venue").status, 200);
        QVERIFY(QFile::setPermissions(tokensFile_, mode));
        QCOMPARE(As(QStringLiteral("vera"), "GET", "/api/venue").status, 200);
    }

    // A live stream lasts as long as the right that opened it: signed out,
    // its token removed or given another role, it ends at once; others stay.
    void streamsEndWithTheirRight_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("session");
        QTest::newRow("signed out") << "sign-out" << true;
        QTest::newRow("token removed, bearer") << "remove" << false;
        QTest::newRow("token removed, session") << "remove" << true;
        QTest::newRow("role lowered, bearer") << "lower" << false;
        QTest::newRow("role lowered, session") << "lower" << true;
    }
    void streamsEndWithTheirRight()
    {
        QFETCH(QString, ending);
        QFETCH(bool, session);
        const auto add = [this](const char* role) {
            const Ran r = SeqctlToken({"add", "tess", "--role", role, "--tokens", tokensFile_});
            return r.code == 0 ? r.out.trimmed() : QByteArray();
        };
        SeqctlToken({"remove", "tess", "--tokens", tokensFile_});  // a row that failed left it
        const QByteArray token = add("operator");
        QVERIFY(!token.isEmpty());
        const QByteArray right = session ? SignIn(token) : "Authorization: Bearer " + token;
        QVERIFY(!right.isEmpty());
        StreamClient stream(v_.Port(), {right}, "/api/events", false);
        QVERIFY(stream.WaitOpen());
        StreamClient other(v_.Port(), {SignIn(tokens_["vera"])}, "/api/events", false);
        QVERIFY(other.WaitOpen());

        if (ending == QLatin1String("sign-out")) {
            QCOMPARE(Call(v_.Port(), "DELETE", "/api/session", {}, {right}, false).status, 200);
        } else {
            QCOMPARE(SeqctlToken({"remove", "tess", "--tokens", tokensFile_}).code, 0);
            if (ending == QLatin1String("lower")) {
                QVERIFY(!add("viewer").isEmpty());
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(stream.Socket().state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(other.Socket().state(), QAbstractSocket::ConnectedState);
    }

    // Live streams have shares: a session's and a token's own, past which one
    // more is refused while another sign-in or token still opens its own.
    void streamShares()
    {
        const serve::HttpLimits limits;
        std::vector<std::unique_ptr<StreamClient>> held;
        const auto open = [&](const QByteArray& right) {
            held.push_back(std::make_unique<StreamClient>(v_.Port(), QList<QByteArray>{right}, "/api/events", false));
            static_cast<void>(held.back()->WaitOpen());
            return held.back()->Status();
        };
        const QByteArray session = SignIn(tokens_["vera"]);
        for (int i = 0; i < limits.maxStreamsPerSession; ++i) {
            QCOMPARE(open(session), 200);
        }
        QCOMPARE(open(session), 429);
        QCOMPARE(open(SignIn(tokens_["vera"])), 200);
        const QByteArray otto = "Authorization: Bearer " + tokens_["otto"];
        for (int i = 0; i < limits.maxStreamsPerToken; ++i) {
            QCOMPARE(open(otto), 200);
        }
        QCOMPARE(open(otto), 429);
        QCOMPARE(open("Authorization: Bearer " + tokens_["ada"]), 200);
    }

    // A full file: the hundredth token found, a hundred and first refused;
    // what a lookup costs when every entry is hashed (a figure, not a limit).
    void fullFile()
    {
        serve::Tokens tokens;
        QByteArray last;
        for (int i = 0; i < serve::Tokens::kMaxTokens; ++i) {
            last = tokens.Add(QStringLiteral("desk-%1").arg(i), serve::Role::Operator);
        }
        QVERIFY_THROWS_EXCEPTION(device::Failure, tokens.Add(QStringLiteral("one-more"), serve::Role::Viewer));
        std::optional<serve::Identity> found;
        QBENCHMARK {
            found = tokens.Find(last);
        }
        QVERIFY(found && found->name == QStringLiteral("desk-99"));
        QVERIFY(!tokens.Find(kToken));
    }
};

QTEST_GUILESS_MAIN(ServeRoles)
#include "tst_serve_roles.moc"
