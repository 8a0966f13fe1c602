// seqctl serve as a program: venue files refused before anything is opened,
// its exit codes, a stop signal in the middle of a venue job, and 200
// clients that connect and vanish without leaving files or memory behind.
#include <QtTest>

#include <limits>

#include <QDir>
#include <QProcess>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include "Database.h"
#include "Failure.h"
#include "ServeKit.h"
#include "Sqlite.h"

using namespace servetest;

namespace {

// One server process under test with what it has printed so far. Serve() connects handlers that
// keep a reference to this object, so it has to stay at the same address while the process runs;
// that is why the tests declare it as a local and pass it by reference.
struct Served {
    QProcess process;
    quint16 port = 0;
    QByteArray out, err;
};

// Counts the entries of the process's fd folder in /proc, so it works on Linux only. Sockets and
// pipes appear there as links to names that do not exist as files, and QDir lists such links only
// with the System filter; without it, leaked connections would not be counted.
int OpenFiles(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Reads the resident memory from the VmRSS line of the process's status file. Returns -1 when
// there is no such line, for instance because the process has gone.
qint64 ResidentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // From "VmRSS:   5120 kB", mid(6) drops the label, trimming leaves "5120 kB", and the
            // first word gives 5120.
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// JSON written with single quotes, for tables that read easily.
QByteArray J(const char* text)
{
    // Each single quote is replaced, so the text cannot hold an apostrophe of its own. Backslashes
    // and UTF-8 bytes pass through unchanged: "{'id':'a'}" becomes {"id":"a"}.
    return QByteArray(text).replace('\'', '"');
}

// Permission bits of the path itself: lstat does not follow a link, and the mask drops the file
// type. A missing path gives -1, which equals no real mode, so a comparison with 0600 fails for it
// too.
int ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// How often a simulator reported receiving this request, counted from its own events. This shows
// what reached the device, independently of what the server says it did.
int Took(const SimProcess& sim, const QString& request)
{
    int n = 0;
    for (const QJsonObject& e : sim.Events(QStringLiteral("request"))) {
        n += e.value(QStringLiteral("request")).toString() == request ? 1 : 0;
    }
    return n;
}

}  // namespace

class ServeProgram : public QObject {
    Q_OBJECT
private:
    // One folder for the whole run, shared by all test functions. Files written under the same
    // name replace each other, and the "data" folder that Serve() hands to the server keeps its
    // database from one test to the next unless a test removes it first.
    QTemporaryDir dir_;

