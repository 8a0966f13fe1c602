// The NUT server against NUT's own clients from Debian (upsc, upscmd and
// python3-nut's PyNUT) and the simulators: every device listed and read,
// an outlet switched from upscmd byte for byte and logged with the token's
// name and the client's address, a viewer refused, a lost rack stale, the
// conversation Home Assistant's NUT library and nut_exporter hold, hostile
// lines, the client cap, the idle time, and clients outside "allow".
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include "BusCodec.h"
#include "NutSection.h"
#include "NutServer.h"
#include "SeqCodec.h"
#include "ServeCommand.h"
#include "ServeKit.h"
#include "Tokens.h"
#include "VenueFile.h"

using namespace servetest;

namespace {

// Writes bytes as two-digit upper-case hex with spaces between, the form in which upscmd()
// compares them with the simulator's "bytes" text: 0x0A then 0xFF gives "0A FF". The cast to
// uint8_t comes first because a plain char may be signed, and 0xFF would otherwise widen to a
// negative int and print as more than two digits.
template <typename Bytes>
QString Hex(const Bytes& bytes)
{
    QStringList hex;
    for (const auto b : bytes) {
        hex << QStringLiteral("%1").arg(int(std::uint8_t(b)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return hex.join(QLatin1Char(' '));
}

// The result of one client run. A code of -1 stands for a program that did not start, ran out of
// time or crashed, so a test that expects a refusal has to look at err as well: a code other than
// 0 alone would also fit a client that never ran.
struct Ran {
    int code = -1;
    QByteArray out, err;
};

// A NUT client program, run while the event loop serves it.
Ran Program(const QString& program, const QStringList& args, int ms = 20000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        return {};
    }
    // The server under test lives in this same thread, so the wait has to keep the event loop
    // turning. A blocking waitForFinished() here would leave the client waiting for a server that
    // cannot answer until the client has ended.
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, ms)) {
        // A client past its time is killed and reaped before p goes out of scope, and its partial
        // output is dropped: the caller gets the default Ran with code -1.
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return Ran{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// upsc's "name: value" lines.
QMap<QString, QString> Variables(const QByteArray& out)
{
    QMap<QString, QString> vars;
    for (const QByteArray& line : out.split('\n')) {
        // Only the first ": " divides name from value, so a value may hold one itself: "a.b: x: y"
        // gives "a.b" and "x: y". Lines without it, or with nothing before it, are skipped. A name
        // that came twice would be kept once, with its last value, so the size of the map counts
        // distinct names.
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0) {
            vars.insert(QString::fromLatin1(line.left(colon)), QString::fromLatin1(line.mid(colon + 2)));
        }
    }
    return vars;
}

// A client on a raw socket: lines out, answers read as they come.
class NutClient {
public:
    // Only begins to connect; the connection is made later, as the event loop runs. A test that
    // needs it up calls WaitConnected() first. Whatever arrives is gathered in in_, in pieces of
    // any size, and Line() cuts it at the LFs.
    explicit NutClient(quint16 port)
    {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { in_ += socket_.readAll(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    bool WaitConnected() { return QTest::qWaitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, 5000); }
    void Send(const QByteArray& bytes) { socket_.write(bytes); }
    // The next line the server sends, without its LF; empty when none came.
    QByteArray Line(int ms = 5000)
    {
        // The result of the wait is not needed, since in_ itself tells whether a line came. A
        // closed connection ends the wait early, but lines that arrived before the close are still
        // handed out one by one. An empty line from the server and no line at all look the same to
        // the caller.
        static_cast<void>(QTest::qWaitFor([this] { return in_.contains('\n') || Closed(); }, ms));
        const qsizetype end = in_.indexOf('\n');
        if (end < 0) {
            return {};
        }
        const QByteArray line = in_.left(end);
        in_.remove(0, end + 1);
        return line;
    }
    // Sends a line; its answer's lines, to the END of a list.
    QList<QByteArray> Ask(const QByteArray& line)
    {
        Send(line + '\n');
        // The list starts with one element even when no answer came, so first() and last() are
        // valid for callers in either case.
        QList<QByteArray> lines{Line()};
        if (lines.first().startsWith("BEGIN LIST ")) {
            // The closing line repeats the opening one with another first word: "BEGIN LIST VAR
            // amps" loses its five letters "BEGIN" and becomes "END LIST VAR amps". The loop also
            // stops at an empty line, so a server that falls silent halfway costs one timeout
            // rather than a hang, and the caller sees a list whose last line is not the END.
            const QByteArray end = "END" + lines.first().mid(5);
            while (lines.last() != end && !lines.last().isEmpty()) {
                lines << Line();
            }
        }
        return lines;
    }
    // Unconnected is also the state after a connection attempt that failed, so this does not prove
    // that the client was ever accepted.
    bool Closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    bool WaitClosed(int ms = 5000) { return QTest::qWaitFor([this] { return Closed(); }, ms); }

private:
    QTcpSocket socket_;
    QByteArray in_;
};

}  // namespace

// The tests share one venue, its simulators and one NUT server, all set up in initTestCase(), and
// Qt Test runs the slots in the order they are declared. Outlets switched by one test therefore
// stay switched for the next ones. nut_ is declared after v_ so that it is destroyed first, as it
// was built on the core of the server that v_ holds.
class TestServeNut : public QObject {
    Q_OBJECT

    Venue v_;
    QTemporaryDir dir_;
    QString tokensFile_;
    QMap<QString, QByteArray> tokens_;  // by name; "admin" the server's own
    std::unique_ptr<serve::NutServer> nut_;
    QString at_;  // "@127.0.0.1:PORT"

    // Makes a NUT server from a "nut" section, passing it through the venue file's own parser so
    // that a test section meets the same checks as a user's. The small venue around it only gives
    // names such as "bus/5/2" a rack and unit to refer to; the devices served come from the
    // fixture's core. Returns null when the server cannot start.
    std::unique_ptr<serve::NutServer> Nut(const QJsonObject& section, serve::NutLimits limits = {})
    {
        QJsonObject venue{{"format", 1}, {"name", "Hall A"}, {"racks", QJsonArray{QJsonObject{{"id", "bus"}, {"port", "COM1"}, {"protocol", "korvel"}, {"units", QJsonArray{1, 5, 12}}}}}};
        QJsonObject s = section;
        if (!s.contains("listen")) {
            // Port 0 lets the system pick a free port, which the tests then read from Port().
            // Several servers can so run beside each other, as in capAndIdle().
            s.insert("listen", QStringLiteral("127.0.0.1:0"));
        }
        venue.insert("nut", s);
        const std::optional<serve::NutSettings> settings = serve::ParseVenueFile(QJsonDocument(venue).toJson(), "venue").nut;
        auto server = std::make_unique<serve::NutServer>(*settings, v_.server->Core(), kToken, tokensFile_, serve::NutOutletWord(), limits);
        return server->Start() ? std::move(server) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        tokensFile_ = dir_.filePath(QStringLiteral("serve-tokens"));
        // The tokens are written before the venue starts, because both the venue's server and the
        // NUT server are given this file. Add() hands back the token's text, which is kept here
        // since the tests log in with it.
        serve::Tokens tokens;
        tokens_[QStringLiteral("vera")] = tokens.Add(QStringLiteral("vera"), serve::Role::Viewer);
        tokens_[QStringLiteral("otto")] = tokens.Add(QStringLiteral("otto"), serve::Role::Operator);
        tokens.Save(tokensFile_);
        tokens_[QStringLiteral("admin")] = kToken;
        // A rack whose port never opens: its line is lost from the start.
        const QJsonObject lost{{"id", "gone"}, {"port", dir_.filePath(QStringLiteral("no-such-port"))}, {"protocol", "korvel"}, {"units", QJsonArray{3}}};
        serve::ServerOptions options;
        options.tokensFile = tokensFile_;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        QVERIFY(v_.Start({lost}, 0.05, options));
        // One name for a whole rack, one for an outlet, and one with a double quote and a
        // backslash, which has to come out escaped in homeAssistantConversation(). The power rack
        // gets none, so its description falls back to its id.
        nut_ = Nut(QJsonObject{{"names", QJsonObject{{"bus", "Stage left"}, {"bus/5/2", "Amp 2"}, {"bus/12/1", "Rack \"B\" \\ 1"}}}});
        QVERIFY(nut_ != nullptr);
        at_ = QStringLiteral("@127.0.0.1:%1").arg(nut_->Port());
        // The power rack's tables read once.
        QVERIFY(QTest::qWaitFor([this] {
            const auto& p = v_.server->FindRack("amps")->Readings().PowerOf();
            return p.currents && p.alarms && p.thresholds;
        }, 10000));
    }

    void upscListsTheDevices()
    {
        const Ran r = Program("upsc", {"-l", at_.mid(1)});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("amps\nbus-1\nbus-12\nbus-5\ngone-3\nnet-2\n"));
    }

    // upsc names[i] against what the rack knows; an ASCII name for NUT,
    // else the venue file's ASCII name, else the rack's id and the page's word.
    void upscReadsEveryVariable()
    {
        const Ran unit = Program("upsc", {"bus-5" + at_});
        QCOMPARE(unit.code, 0);
        const QMap<QString, QString> u = Variables(unit.out);
        // Taken after upsc has read the unit. Nothing in this test switches an outlet, so the
        // rack's own reading and the client's can be compared directly.
        const auto status = v_.server->FindRack("bus")->Readings().UnitOf(5)->status;
        QVERIFY(status);
        QCOMPARE(u.value("device.type"), "pdu");
        QCOMPARE(u.value("device.serial"), "bus-5");
        QCOMPARE(u.value("device.description"), "Stage left");
        QCOMPARE(u.value("outlet.count"), "8");
        QCOMPARE(u.value("outlet.1.desc"), "Outlet 1");  // 功放 1: not ASCII
        QCOMPARE(u.value("outlet.2.desc"), "Amp 2");
        for (int k = 1; k <= 8; ++k) {
            const QString o = QStringLiteral("outlet.%1.").arg(k);
            QCOMPARE(u.value(o + "id"), QString::number(k));
            QCOMPARE(u.value(o + "switchable"), "yes");
            // Outlets are counted from 1 in NUT's names and from 0 in the reading, so outlet 8 is
            // outlets[7]. Any value other than 0 counts as on.
            QCOMPARE(u.value(o + "status"), status->outlets[std::size_t(k - 1)] != 0 ? "on" : "off");
        }
        // The exact count catches a variable too many, which the checks by name would miss: four
        // for each of the eight outlets (id, desc, switchable, status) and six for the unit, 38 in
        // all.
        QCOMPARE(u.size(), 6 + 8 * 4);

        const Ran rack = Program("upsc", {"amps" + at_});
        QCOMPARE(rack.code, 0);
        const QMap<QString, QString> a = Variables(rack.out);
        const auto& power = v_.server->FindRack("amps")->Readings().PowerOf();
        QCOMPARE(a.value("device.description"), "amps");  // 功放房: not ASCII
        QCOMPARE(a.value("outlet.1.desc"), "Outlet 1");
        // The table holds thousandths, so 16000 would be served as 16. The limit for the whole
        // rack is at index 9, and those of the outlets start at 0, which puts outlet 3 at index 2.
        QCOMPARE(a.value("input.current.high.critical").toDouble(), (*power.thresholds)[9] / 1000.0);
        QCOMPARE(a.value("outlet.3.current.high.critical").toDouble(), (*power.thresholds)[2] / 1000.0);
        // A plain decimal without sign, exponent, leading zeros or trailing zeros: "0", "0.5" and
        // "12.25" pass, while "1.50", "2.", "05" and "1e-05" do not. The status variables hold
        // words and are left out below.
        const QRegularExpression amperes(QStringLiteral("^(0|[1-9][0-9]*)(\\.[0-9]*[1-9])?$"));
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (it.key().contains("current") && !it.key().endsWith("status")) {
                QVERIFY2(amperes.match(it.value()).hasMatch(), qPrintable(it.key() + ": " + it.value()));
            }
        }
        QVERIFY(a.value("input.current.status") == "good" || a.value("input.current.status") == "critical-high");
        // Nine variables for the rack and six for each of the eight outlets, 57 in all.
        QCOMPARE(a.size(), 9 + 8 * 6);
    }

    // The conversation of Home Assistant's NUT library and nut_exporter,
    // over one connection, without an ERR for a healthy rack.
    void homeAssistantConversation()
    {
        NutClient c(nut_->Port());
        QVERIFY(c.WaitConnected());
        QVERIFY(c.Ask("VER").first().contains("seqctl"));
        QCOMPARE(c.Ask("NETVER").first(), QByteArray("1.3"));
        const QList<QByteArray> ups = c.Ask("LIST UPS");
        QVERIFY(ups.contains("UPS bus-5 \"Stage left\""));
        QVERIFY(ups.contains("UPS amps \"amps\""));
        for (const QByteArray device : {"amps", "bus-5"}) {
            const QList<QByteArray> vars = c.Ask("LIST VAR " + device);
            QCOMPARE(vars.last(), "END LIST VAR " + device);
            QVERIFY(c.Ask("LIST CMD " + device).contains("CMD " + device + " outlet.1.load.off"));
            // The first and last lines are the list's BEGIN and END, so the loop covers only what
            // lies between. In a line such as VAR bus-5 outlet.1.id "1" the name is the word at
            // index 2; value() gives an empty name for a line too short, which then fails the
            // checks below instead of reading past the end.
            for (qsizetype i = 1; i + 1 < vars.size(); ++i) {
                const QByteArray name = vars[i].split(' ').value(2);
                const QByteArray desc = c.Ask("GET DESC " + device + " " + name).first();
                QVERIFY2(desc.startsWith("DESC " + device + " " + name + " \""), desc.constData());
                const QByteArray type = c.Ask("GET TYPE " + device + " " + name).first();
                QVERIFY2(type.startsWith("TYPE " + device + " " + name + " "), type.constData());
            }
            // Nobody has sent LOGIN on this connection, so the list of clients is an empty frame
            // and the count is 0. Both have to be proper answers, as an ERR here would break the
            // conversation.
            QCOMPARE(c.Ask("LIST CLIENT " + device), (QList<QByteArray>{"BEGIN LIST CLIENT " + device, "END LIST CLIENT " + device}));
            QCOMPARE(c.Ask("GET NUMLOGINS " + device).first(), "NUMLOGINS " + device + " 0");
        }
        // Quoted as upsd quotes: a double quote and a backslash escaped.
        QCOMPARE(c.Ask("GET VAR bus-12 outlet.1.desc").first(), QByteArray("VAR bus-12 outlet.1.desc \"Rack \\\"B\\\" \\\\ 1\""));
        QCOMPARE(c.Ask("GET TYPE bus-5 outlet.count").first(), QByteArray("TYPE bus-5 outlet.count NUMBER"));
        QCOMPARE(c.Ask("GET DESC bus-5 outlet.7.status").first(), QByteArray("DESC bus-5 outlet.7.status \"Outlet switch status\""));
        QCOMPARE(c.Ask("LOGOUT").first(), QByteArray("OK Goodbye"));
        QVERIFY(c.WaitClosed());
    }

    // PyNUT, as python3-nut ships it: the devices, a device's variables and
    // its commands with their descriptions, and a login it counts.
    void pynut()
    {
        // The script prints one JSON object, so its whole output can be parsed at once. PyNUT
        // hands out bytes as keys and values, hence the decode() calls. %1 is the only place that
        // arg() fills in.
        const QString script = QStringLiteral(R"(
import json, sys, PyNUT
c = PyNUT.PyNUTClient(host="127.0.0.1", port=%1, login="otto", password=sys.argv[1])
print(json.dumps({"ups": {k.decode(): v.decode() for k, v in c.GetUPSList().items()},
                  "vars": {k.decode(): v.decode() for k, v in c.GetUPSVars("bus-5").items()},
                  "cmds": {k.decode(): v.decode() for k, v in c.GetUPSCommands("amps").items()}}))
)").arg(nut_->Port());
        // The token goes in as an argument, read as sys.argv[1], so no quoting is needed to put it
        // into the Python source.
        const Ran r = Program("/usr/bin/python3", {"-c", script, QString::fromLatin1(tokens_["otto"])});
        QVERIFY2(r.code == 0, r.err.constData());
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o["ups"].toObject()["gone-3"].toString(), "gone");
        QCOMPARE(o["vars"].toObject()["outlet.2.desc"].toString(), "Amp 2");
        // (PyNUT asks GET CMDDESC with the name as Python 3 prints bytes, b'...': its descriptions are not read.)
        QVERIFY(o["cmds"].toObject().contains("outlet.3.load.off"));
        QVERIFY(o["cmds"].toObject().contains("load.on"));
        // load.off and load.on for the rack, then off, on and cycle for each of the eight outlets:
        // 26.
        QCOMPARE(o["cmds"].toObject().size(), 2 + 8 * 3);
    }

    // One row for each command sent. A row that expects success names the request the simulator
    // must record; a row that expects a refusal leaves bytes empty and gives the error word that
    // upscmd must print.
    void upscmd_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("password");  // empty: the token of who
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("sim");
        QTest::addColumn<QString>("bytes");  // the request the simulator takes
        QTest::addColumn<QByteArray>("error");  // upscmd's when refused
        namespace bc = korvel::BusCodec;
        namespace sc = power::SeqCodec;
        // The codec speaks of the contact, NUT of the load: switching a load off opens the
        // outlet's contact, and switching it on closes it. A test row with the two mixed up would
        // still look plausible.
        QTest::newRow("operator, korvel outlet off") << "otto" << "" << "bus-5" << "outlet.3.load.off" << "bus" << Hex(bc::OpenOutlet(5, 3)) << QByteArray();
        QTest::newRow("operator, korvel outlet on") << "otto" << "" << "bus-12" << "outlet.8.load.on" << "bus" << Hex(bc::CloseOutlet(12, 8)) << QByteArray();
        QTest::newRow("over tcp") << "otto" << "" << "net-2" << "outlet.1.load.on" << "net" << Hex(bc::CloseOutlet(2, 1)) << QByteArray();
        QTest::newRow("admin, power outlet") << "admin" << "" << "amps" << "outlet.2.load.on" << "amps" << Hex(sc::Frame(sc::OutletSwitch(2, true))) << QByteArray();
        // A cycle: its on, after the venue's off-time, is what the unit takes last.
        QTest::newRow("operator, korvel outlet cycle") << "otto" << "" << "bus-5" << "outlet.4.load.cycle" << "bus" << Hex(bc::CloseOutlet(5, 4)) << QByteArray();
        QTest::newRow("operator, power outlet cycle") << "otto" << "" << "amps" << "outlet.6.load.cycle" << "amps" << Hex(sc::Frame(sc::OutletSwitch(6, true))) << QByteArray();
        QTest::newRow("operator, power rack off") << "otto" << "" << "amps" << "load.off" << "amps" << Hex(sc::Frame(sc::SystemOff())) << QByteArray();
        QTest::newRow("viewer") << "vera" << "" << "bus-5" << "outlet.3.load.off" << "bus" << QString() << QByteArray("ACCESS-DENIED");
        // The token itself is a good one with the right to switch, but it belongs to otto. The
        // name and the token have to match, or the log would show the wrong person.
        QTest::newRow("another's token") << "vera" << "OTTO" << "bus-5" << "outlet.3.load.off" << "bus" << QString() << QByteArray("ACCESS-DENIED");
        QTest::newRow("no such token") << "otto" << "wrong" << "bus-5" << "outlet.3.load.off" << "bus" << QString() << QByteArray("ACCESS-DENIED");
        QTest::newRow("no such outlet") << "otto" << "" << "bus-5" << "outlet.9.load.off" << "bus" << QString() << QByteArray("CMD-NOT-SUPPORTED");
        QTest::newRow("no sequence of one korvel unit") << "otto" << "" << "bus-5" << "load.on" << "bus" << QString() << QByteArray("CMD-NOT-SUPPORTED");
        // This rack has no simulator. "bus" only gives upscmd() a process whose events it can
        // clear; the row returns before they are looked at.
        QTest::newRow("lost rack") << "otto" << "" << "gone-3" << "outlet.1.load.on" << "bus" << QString() << QByteArray("DATA-STALE");
    }