    // Writes or replaces a file in the shared folder and returns its full path. The QFile closes
    // as the function returns, so the bytes are on disk before a child process is given the path.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir_.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    QString TokenFile()
    {
        // The file is made with the default permissions and then narrowed to its owner, mode 0600,
        // because the program refuses a token file that others can read (see the last rows but one
        // of exitCodes_data).
        const QString path = Write(QStringLiteral("token"), kToken + '\n');
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    // Starts seqctl serve on a free port; true once it printed its address.
    bool Serve(Served& s, const QJsonObject& venue, const QStringList& more = {})
    {
        const QString file = Write(QStringLiteral("venue.json"), QJsonDocument(venue).toJson());
        // Output is collected as it arrives, which needs the event loop or one of QProcess's own
        // waits to run. What comes just before the exit may still be unread, so tests that look at
        // the error text after the process ended read the rest themselves.
        QObject::connect(&s.process, &QProcess::readyReadStandardOutput, [&s] { s.out += s.process.readAllStandardOutput(); });
        QObject::connect(&s.process, &QProcess::readyReadStandardError, [&s] { s.err += s.process.readAllStandardError(); });
        // Port 0 lets the system pick a free port, which is then read back from the printed
        // address. The extra arguments come last.
        s.process.start(QStringLiteral(SEQCTL), QStringList{QStringLiteral("serve"), QStringLiteral("--venue"), file,
                                                            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                            QStringLiteral("--token-file"), TokenFile(),
                                                            QStringLiteral("--data"), dir_.filePath(QStringLiteral("data"))} + more);
        // Also ends when the process is no longer running, so a server that refuses to start fails
        // at once and not after ten seconds.
        if (!QTest::qWaitFor([&s] { return s.out.contains('\n') || s.process.state() == QProcess::NotRunning; }, 10000)) {
            return false;
        }
        // "seqctl: serving Hall A at http://127.0.0.1:PORT/?login=CODE"
        const QByteArray address = s.out.mid(s.out.indexOf("http://127.0.0.1:") + 17);
        // If the address was never printed, indexOf gives -1, mid(16) of a short or empty output
        // leaves no number, and the port becomes 0, which the return below treats as failure.
        s.port = quint16(address.left(address.indexOf('/')).toUInt());
        // Besides the port, every start checks that the printed link carries a login code and that
        // the token itself never shows up on standard output.
        return s.port != 0 && s.out.contains("/?login=") && !s.out.contains(kToken);
    }

private slots:
    // Checked like the configuration files: exit 2 naming the key, nothing opened.
    void venueFile_data()
    {
        // Each row is one venue file with one thing wrong. The second column is a part of the
        // expected message, normally the path of the offending key, not the whole text.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("names");
        // Builds a venue from the inside of its racks list and, optionally, its other keys. A row
        // replaces only the part it wants wrong: venue("") gives {"format":1,"name":"Hall
        // A","racks":[]}.
        const auto venue = [](const QByteArray& racks, const QByteArray& rest = J("'format':1,'name':'Hall A'")) {
            return "{" + rest + J(",'racks':[") + racks + "]}";
        };
        // A valid rack, used wherever the mistake is meant to lie outside the rack.
        const QByteArray bus = J("{'id':'bus','port':'COM3','protocol':'korvel','units':[1,5]}");
        QTest::newRow("not JSON") << QByteArray("{\"format\": 1,") << QStringLiteral("malformed JSON");
        QTest::newRow("no format") << QByteArray(J("{'name':'A','racks':[]}")) << QStringLiteral("format: missing");
        QTest::newRow("format 2") << venue(bus, J("'format':2,'name':'A'")) << QStringLiteral("format: unknown format 2");
        QTest::newRow("no name") << venue(bus, J("'format':1")) << QStringLiteral("name: missing");
        QTest::newRow("no racks") << venue("") << QStringLiteral("racks: expected a list");
        QTest::newRow("negative gap") << venue(bus, J("'format':1,'name':'A','rack_gap_seconds':-1")) << QStringLiteral("rack_gap_seconds");
        QTest::newRow("id with capitals") << venue(J("{'id':'Bus','port':'COM3','protocol':'power'}")) << QStringLiteral("racks[0].id");
        QTest::newRow("id of 33") << venue(J("{'id':'") + QByteArray(33, 'a') + J("','port':'COM3','protocol':'power'}"))
                                  << QStringLiteral("racks[0].id");
        // Both entries also share COM3, yet the expected complaint is about the id, so this row
        // also fixes which of the two is reported.
        QTest::newRow("id twice") << venue(bus + "," + bus) << QStringLiteral("racks[1].id: \"bus\" given twice");
        QTest::newRow("no port") << venue(J("{'id':'a','protocol':'power'}")) << QStringLiteral("racks[0].port: missing");
        QTest::newRow("tcp without port") << venue(J("{'id':'a','port':'tcp://host','protocol':'power'}")) << QStringLiteral("racks[0].port");
        QTest::newRow("rfc2217 without port") << venue(J("{'id':'a','port':'rfc2217://host','protocol':'power'}"))
                                              << QStringLiteral("racks[0].port: expected rfc2217://HOST:PORT");
        // COM3 and com3 count as the same device. The message quotes the spelling of the later
        // rack and points to the earlier one by its index.
        QTest::newRow("two racks on one device") << venue(bus + J(",{'id':'b','port':'com3','protocol':'power'}"))
                                                 << QStringLiteral("racks[1].port: \"com3\" is the port of racks[0] already");
        // The scheme and the case of the host differ, but both lead to port 4001 of the same
        // machine, so they count as one device.
        QTest::newRow("two racks on one address") << venue(J("{'id':'a','port':'tcp://Panel:4001','protocol':'power'},"
                                                             "{'id':'b','port':'rfc2217://panel:4001','protocol':'power'}"))
                                                  << QStringLiteral("racks[1].port");
        QByteArray many;
        // Ids run from r0 to r64 and ports from 4000 to 4064, all different, so the number of
        // racks is the only thing that can be refused.
        for (int i = 0; i < 65; ++i) {
            many += (i > 0 ? "," : "") + J("{'id':'r") + QByteArray::number(i) + J("','port':'tcp://h:") +
                    QByteArray::number(4000 + i) + J("','protocol':'power'}");
        }
        QTest::newRow("65 racks") << venue(many) << QStringLiteral("racks: at most 64 racks in one venue, not 65");
        QTest::newRow("unknown protocol") << venue(J("{'id':'a','port':'COM3','protocol':'modbus'}")) << QStringLiteral("racks[0].protocol");
        QTest::newRow("korvel without units") << venue(J("{'id':'a','port':'COM3','protocol':'korvel'}")) << QStringLiteral("racks[0].units: missing");
        QTest::newRow("unit 256") << venue(J("{'id':'a','port':'COM3','protocol':'korvel','units':[1,256]}")) << QStringLiteral("racks[0].units: 256");
        QTest::newRow("unit twice") << venue(J("{'id':'a','port':'COM3','protocol':'korvel','units':[5,5]}")) << QStringLiteral("unit 5 given twice");
        QTest::newRow("power with units") << venue(J("{'id':'a','port':'COM3','protocol':'power','units':[1]}")) << QStringLiteral("racks[0].units");
        QTest::newRow("poll as text") << venue(J("{'id':'a','port':'COM3','protocol':'power','poll_seconds':'5'}"))
                                      << QStringLiteral("racks[0].poll_seconds");
        // Outlet names.
        const auto named = [&venue](const QByteArray& protocol, const QByteArray& outlets) {
            // A korvel rack needs units and a power rack must not have them, as the rows above
            // show, so units are added for korvel only. Otherwise the rack would be refused before
            // its outlet names were looked at.
            return venue(J("{'id':'a','port':'COM3','protocol':'") + protocol +
                         (protocol == "korvel" ? J("','units':[1,5]") : J("'")) + J(",'outlets':") + outlets + "}");
        };
        QTest::newRow("names of no unit") << named("korvel", J("{'7':['a']}")) << QStringLiteral("racks[0].outlets.7: not a unit of this rack (1, 5)");
        QTest::newRow("korvel names as a list") << named("korvel", J("['a']")) << QStringLiteral("racks[0].outlets: expected {");
        // The limit depends on the protocol: eight names for each korvel unit, ten for a whole
        // power rack. Each of the two rows goes one over.
        QTest::newRow("nine names of a unit") << named("korvel", J("{'5':['1','2','3','4','5','6','7','8','9']}"))
                                             << QStringLiteral("racks[0].outlets.5: at most 8 names, not 9");
        QTest::newRow("eleven names of power") << named("power", J("['','','','','','','','','','','']"))
                                              << QStringLiteral("racks[0].outlets: at most 10 names, not 11");
        QTest::newRow("power names by unit") << named("power", J("{'1':['a']}")) << QStringLiteral("racks[0].outlets: expected a list");
        QTest::newRow("a name as a number") << named("power", J("['a',3]")) << QStringLiteral("racks[0].outlets[1]: expected a text, not 3");
        // The character takes three bytes in UTF-8, so 33 of them are 99 bytes. The message has to
        // say 33, which shows that characters are counted.
        QTest::newRow("a name of 33") << named("power", J("['") + QString(33, QChar(0x529f)).toUtf8() + J("']"))
                                      << QStringLiteral("racks[0].outlets[0]: at most 32 characters, not 33");
        // The doubled backslash leaves \n as an escape in the JSON, which the parser turns into a
        // newline inside the name. A raw newline would make the JSON itself malformed and test
        // something else. The index is 1 because the empty name before it is accepted.
        QTest::newRow("a name with a newline") << named("korvel", J("{'1':['','a\\nb']}"))
                                               << QStringLiteral("racks[0].outlets.1[1]: control characters");
        QTest::newRow("off-time 0") << venue(bus, J("'format':1,'name':'A','cycle_off_seconds':0")) << QStringLiteral("cycle_off_seconds");
        QTest::newRow("off-time 301") << venue(bus, J("'format':1,'name':'A','cycle_off_seconds':301")) << QStringLiteral("cycle_off_seconds");
        // Groups, across a korvel unit and a power rack.
        const auto grouped = [&venue, &bus](const QByteArray& groups) {
            // Adds a power rack "amps" beside the korvel rack "bus", so members of both kinds can
            // be tried. The racks are valid, which leaves the groups as the only possible fault.
            return venue(bus + J(",{'id':'amps','port':'COM4','protocol':'power'}"), J("'format':1,'name':'A','groups':") + groups);
        };
        // A valid member, used where the fault lies in the group around it or in a repeated
        // outlet.
        const QByteArray amps = J("{'rack':'amps','outlets':[1,2]}");
        QTest::newRow("groups not a list") << grouped(J("{}")) << QStringLiteral("groups: expected a list");
        QTest::newRow("group id twice") << grouped(J("[{'id':'g','members':[") + amps + J("]},{'id':'g','members':[") + amps + J("]}]"))
                                        << QStringLiteral("groups[1].id: \"g\" given twice");
        QTest::newRow("group id with capitals") << grouped(J("[{'id':'G','members':[") + amps + J("]}]")) << QStringLiteral("groups[0].id");
        QTest::newRow("empty group") << grouped(J("[{'id':'g','members':[]}]")) << QStringLiteral("groups[0].members: expected a non-empty list");
        QTest::newRow("no outlets") << grouped(J("[{'id':'g','members':[{'rack':'amps','outlets':[]}]}]"))
                                    << QStringLiteral("groups[0].members[0].outlets: expected a non-empty list");
        QTest::newRow("unknown rack") << grouped(J("[{'id':'g','members':[{'rack':'nope','outlets':[1]}]}]"))
                                      << QStringLiteral("groups[0].members[0].rack: no rack \"nope\"");
        // A korvel outlet is found by unit and number, so the unit is required here; the power row
        // below shows the opposite, a unit given where the rack has none.
        QTest::newRow("korvel member without unit") << grouped(J("[{'id':'g','members':[{'rack':'bus','outlets':[1]}]}]"))
                                                    << QStringLiteral("groups[0].members[0].unit: missing");
        QTest::newRow("unit not on the rack") << grouped(J("[{'id':'g','members':[{'rack':'bus','unit':7,'outlets':[1]}]}]"))
                                              << QStringLiteral("groups[0].members[0].unit: 7 is not a unit of rack bus (1, 5)");
        QTest::newRow("power member with unit") << grouped(J("[{'id':'g','members':[{'rack':'amps','unit':1,'outlets':[1]}]}]"))
                                                << QStringLiteral("groups[0].members[0].unit");
        // Ten outlets of a power rack can be named, but a group takes only 1 to 8, so 9 is refused
        // here although it may have a name.
        QTest::newRow("outlet 9") << grouped(J("[{'id':'g','members':[{'rack':'amps','outlets':[9]}]}]"))
                                  << QStringLiteral("groups[0].members[0].outlets: 9 is not an outlet (1..8)");
        // Outlet 2 occurs three times, but on bus it belongs to another rack and does not count.
        // The clash is between members 0 and 2, both on amps, and the later one is named.
        QTest::newRow("outlet twice in a group") << grouped(J("[{'id':'g','members':[") + amps + J(",{'rack':'bus','unit':5,'outlets':[2]},{'rack':'amps','outlets':[3,2]}]}]"))
                                                 << QStringLiteral("groups[0].members[2].outlets: outlet 2 of rack amps is in this group already");
        QTest::newRow("negative gap") << grouped(J("[{'id':'g','gap_seconds':-1,'members':[") + amps + J("]}]"))
                                      << QStringLiteral("groups[0].gap_seconds");
    }
    void venueFile()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, names);
        try {
            // Parsing alone, without a server process. The file name is only a label for messages,
            // no hall.json exists. If nothing is thrown, QFAIL leaves the function with a failure.
            serve::ParseVenue(json, QStringLiteral("hall.json"));
            QFAIL("accepted");
        } catch (const device::Failure& f) {
            // The kind matters as much as the text. The row "bad venue" in exitCodes_data checks
            // that the program ends with 2 for such a file.
            QCOMPARE(f.kind(), device::Failure::Kind::BadArguments);
            QVERIFY2(f.message().startsWith(QStringLiteral("hall.json: ")) && f.message().contains(names), qPrintable(f.message()));
        }
    }

    // Names given are kept in place, the rest blank; 32 characters (not bytes) fit.
    void venueNames()
    {
        // Exactly at the limit, 32 characters in 96 bytes; the row "a name of 33" holds the other
        // side of it.
        const QString full(32, QChar(0x529f));
        const serve::Venue v = serve::ParseVenue(
            J("{'format':1,'name':'A','racks':[{'id':'bus','port':'COM3','protocol':'korvel','units':[1,5],"
              "'outlets':{'5':['','功放 2','") + full.toUtf8() + J("']}},"
              "{'id':'amps','port':'COM4','protocol':'power','outlets':['a','b']}]}"),
            QStringLiteral("hall.json"));
        const serve::RackEntry& bus = v.racks[0];
        // The list is filled up to the eight outlets of a unit: two blanks would not do, as
        // callers can then index any outlet.
        QCOMPARE(bus.NamesOf(5), (QStringList{"", "功放 2", full, "", "", "", "", ""}));
        // A unit the file gives no names for still gets eight blanks, not an empty list.
        QCOMPARE(bus.NamesOf(1), QStringList(8, QString()));
        // Outlets are numbered from 1, so outlet 2 is the entry at index 1.
        QCOMPARE(bus.OutletName(5, 2), QStringLiteral("功放 2"));
        // A power rack has no units and is asked with unit 0. Its list is filled up to ten.
        QCOMPARE(v.racks[1].NamesOf(0), (QStringList{"a", "b", "", "", "", "", "", "", "", ""}));
        QCOMPARE(v.racks[1].OutletName(0, 10), QString());
    }