    void upscmd()
    {
        QFETCH(QString, who);
        QFETCH(QString, password);
        QFETCH(QString, device);
        QFETCH(QString, command);
        QFETCH(QString, sim);
        QFETCH(QString, bytes);
        QFETCH(QByteArray, error);
        SimProcess& s = sim == QLatin1String("bus") ? v_.bus : sim == QLatin1String("net") ? v_.net : v_.amps;
        // "OTTO" stands for otto's real token, an empty password for the token of the user named
        // in who, and other text is sent as it is.
        const QString pass = password == QLatin1String("OTTO") ? QString::fromLatin1(tokens_["otto"])
                             : password.isEmpty()              ? QString::fromLatin1(tokens_[who])
                                                               : password;
        // Cleared before the command, so a request recorded for an earlier row cannot pass for
        // this one's.
        s.ClearEvents();
        // The newest log entry before the command is what the entry after it is compared with.
        // While the log is still empty, first().toObject() gives an empty object, which differs
        // from any real entry.
        const QJsonArray before = Call(v_.Port(), "GET", "/api/log?limit=1").Json().value("entries").toArray();
        const Ran r = Program("upscmd", {"-u", who, "-p", pass, device + at_, command});
        if (!error.isEmpty()) {
            // The error word is checked as well as the code, since a client that could not be
            // started also has a code other than 0.
            QVERIFY2(r.code != 0 && r.err.contains(error), r.err.constData());
        } else {
            QVERIFY2(r.code == 0, r.err.constData());
            // Looks through all the requests recorded so far, not just the last, because others
            // may stand beside the one expected: a cycle sends its off before its on. The wait
            // leaves time for that later on.
            const auto took = [&] {
                for (const QJsonObject& e : s.Events(QStringLiteral("request"))) {
                    if (e.value("bytes").toString() == bytes) {
                        return true;
                    }
                }
                return false;
            };
            QVERIFY2(QTest::qWaitFor(took, 10000), qPrintable(bytes));
        }
        // A switch tried on a line is logged once, with who and where; a refused one is not.
        const bool reachesCore = error.isEmpty() || error == "DATA-STALE";
        const QJsonObject row = Call(v_.Port(), "GET", "/api/log?limit=1").Json().value("entries").toArray().first().toObject();
        if (reachesCore) {
            QVERIFY(row != before.first().toObject());
            QCOMPARE(row.value("who").toString(), who);
            QCOMPARE(row.value("origin").toString(), QStringLiteral("127.0.0.1"));
            // Any error that gets this far is DATA-STALE, so its outcome is "line_lost". A command
            // for the whole rack, such as load.off, is only "sent", while one for a single outlet,
            // such as outlet.4.load.cycle, is "acknowledged".
            QCOMPARE(row.value("outcome").toString(), !error.isEmpty() ? "line_lost" : command.startsWith("load.") ? "sent" : "acknowledged");
        } else {
            QCOMPARE(row, before.first().toObject());
        }
        if (error.isEmpty() || error == "DATA-STALE") {
            return;
        }
        // The rows left were refused before anything could be switched. The simulator may have
        // recorded other requests meanwhile, so only one whose text names an outlet fails the row.
        for (const QJsonObject& e : s.Events(QStringLiteral("request"))) {
            QVERIFY2(!e.value("request").toString().contains("outlet"), qPrintable(e.value("request").toString()));
        }
    }