    // A group's members as given, in order; the same outlet in two groups is fine.
    void venueGroups()
    {
        // The first group shares its id with the rack "amps", which is accepted: ids have to
        // differ among groups and among racks, not between the two. Outlet 4 of amps is in both
        // groups.
        const serve::Venue v = serve::ParseVenue(
            J("{'format':1,'name':'A','cycle_off_seconds':12,'racks':[{'id':'bus','port':'COM3','protocol':'korvel','units':[1,5]},"
              "{'id':'amps','port':'COM4','protocol':'power'}],'groups':["
              "{'id':'amps','name':'功放','gap_seconds':2,'members':[{'rack':'bus','unit':5,'outlets':[1,2]},{'rack':'amps','outlets':[4,3]}]},"
              "{'id':'left','members':[{'rack':'amps','outlets':[4]}]}]}"),
            QStringLiteral("hall.json"));
        QCOMPARE(v.cycleOffSeconds, 12);
        QCOMPARE(v.groups.size(), 2);
        const serve::Group& g = v.groups[0];
        QCOMPARE(g.name, QStringLiteral("功放"));
        QCOMPARE(g.gapSeconds, 2.0);
        QCOMPARE(g.members.size(), 2);
        QCOMPARE(g.members[0].unit, 5);
        // The order in the file is kept, 4 before 3, and not sorted.
        QCOMPARE(g.members[1].outlets, (QList<int>{4, 3}));
        // The second group has no name, so its id stands in for it.
        QCOMPARE(v.groups[1].name, QStringLiteral("left"));
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        // This venue is valid, so the rows using it fail for their option alone. Its device does
        // not exist, which the parser does not mind.
        const QString good = Write(QStringLiteral("good.json"), J("{'format':1,'name':'A','racks':[{'id':'a','port':'/nonexistent/tty','protocol':'power'}]}"));
        const QString bad = Write(QStringLiteral("bad.json"), J("{'format':1,'name':'A','racks':[{'id':'A','port':'COM1','protocol':'power'}]}"));
        QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("usage: seqctl serve");
        QTest::newRow("no venue") << QStringList{} << 2 << QStringLiteral("--venue");
        QTest::newRow("bad venue") << QStringList{"--venue", bad} << 2 << QStringLiteral("racks[0].id");
        QTest::newRow("missing venue") << QStringList{"--venue", dir_.filePath("none.json")} << 2 << QStringLiteral("none.json");
        QTest::newRow("unknown option") << QStringList{"--venue", good, "--color"} << 2 << QStringLiteral("--color");
        QTest::newRow("bad listen") << QStringList{"--venue", good, "--listen", "localhost"} << 2 << QStringLiteral("--listen");
        QTest::newRow("bad lang") << QStringList{"--venue", good, "--lang", "fr"} << 2 << QStringLiteral("--lang");
        const QString open = Write(QStringLiteral("open-token"), kToken + '\n');
        // Mode 0644. exitCodes() already passes a good token file before the row's arguments, so
        // this row also relies on the later --token-file being the one that counts.
        QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QTest::newRow("token readable by others") << QStringList{"--venue", good, "--token-file", open} << 2
                                                  << QStringLiteral("read by others (mode 0644)");
        // PORT is a placeholder, since the port to collide with is known only when the row runs.
        // This is the one row with code 3: the arguments are fine but the address cannot be had.
        QTest::newRow("address taken") << QStringList{"--venue", good, "--listen", "127.0.0.1:PORT"} << 3 << QStringLiteral("cannot listen");
    }
    void exitCodes()
    {
        QFETCH(QStringList, args);
        // Held open for the whole row, so the address stays occupied while the program tries to
        // listen on it.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        args.replaceInStrings(QStringLiteral("PORT"), QString::number(taken.serverPort()));
        QProcess p;
        p.start(QStringLiteral(SEQCTL), QStringList{QStringLiteral("serve"), QStringLiteral("--token-file"), TokenFile()} + args);
        QVERIFY(p.waitForFinished(10000));
        QTEST(p.exitCode(), "code");
        QFETCH(QString, says);
        // Both streams are searched together, as the help text and the error messages need not go
        // to the same one.
        const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(all.contains(says), qPrintable(all));
    }

    // SIGTERM in the middle of a venue job: the rack being switched finishes,
    // no other starts, and the program says which were switched (and which failed).
    void stopDuringVenueJob_data()
    {
        QTest::addColumn<bool>("ghost");  // a rack whose device is missing comes first
        QTest::addColumn<QByteArray>("says");
        // The job is number 1 in both rows although the second runs on the data folder of the
        // first, so the test expects each server process to count its jobs from 1.
        QTest::newRow("three racks") << false << QByteArray("stopped during venue job 1 (on): switched bus; not switched amps, net");
        // The message groups racks by outcome, so bus is named before ghost although ghost comes
        // first in the venue.
        QTest::newRow("a rack failed") << true
                                       << QByteArray("stopped during venue job 1 (on): switched bus; failed ghost; not switched amps, net");
    }
    void stopDuringVenueJob()
    {
        QFETCH(bool, ghost);
        QFETCH(QByteArray, says);
        SimProcess bus, amps, net;
        // The third rack is reached over TCP, so its simulator needs a port chosen beforehand; the
        // other two are reached through the link each simulator gives.
        const quint16 netPort = FreePort();
        QVERIFY(bus.Start(QStringLiteral(KORVEL_SIM), {QStringLiteral("--units"), QStringLiteral("1,5,12")}));
        QVERIFY(amps.Start(QStringLiteral(POWER_SIM), {}));
        QVERIFY(net.Start(QStringLiteral(KORVEL_SIM), {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--tcp"),
                                                       QString::number(netPort)}));
        QJsonArray racks{QJsonObject{{"id", "bus"}, {"port", bus.Link()}, {"protocol", "korvel"}, {"units", QJsonArray{1, 5, 12}}},
                         QJsonObject{{"id", "amps"}, {"port", amps.Link()}, {"protocol", "power"}},
                         QJsonObject{{"id", "net"}, {"port", QStringLiteral("tcp://127.0.0.1:%1").arg(netPort)},
                                     {"protocol", "korvel"}, {"units", QJsonArray{2}}}};
        // Put first so that it fails before bus is switched. The signal then comes at the same
        // point in both rows, with bus the only rack done.
        if (ghost) {
            racks.prepend(QJsonObject{{"id", "ghost"}, {"port", "/nonexistent/tty-ghost"}, {"protocol", "power"}});
        }
        // The gap of five seconds is the window for the signal: bus is finished and amps has not
        // begun. With a short gap the next rack could start before SIGTERM arrives.
        const QJsonObject venue{{"format", 1}, {"name", "Hall A"}, {"rack_gap_seconds", 5}, {"racks", racks}};
        Served s;
        QVERIFY(Serve(s, venue));
        // Waits until no rack is still being opened, so the job finds each rack either ready or
        // failed.
        QTRY_VERIFY(!Call(s.port, "GET", "/api/venue").body.contains("\"opening\""));
        // 202 means the job was accepted and goes on in the background; its progress is read from
        // the job's own address.
        QCOMPARE(Call(s.port, "POST", "/api/venue/on").status, 202);
        // The first rack switched; the gap to the next has begun.
        QTRY_COMPARE(Call(s.port, "GET", "/api/jobs/1").Json().value("done").toArray(), QJsonArray{"bus"});
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(s.process.processId()), SIGTERM);
        QVERIFY(s.process.waitForFinished(5000));
        qInfo("exited %lld ms after SIGTERM", clock.elapsed());
        QCOMPARE(s.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(s.process.exitCode(), 0);
        // Adds what the handler from Serve() has not taken yet, as the message may be among the
        // last things written.
        s.err += s.process.readAllStandardError();
        QVERIFY2(s.err.contains(says), s.err.constData());
        // Time for a late command to reach a simulator and be reported. Without it, the two zero
        // counts below could pass too early.
        QTest::qWait(200);
        // Exactly one, so the rack was neither skipped nor switched again while stopping. The
        // power simulator has another name for the same request, hence "system on" below.
        QCOMPARE(Took(bus, QStringLiteral("device on")), 1);
        QCOMPARE(Took(amps, QStringLiteral("system on")), 0);
        QCOMPARE(Took(net, QStringLiteral("device on")), 0);
    }