    // Lines sent behind an INSTCMD wait for its answer: the answers come in
    // the order of the questions, the switch's after the unit acknowledged.
    void linesBehindAnInstcmdWait()
    {
        NutClient c(nut_->Port());
        QVERIFY(c.WaitConnected());
        v_.bus.ClearEvents();
        // All five lines go out in one write. Ask() would not do here, because it waits for each
        // answer before the next line is sent, and nothing would ever stand behind the INSTCMD.
        c.Send("USERNAME otto\nPASSWORD " + tokens_["otto"] + "\nINSTCMD bus-5 outlet.4.load.on\nGET UPSDESC bus-5\nNETVER\n");
        const QList<QByteArray> expected{"OK", "OK", "OK", "UPSDESC bus-5 \"Stage left\"", "1.3"};
        QList<QByteArray> answers;
        // The first three answers are the OKs to USERNAME, PASSWORD and INSTCMD. An answer that
        // never comes is an empty entry after Line()'s timeout, so the comparison shows which one
        // was missing.
        for (int i = 0; i < expected.size(); ++i) {
            answers << c.Line();
        }
        QCOMPARE(answers, expected);
        QVERIFY(!v_.bus.Events(QStringLiteral("request")).isEmpty());
    }

    // Stale applies to values, not to the device itself: its variables are refused, even the fixed
    // outlet count, while its description is still given, because that comes from the
    // configuration and not from a reading.
    void lostRackIsStale()
    {
        const Ran r = Program("upsc", {"gone-3" + at_});
        QVERIFY(r.code != 0);
        QVERIFY2(r.err.contains("Data stale"), r.err.constData());
        NutClient c(nut_->Port());
        QVERIFY(c.WaitConnected());
        QCOMPARE(c.Ask("GET VAR gone-3 outlet.count").first(), QByteArray("ERR DATA-STALE"));
        QCOMPARE(c.Ask("GET UPSDESC gone-3").first(), QByteArray("UPSDESC gone-3 \"gone\""));
    }