    // SIGHUP (the terminal closed) stops the server as SIGTERM does: exit 0,
    // and the log's last server row says it stopped.
    void hangupStopsCleanly()
    {
        Served s;
        // A venue whose only device is missing is enough here, as the server starts serving even
        // when a rack cannot be opened.
        QVERIFY(Serve(s, QJsonObject{{"format", 1}, {"name", "Hall A"},
                                     {"racks", QJsonArray{QJsonObject{{"id", "a"}, {"port", "/nonexistent/tty"}, {"protocol", "power"}}}}}));
        ::kill(pid_t(s.process.processId()), SIGHUP);
        QVERIFY(s.process.waitForFinished(5000));
        QCOMPARE(s.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(s.process.exitCode(), 0);
        store::sql::Connection db;
        QVERIFY(db.open(store::Database::FileIn(dir_.filePath(QStringLiteral("data"))), false));
        // The database may hold rows of servers from earlier tests, so only the newest server row
        // counts. The statement is declared after the connection and is therefore destroyed before
        // it.
        store::sql::Statement last(db.handle(), "SELECT action FROM log WHERE kind = 'server' ORDER BY id DESC LIMIT 1");
        QVERIFY(last.step());
        QCOMPARE(last.text(0), QStringLiteral("stopped"));
    }

    // The data folder and its files are the server's user's alone, whatever
    // the umask, also where an earlier run left them open to others.
    void dataFolderPrivate_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("made under umask 0") << false;
        QTest::newRow("left 0777 and 0666 by an earlier run") << true;
    }
    void dataFolderPrivate()
    {
        QFETCH(bool, earlier);
        const QString data = dir_.filePath(QStringLiteral("data"));
        // Earlier tests leave a data folder behind in the shared directory. Without this the first
        // row would not see the server make the folder and files itself.
        QDir(data).removeRecursively();
        if (earlier) {
            QVERIFY(QDir().mkpath(data));
            // Set explicitly, because the mode given at creation is reduced by the umask of
            // whoever runs the tests.
            QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0777), 0);
            for (const char* file : {"venue.db", "venue.db-wal", "venue.db-shm"}) {
                const QByteArray path = QFile::encodeName(data + QLatin1Char('/') + QLatin1String(file));
                // Empty files are enough: SQLite takes a database file of zero length as a new
                // database.
                QFile(QString::fromLocal8Bit(path)).open(QIODevice::WriteOnly);
                QCOMPARE(::chmod(path.constData(), 0666), 0);
            }
        }
        // The child inherits the umask. With 0 nothing is taken away from the modes it asks for,
        // so private modes can only come from the server itself.
        const mode_t was = ::umask(0);
        // Puts the umask back on every way out, including a failed check, so later tests are not
        // affected.
        const auto restore = qScopeGuard([was] { ::umask(was); });
        Served s;
        QVERIFY(Serve(s, QJsonObject{{"format", 1}, {"name", "Hall A"},
                                     {"racks", QJsonArray{QJsonObject{{"id", "a"}, {"port", "/nonexistent/tty"}, {"protocol", "power"}}}}}));
        // Makes the server answer from its log before the modes are read. They are read while it
        // runs because SQLite normally removes the -wal and -shm files when the last connection
        // closes.
        QCOMPARE(Call(s.port, "GET", "/api/log?limit=1").status, 200);
        QCOMPARE(ModeOf(data), 0700);
        for (const char* file : {"venue.db", "venue.db-wal", "venue.db-shm"}) {
            QVERIFY2(ModeOf(data + QLatin1Char('/') + QLatin1String(file)) == 0600,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(file)).arg(ModeOf(data + QLatin1Char('/') + QLatin1String(file)), 0, 8)));
        }
        s.process.terminate();
        QVERIFY(s.process.waitForFinished(5000));
    }

    // A data folder, or a database file in it, of another user is refused
    // before anything is opened: its rows could be forged, its links lead anywhere.
    void dataOfAnotherUser_data()
    {
        // An empty text means the data folder itself, and "A -> B" a link A pointing to B.
        // Otherwise it names a plain file in the folder.
        QTest::addColumn<QString>("owned");  // what another user owns
        QTest::newRow("the folder") << QString();
        QTest::newRow("the database") << QStringLiteral("venue.db");
        QTest::newRow("the database as a link") << QStringLiteral("venue.db -> elsewhere.db");
        QTest::newRow("the write-ahead log") << QStringLiteral("venue.db-wal");
    }
    void dataOfAnotherUser()
    {
        // Changing the owner needs root, so for an ordinary user every row is skipped, not failed.
        if (::geteuid() != 0) {
            QSKIP("only root can give a file to another user");
        }
        QFETCH(QString, owned);
        // A folder of its own, so that files of another owner never end up in the one the other
        // tests share.
        QTemporaryDir scratch;
        const QString data = scratch.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        // Mode 0700, so the permissions give no reason to refuse and the owner is all that is
        // left.
        QVERIFY(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QString target = data;
        if (owned.contains(QLatin1String(" -> "))) {
            target = data + QLatin1Char('/') + owned.section(QLatin1String(" -> "), 0, 0);
            // The target elsewhere.db is never created, so the link leads nowhere. The refusal has
            // to come from looking at the link, not at what it points to.
            QVERIFY(QFile::link(data + QLatin1Char('/') + owned.section(QLatin1String(" -> "), 1), target));
        } else if (!owned.isEmpty()) {
            target = data + QLatin1Char('/') + owned;
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // lchown changes the link itself; chown would follow it and fail on the missing target.
        QCOMPARE(::lchown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        const QString venue = Write(QStringLiteral("good.json"),
                                    J("{'format':1,'name':'A','racks':[{'id':'a','port':'/nonexistent/tty','protocol':'power'}]}"));
        QProcess p;
        p.start(QStringLiteral(SEQCTL), {"serve", "--venue", venue, "--listen", "127.0.0.1:0", "--token-file", TokenFile(), "--data", data});
        QVERIFY(p.waitForFinished(10000));
        const QString said = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 2);
        // The message has to name the exact path that belongs to the other user: the folder, the
        // file or the link, depending on the row.
        QVERIFY2(said.contains(target) && said.contains(QLatin1String("another user")), qPrintable(said));
    }

    // 200 clients connect and vanish, on the stream and halfway through a
    // request, from five addresses (within each one's share of connections
    // and the token's share of streams): the server keeps no file and no
    // memory of them.
    void clientsComeAndGo()
    {
        SimProcess amps;
        QVERIFY(amps.Start(QStringLiteral(POWER_SIM), {}));
        const QJsonObject venue{{"format", 1}, {"name", "Hall A"},
                                {"racks", QJsonArray{QJsonObject{{"id", "amps"}, {"port", amps.Link()}, {"protocol", "power"}, {"poll_seconds", 0}}}}};
        Served s;
        QVERIFY(Serve(s, venue));
        const qint64 pid = s.process.processId();
        // One wave of 200 clients: every eighth opens a stream, the other 175 send part of a
        // request. A failed check in here is recorded but leaves only this round, not the whole
        // test.
        const auto round = [&s] {
            std::vector<std::unique_ptr<StreamClient>> streams;
            std::vector<std::unique_ptr<QTcpSocket>> halfway;
            for (int i = 0; i < 200; ++i) {
                if (i % 8 == 0) {  // 25 streams
                    streams.push_back(std::make_unique<StreamClient>(s.port));
                    continue;
                }
                auto c = std::make_unique<QTcpSocket>();
                c->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 4)));
                c->connectToHost(QHostAddress::LocalHost, s.port);
                // Forty bytes end before the head is complete, so the server is left waiting for
                // the rest. The socket keeps the bytes until the connection is made.
                c->write(RawRequest("POST", "/api/racks/amps/run", s.port, Args({"currents"})).left(40));
                halfway.push_back(std::move(c));
            }
            // All streams have to be open before any is dropped, so the server really holds them
            // all at once.
            for (auto& c : streams) {
                QVERIFY(c->WaitOpen());
            }
            for (auto& c : streams) {
                // abort() drops the connection at once without sending what is pending, like a
                // client that disappears.
                c->Socket().abort();
            }
            for (auto& c : halfway) {
                c->abort();
            }
            QTest::qWait(100);  // the server lets them go before the next round comes
        };
        const int filesAtStart = OpenFiles(pid);
        // The first rounds take memory the allocator keeps for the next (about
        // 3 MB, less each round, next to nothing after eight). From then on
        // resident memory still moves a megabyte or so either way between two
        // rounds, as the allocator keeps or gives back free pages; the least of
        // four rounds is steady. A client that leaves something behind adds
        // its share every round: eight rounds later the least is that much more.
        const auto leastOfFour = [&round, pid] {
            // Starts at the largest value so that the first measurement replaces it.
            qint64 least = std::numeric_limits<qint64>::max();
            for (int i = 0; i < 4; ++i) {
                round();
                QTest::qWait(300);
                least = std::min(least, ResidentKb(pid));
            }
            return least;
        };
        // Rounds 1 to 8, run without measuring.
        for (int i = 0; i < 8; ++i) {
            round();
        }
        // No more than at start (a file the start had open, such as the
        // database's first read, may have closed since).
        QTRY_VERIFY(OpenFiles(pid) <= filesAtStart);
        // Rounds 9 to 12. Four unmeasured rounds follow, and the second measurement covers 17 to
        // 20, so the same point in each window lies eight rounds apart.
        const qint64 memory = leastOfFour();
        for (int i = 0; i < 4; ++i) {
            round();
        }
        const qint64 after = leastOfFour();
        // Retried for a while, since the server notices closed connections only when its event
        // loop gets to them.
        QTRY_VERIFY(OpenFiles(pid) <= filesAtStart);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory in quarantine: resident memory says nothing there.
        QCOMPARE(Call(s.port, "GET", "/api/venue").status, 200);
        s.process.terminate();
        QVERIFY(s.process.waitForFinished(5000));
        s.err += s.process.readAllStandardError();
        // Reports of AddressSanitizer carry this word. Its leak check runs at normal exit, which
        // is why the server is stopped and its remaining output read first.
        QVERIFY2(!s.err.contains("ERROR: "), s.err.constData());
        QSKIP("memory is not compared under AddressSanitizer; open files were");