    // Each line on a connection of its own; what comes back, and whether the server closed it.
    void hostileLines_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("unterminated quote") << QByteArray("GET VAR bus-5 \"outlet.count\n") << QByteArray("ERR INVALID-ARGUMENT") << false;
        QTest::newRow("quotes and escapes") << QByteArray("GET VAR \"bus-5\" outlet.c\\ount\n") << QByteArray("VAR bus-5 outlet.count \"8\"") << false;
        // The length is given because the text holds a NUL in the middle: without it, QByteArray
        // would stop there and the row would send only "GET VAR bus-5 outlet".
        QTest::newRow("NUL bytes dropped, as upsd") << QByteArray("GET VAR bus-5 outlet\0.count\n", 29) << QByteArray("VAR bus-5 outlet.count \"8\"") << false;
        QTest::newRow("CRLF") << QByteArray("GET VAR bus-5 outlet.count\r\n") << QByteArray("VAR bus-5 outlet.count \"8\"") << false;
        QTest::newRow("empty line") << QByteArray("\n") << QByteArray("ERR UNKNOWN-COMMAND") << false;
        QTest::newRow("unknown verb") << QByteArray("FOO bus-5\n") << QByteArray("ERR UNKNOWN-COMMAND") << false;
        QTest::newRow("lower case verb") << QByteArray("get var bus-5 outlet.count\n") << QByteArray("VAR bus-5 outlet.count \"8\"") << false;
        QTest::newRow("too few words") << QByteArray("GET VAR bus-5\n") << QByteArray("ERR INVALID-ARGUMENT") << false;
        QTest::newRow("not ASCII") << QByteArray("GET VAR 舞台-5 outlet.count\n") << QByteArray("ERR UNKNOWN-UPS") << false;
        QTest::newRow("no such variable") << QByteArray("GET VAR bus-5 ups.status\n") << QByteArray("ERR VAR-NOT-SUPPORTED") << false;
        // SET VAR is READONLY even though the password is no token at all, so the answer does not
        // depend on who asks. hostileLines() skips the answers to the two lines before it.
        QTest::newRow("SET VAR") << QByteArray("USERNAME otto\nPASSWORD x\nSET VAR bus-5 outlet.1.desc y\n") << QByteArray("ERR READONLY") << false;
        QTest::newRow("INSTCMD without USERNAME") << QByteArray("INSTCMD bus-5 outlet.1.load.on\n") << QByteArray("ERR USERNAME-REQUIRED") << false;
        QTest::newRow("INSTCMD without PASSWORD") << QByteArray("USERNAME otto\nINSTCMD bus-5 outlet.1.load.on\n") << QByteArray("ERR PASSWORD-REQUIRED") << false;
        QTest::newRow("STARTTLS") << QByteArray("STARTTLS\n") << QByteArray("ERR FEATURE-NOT-CONFIGURED") << false;
        // "GET VAR bus-5 " is 14 bytes, so 4096 - 14 more make a line of exactly 4096 without its
        // LF. That is still read as a command, and only the variable is unknown. The next row is
        // one byte longer, at 4097, and costs the client its connection.
        QTest::newRow("line at the limit") << QByteArray("GET VAR bus-5 " + QByteArray(4096 - 14, 'x') + "\n") << QByteArray("ERR VAR-NOT-SUPPORTED") << false;
        QTest::newRow("line past the limit") << QByteArray("GET VAR bus-5 " + QByteArray(4096 - 13, 'x') + "\n") << QByteArray("ERR INVALID-ARGUMENT") << true;
        // No LF ever comes, so the server has to give up on the length alone rather than gather
        // bytes until the line ends.
        QTest::newRow("1 MB without LF") << QByteArray(1 << 20, 'A') << QByteArray("ERR INVALID-ARGUMENT") << true;
        QTest::newRow("LOGOUT") << QByteArray("LOGOUT\n") << QByteArray("OK Goodbye") << true;
    }

    void hostileLines()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        QFETCH(bool, closed);
        NutClient c(nut_->Port());
        QVERIFY(c.WaitConnected());
        c.Send(sent);
        QByteArray last;
        // A row of three lines gets three answers, of which the first two are read and dropped
        // here. With one line, or with none as in the row without LF, the loop does not run and
        // the next answer is the one compared.
        for (int lines = int(sent.count('\n')); lines > 1; --lines) {
            c.Line();  // USERNAME's and PASSWORD's OK
        }
        last = c.Line();
        QCOMPARE(last, answer);
        if (closed) {
            QVERIFY(c.WaitClosed());
            return;
        }
        // Still served.
        c.Send("NETVER\n");
        QCOMPARE(c.Line(), QByteArray("1.3"));
    }

    // A server of its own with a cap of 3 clients and a short idle time:
    // past the cap a client is closed at once; one that says nothing goes.
    void capAndIdle()
    {
        // The limits are at most 3 clients and 400 ms of silence.
        const std::unique_ptr<serve::NutServer> small = Nut({}, serve::NutLimits{3, 400});
        QVERIFY(small != nullptr);
        std::vector<std::unique_ptr<NutClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<NutClient>(small->Port()));
            QVERIFY(clients.back()->WaitConnected());
        }
        // A client can see its connection up before the server has taken it in. Without this wait
        // the fourth client could be counted among the first three, and the wrong one would be
        // closed.
        QVERIFY(QTest::qWaitFor([&] { return small->Clients() == 3; }, 5000));
        NutClient over(small->Port());
        QVERIFY(over.WaitClosed());
        // One keeps talking past the idle time; the silent ones are closed.
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(100);
            QCOMPARE(clients[0]->Ask("NETVER").first(), QByteArray("1.3"));
        }
        QVERIFY(clients[1]->WaitClosed(2000) && clients[2]->WaitClosed(2000));
        QVERIFY(!clients[0]->Closed());
        QCOMPARE(small->Clients(), 1);
    }

    // 1,000 clients at once against the default cap: those past it are
    // closed, and the server answers the next client as ever.
    void thousandClients()
    {
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int i = 0; i < 1000; ++i) {
            crowd.push_back(std::make_unique<QTcpSocket>());
            crowd.back()->connectToHost(QHostAddress::LocalHost, nut_->Port());
        }
        int connected = 0, closed = 0;
        // Counted afresh on each try, since sockets change state in between. One still connecting
        // is in neither count, so the sum reaches 1000 only when each has been settled. The
        // server's own count has to stand at the cap at the same time.
        const bool settled = QTest::qWaitFor([&] {
            connected = closed = 0;
            for (const auto& s : crowd) {
                connected += s->state() == QAbstractSocket::ConnectedState;
                closed += s->state() == QAbstractSocket::UnconnectedState;
            }
            return connected + closed == 1000 && nut_->Clients() == serve::NutLimits{}.maxClients;
        }, 30000);
        QVERIFY2(settled, qPrintable(QStringLiteral("%1 connected, %2 closed, %3 served").arg(connected).arg(closed).arg(nut_->Clients())));
        // Destroying the sockets drops the connections, but the server learns of it only through
        // the event loop. The last client has to wait until the count is 0, or it could itself be
        // past the cap.
        crowd.clear();
        QVERIFY(QTest::qWaitFor([&] { return nut_->Clients() == 0; }, 10000));
        NutClient c(nut_->Port());
        QVERIFY(c.WaitConnected());
        QCOMPARE(c.Ask("GET VAR bus-5 outlet.count").first(), QByteArray("VAR bus-5 outlet.count \"8\""));
    }

    // "allow" without loopback: 127.0.0.1 is closed at connect, without a word.
    void outsideAllowIsRefused()
    {
        const std::unique_ptr<serve::NutServer> fenced = Nut(QJsonObject{{"allow", QJsonArray{"10.0.0.0/8"}}});
        QVERIFY(fenced != nullptr);
        NutClient c(fenced->Port());
        // Sent without waiting for the connection, so that a question is already queued should the
        // server be willing to answer.
        c.Send("VER\n");
        QVERIFY(c.WaitClosed());
        // The socket is closed by now, so Line() returns at once with whatever had arrived; empty
        // means that not even an error was sent.
        QCOMPARE(c.Line(100), QByteArray());
    }

    // The problem is the path of the key at fault, which the parser's message has to contain, so
    // that the user can find the entry: "nut.allow[0]" is the first network of the list.
    void section_data()
    {
        QTest::addColumn<QByteArray>("nut");
        QTest::addColumn<QString>("problem");  // empty: taken
        QTest::newRow("defaults") << QByteArray("{}") << QString();
        QTest::newRow("address only: NUT's port") << QByteArray(R"({"listen": "0.0.0.0"})") << QString();
        QTest::newRow("ipv6") << QByteArray(R"({"listen": "[::1]:3493", "allow": ["::1", "fd00::/8", "10.1.2.3"]})") << QString();
        QTest::newRow("bad listen") << QByteArray(R"({"listen": "host:99999"})") << QStringLiteral("nut.listen");
        QTest::newRow("bad network") << QByteArray(R"({"allow": ["10.0.0.0/33"]})") << QStringLiteral("nut.allow[0]");
        QTest::newRow("empty allow") << QByteArray(R"({"allow": []})") << QStringLiteral("nut.allow");
        QTest::newRow("name not ASCII") << QByteArray(R"({"names": {"bus": "舞台"}})") << QStringLiteral("nut.names.bus");
        QTest::newRow("name of no outlet") << QByteArray(R"({"names": {"bus/5/9": "x"}})") << QStringLiteral("nut.names.bus/5/9");
        // The venue in section() has unit 5 alone, so unit 7 is unknown there, just as outlet 9 is
        // on a unit with eight.
        QTest::newRow("name of no unit") << QByteArray(R"({"names": {"bus/7/1": "x"}})") << QStringLiteral("nut.names.bus/7/1");
        QTest::newRow("unknown key") << QByteArray(R"({"port": 3493})") << QStringLiteral("nut.port");
    }

    void section()
    {
        QFETCH(QByteArray, nut);
        QFETCH(QString, problem);
        const QByteArray venue = R"({"format": 1, "name": "Hall A", "racks": [{"id": "bus", "port": "COM1", "protocol": "korvel", "units": [5]}], "nut": )" + nut + "}";
        // Either way out is checked against the row: a section that is taken must have had no
        // problem named, and one that throws must have had one. A good section refused by mistake
        // fails with the parser's own message.
        try {
            const serve::VenueFile file = serve::ParseVenueFile(venue, QStringLiteral("venue"));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QVERIFY(file.nut.has_value());
        } catch (const device::Failure& f) {
            QVERIFY2(!problem.isEmpty() && f.message().contains(problem), qPrintable(f.message()));
        }
    }

    // The same questions put to a real upsd serving dummy-ups devices made of
    // our own answers: framing, quoting, sort order and error words agree.
    // Where they differ by design it is said below, and the line left out:
    // dummy-ups adds driver.*, ups.* and its own device.mfr and device.model;
    // it lists only the commands it has itself, so LIST CMD is compared by
    // its frame; upsd describes outlets 1 and 2 alone, so GET DESC is
    // compared for those.
    void sameAsUpsd()
    {
#if !defined(NUT_UPSD) || !defined(NUT_DUMMY_UPS)
        QSKIP("upsd or dummy-ups (nut-server) not found");
#else
        const QStringList devices{"amps", "bus-5"};
        QTemporaryDir conf;
        QVERIFY(conf.isValid());
        const auto write = [&conf](const QString& name, const QByteArray& text) {
            QFile f(conf.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        // upsd reads its port from upsd.conf, so a free one has to be known before it starts.
        const quint16 port = FreePort();
        QByteArray ups;
        NutClient ours(nut_->Port());
        QVERIFY(ours.WaitConnected());
        for (const QString& d : devices) {
            QByteArray dev;
            for (const QByteArray& line : ours.Ask("LIST VAR " + d.toLatin1())) {
                const QList<QByteArray> w = line.split(' ');
                if (w.first() == "VAR") {
                    // Turns a line such as VAR bus-5 outlet.2.desc "Amp 2" into "outlet.2.desc:
                    // Amp 2", the form dummy-ups reads. The value is what follows the first quote,
                    // less the closing one. The list's BEGIN and END lines are passed over.
                    dev += w.at(2) + ": " + line.mid(line.indexOf('"') + 1).chopped(1) + "\n";
                }
            }
            QVERIFY(write(d + ".dev", dev));
            const QByteArray desc = ours.Ask("GET UPSDESC " + d.toLatin1()).first();
            // The description is copied with its quotes, as ups.conf needs them around a value
            // with spaces.
            ups += "[" + d.toLatin1() + "]\n  driver = dummy-ups\n  port = " + conf.filePath(d + ".dev").toLatin1() + "\n  desc = " +
                   desc.mid(desc.indexOf('"')) + "\n";
        }
        QVERIFY(write("ups.conf", ups));
        QVERIFY(write("upsd.conf", "LISTEN 127.0.0.1 " + QByteArray::number(port) + "\n"));
        QVERIFY(write("upsd.users", "[otto]\n  password = secret\n  instcmds = ALL\n"));
        // NUT's daemons change to a user of their own when started as root. Naming the current
        // user keeps them able to enter the temporary directory, which is open to its owner only.
        const passwd* me = getpwuid(geteuid());
        const QString user = QString::fromLocal8Bit(me != nullptr ? me->pw_name : "root");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Configuration, sockets and PID files all go to the temporary directory, so a NUT
        // installed on this machine is neither read nor disturbed.
        for (const char* name : {"NUT_CONFPATH", "NUT_STATEPATH", "NUT_ALTPIDPATH"}) {
            env.insert(QLatin1String(name), conf.path());
        }
        // Owned here so that a check that fails and returns early still ends the daemons: the
        // destructor of QProcess kills one that is running.
        std::vector<std::unique_ptr<QProcess>> nut;
        const auto start = [&](const QString& program, const QStringList& args) {
            nut.push_back(std::make_unique<QProcess>());
            nut.back()->setProcessEnvironment(env);
            nut.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // -F keeps the daemon in the foreground. Otherwise it would fork away, and terminate()
            // at the end would not reach it.
            nut.back()->start(program, args + QStringList{"-u", user, "-F"});
            return nut.back()->waitForStarted(10000);
        };
        for (const QString& d : devices) {
            QVERIFY(start(QStringLiteral(NUT_DUMMY_UPS), {"-a", d}));
        }
        QVERIFY(start(QStringLiteral(NUT_UPSD), {}));
        // An upsd that listens may not have its driver's data yet, so being able to connect is not
        // enough. A value read through upsc shows that both are up.
        const auto ready = [&] {
            const Ran r = Program("upsc", {"bus-5@127.0.0.1:" + QString::number(port), "device.type"}, 2000);
            return r.code == 0 && r.out == "pdu\n";
        };
        QVERIFY(QTest::qWaitFor(ready, 20000));

        NutClient theirs(port);
        QVERIFY(theirs.WaitConnected());
        // BEGIN and END lines stay whatever the filter says, so the frame of a list is compared
        // even when its entries are not.
        const auto kept = [](const QList<QByteArray>& lines, const std::function<bool(const QByteArray&)>& keep) {
            QList<QByteArray> out;
            for (const QByteArray& l : lines) {
                if (l.startsWith("BEGIN ") || l.startsWith("END ") || keep(l)) {
                    out << l;
                }
            }
            return out;
        };
        // Puts one line to both servers and compares the answers whole, or filtered when keep is
        // given. QVERIFY2 returns from this lambda only, so after a difference the test is marked
        // failed but goes on, and one run shows the other differences too.
        const auto same = [&](const QByteArray& line, const std::function<bool(const QByteArray&)>& keep = {}) {
            QList<QByteArray> a = ours.Ask(line), b = theirs.Ask(line);
            if (keep) {
                a = kept(a, keep);
                b = kept(b, keep);
            }
            QVERIFY2(a == b, qPrintable(line + "\nours:   " + a.join(" | ") + "\nupsd's: " + b.join(" | ")));
        };
        const auto framed = [&](const QByteArray& line) { same(line, [](const QByteArray&) { return false; }); };
        // Our server lists the whole venue and upsd just the two devices configured above, so only
        // those two are kept.
        same("LIST UPS", [&devices](const QByteArray& l) { return devices.contains(QString::fromLatin1(l.split(' ').value(1))); });
        for (const QString& d : devices) {
            const QByteArray u = d.toLatin1();
            same("LIST VAR " + u, [](const QByteArray& l) {
                const QByteArray name = l.split(' ').value(2);
                return !name.startsWith("driver.") && !name.startsWith("ups.") && name != "device.mfr" && name != "device.model";
            });
            framed("LIST CMD " + u);
            same("LIST CLIENT " + u);
            same("GET UPSDESC " + u);
            same("GET NUMLOGINS " + u);
            same("GET VAR " + u + " outlet.count");
            same("GET VAR \"" + u + "\" outlet.1.d\\esc");
            for (const QByteArray name : {"outlet.1.desc", "outlet.2.status", "outlet.1.switchable", "input.current", "device.type", "no.such"}) {
                same("GET DESC " + u + " " + name);
            }
            same("GET CMDDESC " + u + " load.off");
            same("GET CMDDESC " + u + " outlet.1.load.on");
            same("GET VAR " + u + " no.such");
            same("LIST ENUM " + u + " no.such");
            same("GET VAR " + u);
        }
        // The order matters, as both connections remember what was said before. INSTCMD is asked
        // before USERNAME, between USERNAME and PASSWORD, and after both, each time meeting a
        // different check; the repeated USERNAME and PASSWORD test the answer to a second one.
        // LOGOUT has to be last because it ends the connection.
        for (const QByteArray line : {"NETVER", "HELP", "STARTTLS", "", "FOO", "FSD bus-5", "LIST", "LIST VAR", "LIST NOPE bus-5", "GET", "GET VAR nope x",
                                      "GET DESC nope x", "LIST VAR nope", "VER extra", "INSTCMD nope load.off", "INSTCMD bus-5 load.off",
                                      "USERNAME otto", "USERNAME otto", "INSTCMD bus-5 nope", "PASSWORD x", "PASSWORD x",
                                      "INSTCMD nope load.off", "LOGIN nope", "FSD nope", "FSD bus-5", "SET VAR nope x y", "LOGOUT"}) {
            same(line);
        }
        for (auto& p : nut) {
            p->terminate();
            p->waitForFinished(5000);
        }
#endif
    }

    // seqctl serve opens the NUT port the venue file names, says where, and
    // answers upsc with the page's word for an unnamed outlet; a NUT port
    // already taken is exit 3, before the venue is served.
    void programServesNut()
    {
        const quint16 port = FreePort();
        SimProcess unit;  // the fixture's units are the fixture's server's: a port is opened by one program at a time
        QVERIFY(unit.Start(QStringLiteral(KORVEL_SIM), {"--units", "5"}));
        QFile venue(dir_.filePath(QStringLiteral("program-venue.json")));
        QVERIFY(venue.open(QIODevice::WriteOnly));
        venue.write(QJsonDocument(QJsonObject{
                        {"format", 1}, {"name", "Hall B"},
                        {"racks", QJsonArray{QJsonObject{{"id", "bus"}, {"name", "舞台"}, {"port", unit.Link()}, {"protocol", "korvel"},
                                                         {"units", QJsonArray{5}}, {"poll_seconds", 3600}}}},
                        {"nut", QJsonObject{{"listen", QStringLiteral("127.0.0.1:%1").arg(port)}}}})
                        .toJson());
        venue.close();
        const QStringList args{"serve", "--venue", venue.fileName(), "--listen", "127.0.0.1:0", "--token-file", dir_.filePath("token"),
                               "--tokens", tokensFile_, "--data", dir_.filePath("program-data")};
        QProcess serve;
        serve.start(QStringLiteral(SEQCTL), args);
        QVERIFY(QTest::qWaitFor([&] { return serve.canReadLine() && serve.readAll().contains("NUT server on 127.0.0.1:" + QByteArray::number(port)); }, 10000));
        const QString at = QStringLiteral("bus-5@127.0.0.1:%1").arg(port);
        // The NUT port is announced before the unit need have been read, so upsc may fail at first
        // and is run again until it gets the value.
        QVERIFY(QTest::qWaitFor([&] { return Program("upsc", {at, "outlet.1.desc"}).out == "Outlet 1\n"; }, 10000));
        // The rack's name is not ASCII and the nut section gives no other, so the description is
        // the rack's id.
        QCOMPARE(Program("upsc", {at, "device.description"}).out, QByteArray("bus\n"));

        // The same port again, while the first still holds it.
        QProcess second;
        // Works on a copy of args, since replaceInStrings() changes the list it is called on. The
        // second program gets a data directory of its own, and its page listens on port 0, so
        // neither of these is what stops it.
        second.start(QStringLiteral(SEQCTL), QStringList(args).replaceInStrings(dir_.filePath("program-data"), dir_.filePath("second-data")));
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(second.exitCode(), 3);
        QVERIFY(second.readAllStandardError().contains("cannot listen for NUT"));
        serve.terminate();
        QVERIFY(serve.waitForFinished(10000));
    }

    // A power rack named like a korvel rack's unit would be two devices of one name.
    void clashingDeviceNamesAreRefused()
    {
        // Unit 5 of the rack "bus" is served as bus-5, which is also the id of the second rack. A
        // client could not tell which of the two it switches, so the file is refused as a whole.
        const QByteArray venue = R"({"format": 1, "name": "Hall A", "racks": [{"id": "bus", "port": "COM1", "protocol": "korvel", "units": [5]},
            {"id": "bus-5", "port": "COM2", "protocol": "power"}], "nut": {}})";
        QVERIFY_THROWS_EXCEPTION(device::Failure, serve::ParseVenueFile(venue, QStringLiteral("venue")));
    }
};

// The test class is declared in this .cpp, so the code moc makes for it is included below; Qt Test
// finds the slots to run through it.
QTEST_MAIN(TestServeNut)
#include "tst_serve_nut.moc"