#endif
        qInfo("server resident memory, the least of rounds 9 to 12 of 200 clients %lld kB, of rounds 17 to 20 %lld kB", memory,
              after);
        // Eight rounds are 1600 clients, so 1024 kB allows about 655 bytes for each. Anything
        // larger kept per client goes over the limit.
        QVERIFY2(after - memory < 1024, "the server's memory grew by 1 MB or more over 1600 clients");
        QCOMPARE(Call(s.port, "GET", "/api/venue").status, 200);
        s.process.terminate();
        QVERIFY(s.process.waitForFinished(5000));
    }

    // Twenty clients each sending 20 MB: refused from the head, or cut as the
    // body is counted, without the server holding what they send.
    void bodiesNotHeld_data()
    {
        // The head is sent once for each client, the piece again and again until the client has
        // sent its share or is cut off.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        // PORT is replaced once the server's real port is known.
        const QByteArray host = "Host: 127.0.0.1:PORT\r\n";
        const QByteArray x(64 * 1024, 'x');
        // 20971520 is 20 * 1024 * 1024, the same amount as kEach below, so the declared length is
        // true. It takes 320 pieces of 64 kB.
        QTest::newRow("declared 20 MB") << "POST /api/venue/on HTTP/1.1\r\n" + host + "Content-Length: 20971520\r\n\r\n" << x;
        // The chunk size is hexadecimal: 10000 is 65536, the length of x. No closing chunk of size
        // 0 is ever sent, so the server can learn the total only by counting.
        QTest::newRow("chunked 20 MB") << "POST /api/venue/on HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n"
                                       << "10000\r\n" + x + "\r\n";
        // The header line never ends, so each piece makes the head longer and no body begins.
        QTest::newRow("a head of 20 MB") << "POST /api/venue/on HTTP/1.1\r\n" + host + "X-Long: " << x;
    }
    void bodiesNotHeld()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        SimProcess amps;
        QVERIFY(amps.Start(QStringLiteral(POWER_SIM), {}));
        const QJsonObject venue{{"format", 1}, {"name", "Hall A"},
                                {"racks", QJsonArray{QJsonObject{{"id", "amps"}, {"port", amps.Link()}, {"protocol", "power"}, {"poll_seconds", 0}}}}};
        Served s;
        QVERIFY(Serve(s, venue));
        const qint64 pid = s.process.processId();
        // One request beforehand, so that memory taken for serving the first request is already in
        // the starting value.
        QCOMPARE(Call(s.port, "GET", "/api/venue").status, 200);
        const qint64 before = ResidentKb(pid);
        qint64 peak = before;
        QTimer sample;
        // Memory is sampled every 10 ms because a brief peak would not show at the end. The timer
        // fires only while the event loop runs, which the waits below see to.
        QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, ResidentKb(pid)); });
        sample.start(10);

        constexpr qint64 kEach = 20 * 1024 * 1024;
        struct Client {
            QTcpSocket socket;
            // Bytes of pieces handed to the socket, without the head. They may still be in its
            // buffer, so this can exceed what the server has read.
            qint64 sent = 0;
        };
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 20; ++i) {
            auto c = std::make_unique<Client>();
            c->socket.connectToHost(QHostAddress::LocalHost, s.port);
            // Works on a copy, as replace() changes the array in place.
            c->socket.write(QByteArray(head).replace("PORT", QByteArray::number(s.port)));
            clients.push_back(std::move(c));
        }
        // Each sends on as long as the server takes it, until all is sent or it is cut.
        QVERIFY(QTest::qWaitFor([&] {
            bool all = true;
            for (auto& c : clients) {
                // Answers are read and dropped so that they do not pile up in the test's own
                // process.
                c->socket.readAll();
                // A client is finished when it has handed over its 20 MB or the server has closed
                // the connection. Being refused early is a good outcome, so it is not counted as
                // an error.
                if (c->sent >= kEach || c->socket.state() == QAbstractSocket::UnconnectedState) {
                    continue;
                }
                all = false;
                // At most about four pieces, some 256 kB, wait in each socket. This keeps the test
                // from buffering everything itself and ties the sending to the pace at which the
                // server reads.
                if (c->socket.bytesToWrite() < 4 * piece.size()) {
                    c->socket.write(piece);
                    c->sent += piece.size();
                }
            }
            return all;
        }, 120000));
        QTest::qWait(100);
        sample.stop();
        qint64 sent = 0;
        for (auto& c : clients) {
            sent += c->sent;
        }
        qInfo("server resident memory %lld kB before, at most %lld kB while 20 clients sent %lld MB",
              before, peak, sent / (1024 * 1024));
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory in quarantine: resident memory says nothing there.
        QVERIFY2(peak - before < 20 * 1024, "the server held 20 MB or more of what the clients sent");
#endif
        // Refusing or cutting the twenty clients must not keep the server from answering an
        // ordinary request.
        QCOMPARE(Call(s.port, "GET", "/api/venue").status, 200);
        s.process.terminate();
        QVERIFY(s.process.waitForFinished(5000));
    }
};

// Runs the tests with a core application only, so no display is needed, while the event loop that
// sockets, timers and processes depend on is there.
QTEST_GUILESS_MAIN(ServeProgram)
#include "tst_serve_program.moc"
