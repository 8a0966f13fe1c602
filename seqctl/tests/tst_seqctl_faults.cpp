// seqctl when things go wrong: no unit at the address, no port, bad
// arguments and bad files (nothing sent), a table that reads back other
// than written; and replies that come in pieces or after noise.
#include <QTemporaryDir>

#include <sys/stat.h>

#include "FaultyRfc2217Server.h"
#include "Operation.h"
#include "Protocol.h"
#include "ResultValues.h"
#include "PtyPair.h"
#include "SeqctlKit.h"
#include "SimProcess.h"

namespace {

const QByteArray kStatus7 = QByteArray::fromHex("FE07000001000003010101000000000000FF");

}  // namespace

class SeqctlFaultsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests and writes the files that "@name" arguments refer to. Each bad
    // file differs from a good one in a single respect where possible, so the message a row
    // expects can have one cause only.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // QVERIFY in this lambda returns from the lambda alone, so later files are still written
        // after a failure. The failure is recorded all the same, and Qt Test then runs none of the
        // test functions.
        const auto write = [this](const char* name, const QByteArray& text) {
            QFile f(dir_.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("good-korvel.json", R"({"format": 1, "protocol": "korvel", "unit": 7, "power_on": [1,2,3,4,5,6,7,8], "power_off": [8,7,6,5,4,3,2,1]})");
        write("good-power.json", R"({"format": 1, "protocol": "power", "switch_on": [1,2,3,4,5,6,7,8,0,0], "switch_off": [8,7,6,5,4,3,2,1,0,0], "thresholds": [1,2,3,4,5,6,7,8,9,10]})");
        // The comma after the last array with no key behind it is what breaks the JSON.
        write("malformed.json", R"({"format": 1, "protocol": "korvel", "unit": 7, "power_on": [1,2,3,4,5,6,7,8], )");
        write("no-power-off.json", R"({"format": 1, "protocol": "korvel", "unit": 7, "power_on": [1,2,3,4,5,6,7,8]})");
        write("short-power-on.json", R"({"format": 1, "protocol": "korvel", "unit": 7, "power_on": [1,2,3,4,5,6,7], "power_off": [8,7,6,5,4,3,2,1]})");
        // The zero stands at index 3 of power_off, which the message reports as slot 4.
        write("power-off-zero.json", R"({"format": 1, "protocol": "korvel", "unit": 7, "power_on": [1,2,3,4,5,6,7,8], "power_off": [8,7,6,0,4,3,2,1]})");
        write("fraction.json", R"({"format": 1, "protocol": "korvel", "unit": 7, "power_on": [1,2,3,4.5,5,6,7,8], "power_off": [8,7,6,5,4,3,2,1]})");
        write("format-2.json", R"({"format": 2, "protocol": "korvel", "unit": 7, "power_on": [1,2,3,4,5,6,7,8], "power_off": [8,7,6,5,4,3,2,1]})");
        write("list.json", R"([1, 2, 3])");
        // A valid configuration padded with spaces past 1 MB: too large to be one.
        write("padded.json", QByteArray(R"({"format": 1, "protocol": "korvel", "unit": 7, "power_on": [1,2,3,4,5,6,7,8], "power_off": [8,7,6,5,4,3,2,1]})")
                                 + QByteArray(1024 * 1024, ' '));
        // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does
        // here. Seqctl therefore has to look at the kind of file before it opens it, or the row
        // would run into the timeout.
        QVERIFY(::mkfifo(QFile::encodeName(dir_.filePath(QStringLiteral("fifo.json"))).constData(), 0600) == 0);
        write("threshold-too-big.json", R"({"format": 1, "protocol": "power", "switch_on": [1,2,3,4,5,6,7,8,0,0], "switch_off": [8,7,6,5,4,3,2,1,0,0], "thresholds": [1,2,3,4,5,6,7,8,9,65536]})");
    }

    // Runs before every test function and every data row, so each starts with a new simulator and
    // an empty event list. That is why the tests can compare event counts with fixed numbers. Only
    // units 1 and 5 exist on this bus.
    void init()
    {
        sim_ = std::make_unique<SimProcess>();
        QVERIFY(sim_->Start(QStringLiteral(KORVEL_SIM), {QStringLiteral("--units"), QStringLiteral("1,5"),
                                                         QStringLiteral("--reply-gap"), QStringLiteral("0")}));
    }
    // Stops whichever simulator sim_ holds at the end, including the power one that verifyMismatch
    // puts in its place.
    void cleanup() { QVERIFY(sim_->Stop()); }

    // Nothing at the address: every try waits the timeout, then exit 1.
    void noUnit()
    {
        // Two retries come on top of the first try, which makes the three tries the message
        // counts.
        const SeqctlRun r = RunSeqctl({"--json", "--port", sim_->Link(), "--timeout", "200", "--retries", "2", "korvel", "status", "9"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.lines.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("no reply to unit 9 status query after 3 tries")), qPrintable(r.err));
        QTRY_COMPARE(sim_->Events(QStringLiteral("ignored")).size(), 3);  // three tries reached the bus
        // Three waits of 200 ms make 600 ms the least possible time, so a try that gave up early
        // would show. The further 3000 ms leave room for starting the process.
        QVERIFY2(r.ms >= 3 * 200 && r.ms < 3 * 200 + 3000, qPrintable(QString::number(r.ms)));
    }

    void noPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("text");
        // The link's own error text, then the system's reason.
        QTest::newRow("no such device") << QStringLiteral("/dev/seqctl-test-no-such-tty")
                                        << QStringLiteral("Error opening serial port: no such device");
        // /dev/null exists and can be opened, so this row reaches the check that the device really
        // is a serial line, unlike the missing device above.
        QTest::newRow("not a serial line") << QStringLiteral("/dev/null")
                                           << QStringLiteral("File handle is not a comm handle: not a serial line");
        QTest::newRow("a name of 255 characters") << QString(255, QLatin1Char('a'))
                                                  << QStringLiteral("Error opening serial port: name too long");
    }
    void noPort()
    {
        QFETCH(QString, port);
        QFETCH(QString, text);
        const SeqctlRun r = RunSeqctl({"--port", port, "korvel", "status", "1"});
        // Exit 3 stands for a port that could not be opened, apart from 1 for an exchange that
        // failed and 2 for refused input.
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(port + QStringLiteral(": ") + text), qPrintable(r.err));
    }

    // An RFC 2217 server that will not set the line as asked: a failed
    // open, with the server's part in it.
    void rfc2217ServerMisbehaves_data()
    {
        // The server's mode travels through the table as a plain int, and the test casts it back
        // to the enum.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("sets 4800 baud") << int(seqtest::FaultyRfc2217Server::Answers4800)
                                        << QStringLiteral("Error opening serial port: the server set 4800 baud");
        QTest::newRow("refuses the option") << int(seqtest::FaultyRfc2217Server::RefusesComPort)
                                            << QStringLiteral("Error opening serial port: the server does not speak RFC 2217");
        QTest::newRow("never answers")
            << int(seqtest::FaultyRfc2217Server::NeverAnswers)
            << QStringLiteral("Error opening serial port: the server did not answer the RFC 2217 line settings");
    }
    void rfc2217ServerMisbehaves()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        seqtest::FaultyRfc2217Server server(static_cast<seqtest::FaultyRfc2217Server::Mode>(mode));
        const SeqctlRun r = RunSeqctl({"--port", server.Name(), "korvel", "status", "1"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(server.Name() + QStringLiteral(": ") + text), qPrintable(r.err));
        QCOMPARE(server.Received(), QByteArray());  // not a byte of the request left
    }

    // Exit 2, a message naming what is wrong, and not a byte on the line.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // The helper's parameter type lets each row give its arguments as a braced list, which the
        // << operator of a test row would not accept.
        const auto row = [](const char* name, const QStringList& args, const char* message) {
            QTest::newRow(name) << args << QString::fromUtf8(message);
        };
        row("unit 0", {"korvel", "status", "0"}, "unit must be a whole number from 1 to 255, not \"0\"");
        row("unit 256", {"korvel", "outlet", "256", "close", "1"}, "unit must be");
        row("unit not a number", {"korvel", "status", "seven"}, "\"seven\"");
        row("outlet 9", {"korvel", "outlet", "1", "close", "9"}, "outlet must be a whole number from 1 to 8");
        row("outlet 0 in a link", {"korvel", "link", "1", "0", "2"}, "outlet to open");
        // The message counts values from 1, so the zero at index 2 is reported as value 3.
        row("power-off time 0", {"korvel", "timing", "1", "off", "set", "1,1,0,1,1,1,1,1"}, "power-off timing value 3 must be a whole number from 1 to 255");
        row("power-on time 256", {"korvel", "timing", "1", "on", "set", "1,1,1,1,1,1,1,256"}, "value 8");
        row("seven timing values", {"korvel", "timing", "1", "on", "set", "1,2,3,4,5,6,7"}, "takes 8 values");
        row("neither on nor off", {"korvel", "timing", "1", "up"}, "expected on or off");
        row("address 0", {"korvel", "address", "set", "0"}, "address must be");
        row("scan downwards", {"korvel", "scan", "9-3"}, "upwards");
        row("scan beyond 255", {"korvel", "scan", "1-300"}, "scan range");
        row("missing argument", {"korvel", "status"}, "usage: status UNIT");
        row("unknown command", {"korvel", "reboot"}, "unknown korvel command \"reboot\"");
        row("no command", {"korvel"}, "no korvel command");
        row("unknown protocol", {"modbus", "status", "1"}, "unknown protocol");
        row("no protocol", {}, "no protocol");
        row("unknown option", {"--baud", "19200", "korvel", "status", "1"}, "unknown option --baud");
        row("bad timeout", {"--timeout", "soon", "korvel", "status", "1"}, "--timeout must be");
        row("negative retries", {"--retries=-1", "korvel", "status", "1"}, "--retries must be");
        // The test has already put a valid --port in front. This second one, as the last word, has
        // nothing after it and must be refused instead of falling back on the first.
        row("option without value", {"korvel", "status", "1", "--port"}, "--port needs a value");
        row("verify with status", {"korvel", "status", "1", "--verify"}, "--verify goes with import only");
        row("no-wait with a query", {"--no-wait", "korvel", "status", "1"}, "--no-wait goes with commands that only switch or store");
        row("power outlet 9", {"power", "outlet", "9", "on"}, "outlet must be");
        row("threshold 65536", {"power", "thresholds", "set", "1,2,3,4,5,6,7,8,9,65536"}, "thresholds value 10 must be a whole number from 0 to 65535");
        // The list begins with a minus sign, yet it must be read as the command's argument and not
        // as an option. The expected message about value 1 shows that it got as far as the range
        // check.
        row("delay -1", {"power", "delays", "on", "set", "-1,2,3,4,5,6,7,8,9,10"}, "switch-on delays value 1");
        row("watch count 0", {"power", "watch", "--count", "0"}, "--count must be");
        row("count with currents", {"power", "currents", "--count", "2"}, "--count goes with watch only");
        row("file missing", {"korvel", "import", "1", "@nowhere.json"}, "nowhere.json: cannot read the file");
        row("file malformed", {"korvel", "import", "1", "@malformed.json"}, "malformed.json: malformed JSON");
        row("file not an object", {"korvel", "import", "1", "@list.json"}, "list.json: malformed configuration");
        row("key missing", {"korvel", "import", "1", "@no-power-off.json"}, "no-power-off.json: key \"power_off\": missing");
        row("wrong length", {"korvel", "import", "1", "@short-power-on.json"}, "key \"power_on\": has 7 values, needs 8");
        // The key counts from 0 as JSON arrays do, while the slot counts from 1 as the unit's
        // tables do, so power_off[3] is slot 4.
        row("value out of range", {"korvel", "import", "1", "@power-off-zero.json"}, "key \"power_off[3] (slot 4)\": 0 is not a whole number from 1 to 255");
        row("not a whole number", {"korvel", "import", "1", "@fraction.json"}, "4.5 is not a whole number");
        row("unknown format", {"korvel", "import", "1", "@format-2.json"}, "key \"format\": unknown format 2");
        // The file is valid for the other protocol and also lacks the korvel keys. The message
        // must be about the protocol, not about the first missing key.
        row("other protocol's file", {"korvel", "import", "1", "@good-power.json"}, "key \"protocol\": the file is for \"power\", not korvel");
        row("korvel file to power", {"power", "import", "@good-korvel.json"}, "the file is for \"korvel\", not power");
        row("file too large", {"korvel", "import", "1", "@padded.json"}, "padded.json: too large for a configuration file");
        // Reading /dev/zero to its end would never finish, so it has to be turned down for its
        // kind before its contents are read. The path has no "@" and reaches seqctl unchanged.
        row("endless file", {"korvel", "import", "1", "/dev/zero"}, "/dev/zero: not a regular file");
        row("fifo nobody writes to", {"power", "import", "@fifo.json"}, "fifo.json: not a regular file");
        // A bare "@" leaves an empty name after the sign, which WithFiles turns into the test's
        // folder itself.
        row("a folder", {"power", "import", "@"}, ": not a regular file");
        row("threshold in file", {"power", "import", "@threshold-too-big.json"}, "key \"thresholds[9] (slot 10)\": 65536");
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const SeqctlRun r = RunSeqctl(QStringList{"--json", "--port", sim_->Link()} + WithFiles(args, dir_));
        QCOMPARE(r.exitCode, 2);
        // Even with --json a refusal prints nothing on standard output, so a script reading it
        // never sees half a result.
        QVERIFY(r.lines.isEmpty());
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The next request is the first thing the bus hears.
        QCOMPARE(RunSeqctl({"--port", sim_->Link(), "korvel", "status", "5"}).exitCode, 0);
        // The event list holds the whole life of this simulator, so a count of 1 means that the
        // status query just sent is the only request. Had the refused command sent one too, there
        // would be 2.
        QTRY_COMPARE(sim_->Events(QStringLiteral("request")).size(), 1);
        QCOMPARE(sim_->Events(QStringLiteral("request")).at(0).value(QStringLiteral("address")).toInt(), 5);
        // Stray bytes or a request to an absent address would not be counted as requests above, so
        // these two lists are checked as well.
        QVERIFY(sim_->Events(QStringLiteral("noise")).isEmpty());
        QVERIFY(sim_->Events(QStringLiteral("ignored")).isEmpty());
    }

    // The unit stores a slot other than written: --verify reads it back,
    // names unit, table and slot, and exits 1.
    void verifyMismatch_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("message");
        // The file names unit 7 but the command says 5. The result and the message both carry 5,
        // so the unit on the command line decides where the tables go.
        QTest::newRow("korvel") << "korvel" << QStringList{"import", "5", "@good-korvel.json", "--verify"}
                                << R"({"unit":5,"verified":false,"written":true})"
                                << "verification failed: unit 5 power-on timing slot 3 holds 4, 3 was written";
        QTest::newRow("power") << "power" << QStringList{"import", "@good-power.json", "--verify"}
                               << R"({"verified":false,"written":true})"
                               << "verification failed: switch-on delays slot 3 holds 4, 3 was written";
    }
    void verifyMismatch()
    {
        QFETCH(QString, protocol);
        QFETCH(QStringList, args);
        QFETCH(QString, printed);
        QFETCH(QString, message);
        // The simulator from init() speaks korvel, so the power row stops it and starts its own
        // before the command is given.
        if (protocol == QLatin1String("power")) {
            QVERIFY(sim_->Stop());
            sim_ = std::make_unique<SimProcess>();
            QVERIFY(sim_->Start(QStringLiteral(POWER_SIM), {QStringLiteral("--reply-gap"), QStringLiteral("0")}));
        }
        // Tells the simulator to store slot 3 wrongly: the file has 3 there and reading back gives
        // 4. Waiting for the "fault" event makes sure the command has been taken before seqctl
        // starts to write.
        sim_->Command(QStringLiteral("misstore 3"));
        QTRY_COMPARE(sim_->Events(QStringLiteral("fault")).size(), 1);
        const SeqctlRun r = RunSeqctl(QStringList{"--json", "--port", sim_->Link(), protocol} + WithFiles(args, dir_));
        QCOMPARE(r.exitCode, 1);
        // The result line is still printed although the exit code is 1, because the tables were
        // written and only the check failed.
        QCOMPARE(r.lines, QStringList{printed});
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    // The test plays the unit: the status reply comes in two writes (two
    // reads at seqctl's end), or after noise and another unit's reply.
    void replyInPieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("ignored");
        // The cut falls inside the firmware version: 01 00 00 arrives in the first write and 03
        // opens the second. Seqctl has to keep the first part until the rest is there.
        QTest::newRow("split in two reads") << QList<QByteArray>{kStatus7.left(7), kStatus7.mid(7)} << QStringList{};
        QTest::newRow("split before the end byte")
            << QList<QByteArray>{kStatus7.left(17), kStatus7.mid(17)} << QStringList{};
        // The noise ends in FE, the byte a reply starts with, so the line carries FE FE 07. Seqctl
        // must drop the first FE and begin the reply at the second, or it would lose the real one.
        QTest::newRow("noise before")
            << QList<QByteArray>{QByteArray::fromHex("0013FE") + kStatus7} << QStringList{R"({"ignored":"00 13 FE"})"};
        // Changing index 1 to 05 makes a complete reply from unit 5, which is ignored as one
        // piece. The FE 07 after it looks like the start of the awaited reply but is followed by a
        // new start. replace() alters its object, so it works on a copy of the constant.
        QTest::newRow("another unit's reply, then noise, then ours")
            << QList<QByteArray>{QByteArray(kStatus7).replace(1, 1, "\x05"), QByteArray::fromHex("FE07") + kStatus7}
            << QStringList{R"({"ignored":"FE 05 00 00 01 00 00 03 01 01 01 00 00 00 00 00 00 FF"})", R"({"ignored":"FE 07"})"};
    }
    void replyInPieces()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, ignored);
        seqtest::PtyPair unit;
        QVERIFY(unit.IsValid());
        QProcess p;
        QElapsedTimer clock;
        clock.start();
        // With no retries there is exactly one request to answer, and 5000 ms is far more than the
        // two writes and their pauses take.
        StartSeqctl(p, {"--json", "--port", unit.Path(), "--timeout", "5000", "--retries", "0", "korvel", "status", "7"});
        // The request is awaited before anything is sent, because bytes that arrive before the
        // port is open count as left over and are not taken as an answer. The address 07 is its
        // third byte.
        QCOMPARE(unit.Receive(6), QByteArray::fromHex("FE01070000FF"));
        for (const QByteArray& w : writes) {
            QVERIFY(unit.Send(w));
            QTest::qWait(150);  // more than the windows' 100 ms silence: each write a read of its own
        }
        const SeqctlRun r = Collect(p, clock, 20000);
        QCOMPARE(r.exitCode, 0);
        // Ignored bytes are printed as lines of their own ahead of the result, in the order they
        // came.
        QCOMPARE(r.lines, ignored + QStringList{R"({"firmware":"1.0.0.3","outlets":[1,1,0,0,0,0,0,0],"state":1,"unit":7})"});
    }

    // What a unit sent while nobody listened waits in the port (a late
    // reply, reports pushed every second); it is shown as ignored in the
    // trace, never taken as the answer to the first request, and no result
    // line of this run.
    void waitingBytesAreNotTheAnswer_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("printed");
        // The waiting reply is a valid one from the same unit, with state 0 and all outlets off.
        // The real one has index 11 set, which turns outlet 3 on. The printed outlets therefore
        // tell which of the two was used.
        QTest::newRow("korvel status left from an earlier run")
            << QStringList{"korvel", "status", "7"} << QByteArray::fromHex("FE01070000FF")
            << QByteArray::fromHex("FE07000001000003000000000000000000FF") << QByteArray(kStatus7).replace(11, 1, "\x01")
            << R"({"firmware":"1.0.0.3","outlets":[1,1,1,0,0,0,0,0],"state":1,"unit":7})";
        // Three pushed reports of 24 bytes each wait in the port, all with zero currents. The real
        // reply holds two-byte values, high byte first: 007B is 123, 015E is 350 and 0320 is 800.
        QTest::newRow("power currents pushed before")
            << QStringList{"power", "currents"} << QByteArray::fromHex("A001A998B1")
            << (QByteArray::fromHex("A0A90098") + QByteArray(20, '\0')).repeated(3)
            << QByteArray::fromHex("A0A90098007B015E03200000000000000000000000000000")
            << R"({"currents":[123,350,800,0,0,0,0,0,0,0]})";
    }
    void waitingBytesAreNotTheAnswer()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, waiting);
        QFETCH(QByteArray, reply);
        QFETCH(QString, printed);
        seqtest::PtyPair unit;
        QVERIFY(unit.IsValid());
        // This must come before seqctl starts, so that the bytes are already in the port when it
        // opens.
        QVERIFY(unit.Send(waiting));
        QProcess p;
        QElapsedTimer clock;
        clock.start();
        StartSeqctl(p, QStringList{"--json", "--verbose", "--port", unit.Path(), "--timeout", "5000", "--retries", "0"} + args);
        QCOMPARE(unit.Receive(request.size()), request);
        QVERIFY(unit.Send(reply));
        const SeqctlRun r = Collect(p, clock, 20000);
        QCOMPARE(r.exitCode, 0);
        // Unlike bytes ignored during the exchange, those found at opening give no "ignored" line
        // in the JSON. They show up in the --verbose trace on standard error only.
        QCOMPARE(r.lines, QStringList{printed});
        QVERIFY2(r.err.contains(QStringLiteral("waiting before the port opened, ignored\t%1\t").arg(device::HexText(waiting))),
                 qPrintable(r.err));
    }

    // A reply of another kind is reported as ignored, and no awaited one
    // coming after it ends with exit 1 saying so.
    void wrongKind()
    {
        seqtest::PtyPair unit;
        QVERIFY(unit.IsValid());
        QProcess p;
        QElapsedTimer clock;
        clock.start();
        StartSeqctl(p, {"--json", "--port", unit.Path(), "--timeout", "300", "--retries", "0", "korvel", "status", "7"});
        QCOMPARE(unit.Receive(6), QByteArray::fromHex("FE01070000FF"));
        // The fourth byte is 03 where a status reply has 00, so the frame is complete and from the
        // right unit but of another kind. fromHex skips the space. Its 13 bytes are the ones the
        // message counts.
        QVERIFY(unit.Send(QByteArray::fromHex("FE07000308070605040302 01FF")));  // unit 7's power-on timing
        const SeqctlRun r = Collect(p, clock, 20000);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.lines, QStringList{R"({"ignored":"FE 07 00 03 08 07 06 05 04 03 02 01 FF"})"});
        QVERIFY2(r.err.contains(QStringLiteral("no reply of the awaited kind to unit 7 status query after 1 try (300 ms each); 13 other bytes ignored")),
                 qPrintable(r.err));
    }

    // A power reply that stops before its last byte answers nothing: the
    // JSON says ignored, and --verbose says it is cut off rather than
    // showing zeros for the bytes that never came.
    void cutOffReply()
    {
        seqtest::PtyPair unit;
        QVERIFY(unit.IsValid());
        QProcess p;
        QElapsedTimer clock;
        clock.start();
        StartSeqctl(p, {"--json", "--verbose", "--port", unit.Path(), "--timeout", "300", "--retries", "0", "power",
                        "thresholds"});
        QCOMPARE(unit.Receive(7), QByteArray::fromHex("A001A9954014B1"));
        // A full reply is 25 bytes: five at the front and ten thresholds of two bytes each. This
        // one stops after 9, with only FFFF and 0007 delivered.
        QVERIFY(unit.Send(QByteArray::fromHex("A0A9009540FFFF0007")));
        const SeqctlRun r = Collect(p, clock, 20000);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.lines, QStringList{R"({"ignored":"A0 A9 00 95 40 FF FF 00 07"})"});
        // The line break right after the byte count makes sure that no decoded values follow it in
        // the trace.
        QVERIFY2(r.err.contains(QStringLiteral("\tA0 A9 00 95 40 FF FF 00 07\talarm thresholds reply, cut off: 9 of 25 bytes\n")),
                 qPrintable(r.err));
    }

    // --help lists every form of every command; a protocol's --help its own.
    void help()
    {
        const SeqctlRun all = RunSeqctl({"--help"});
        const SeqctlRun korvel = RunSeqctl({"korvel", "--help"});
        QCOMPARE(all.exitCode, 0);
        QCOMPARE(korvel.exitCode, 0);
        // The expected text comes from the same operation tables the test is linked with, so a
        // command added there is checked without a change here.
        for (const auto* table : {&device::KorvelOperations(), &device::PowerOperations()}) {
            for (const device::Operation& c : table->operations) {
                for (const QString& form : c.usage) {
                    const QString line = device::NameOf(table->protocol) + QLatin1Char(' ') + form;
                    QVERIFY2(all.lines.join('\n').contains(line), qPrintable(line));
                    // Korvel's own help must hold the line exactly when it belongs to the korvel
                    // table, so a power command appearing there fails too.
                    QCOMPARE(korvel.lines.join('\n').contains(line), table == &device::KorvelOperations());
                }
            }
        }
    }

    // The machine-readable command list the completion and the manual page
    // are made from: every form of every command, with its summary.
    void listCommands()
    {
        const SeqctlRun r = RunSeqctl({"--list-commands"});
        QCOMPARE(r.exitCode, 0);
        QStringList want;
        for (const auto* table : {&device::KorvelOperations(), &device::PowerOperations()}) {
            for (const device::Operation& c : table->operations) {
                for (const QString& form : c.usage)
                    want << QStringList{device::NameOf(table->protocol), c.name, form, c.summary}.join(QLatin1Char('\t'));
            }
        }
        // The whole list is compared, so the order counts and an extra line fails as much as a
        // missing one. Each line has four fields parted by tabs: protocol, name, form and summary.
        QCOMPARE(r.lines, want);
        const SeqctlRun v = RunSeqctl({"--version"});
        QCOMPARE(v.exitCode, 0);
        QCOMPARE(v.lines, QStringList{QStringLiteral("seqctl " SEQCTL_VERSION)});
    }

    // The bash completion, run by bash: protocols, each protocol's commands
    // as seqctl lists them, options, serve's options.
    void completion_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("offered");
        // Several operations may share one name, which the completion should offer once, so
        // repeats are dropped. The names are sorted because the test sorts bash's answer before
        // comparing.
        auto commands = [](const device::OperationTable& table, const QString& prefix) {
            QStringList names;
            for (const device::Operation& c : table.operations) {
                if (c.name.startsWith(prefix) && !names.contains(c.name))
                    names << c.name;
            }
            names.sort();
            return names;
        };
        QTest::newRow("protocol") << QStringList{"k"} << QStringList{"korvel"};
        QTest::newRow("protocols and serve") << QStringList{""} << QStringList{"korvel", "power", "serve"};
        QTest::newRow("korvel's commands") << QStringList{"korvel", ""} << commands(device::KorvelOperations(), {});
        // COM3 is the value of --port and must not be taken for the protocol. The completion has
        // to step over it to find "power" and offer that protocol's commands starting with s.
        QTest::newRow("after options") << QStringList{"--port", "COM3", "--json", "power", "s"}
                                       << commands(device::PowerOperations(), QStringLiteral("s"));
        QTest::newRow("nothing after the command") << QStringList{"power", "currents", ""} << QStringList{};
        QTest::newRow("options") << QStringList{"korvel", "--ver"} << QStringList{"--verbose", "--verify", "--version"};
        QTest::newRow("serve's options") << QStringList{"serve", "--l"} << QStringList{"--lang", "--listen"};
        QTest::newRow("language") << QStringList{"serve", "--lang", ""} << QStringList{"en", "zh"};
    }
    void completion()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        // Word 0 is the program itself, as bash would have it. The quotes keep an empty word as a
        // word of its own, which stands for the cursor after a space.
        QStringList quoted{QLatin1Char('\'') + SeqctlProgram() + QLatin1Char('\'')};
        for (const QString& w : words)
            quoted << QLatin1Char('\'') + w + QLatin1Char('\'');
        // COMP_CWORD is the index of the word being completed. For "korvel" and an empty word,
        // COMP_WORDS has three entries and words.size() gives 2, the empty one.
        const QString script = QStringLiteral(
            "source '" SEQCTL_COMPLETION "'\n"
            "COMP_WORDS=(%1); COMP_CWORD=%2; _seqctl\n"
            "printf '%s\\n' \"${COMPREPLY[@]}\"\n").arg(quoted.join(QLatin1Char(' '))).arg(words.size());
        QProcess bash;
        bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
        QVERIFY(bash.waitForFinished(30000));
        QCOMPARE(bash.exitCode(), 0);
        // With nothing to offer, printf still prints one blank line. Skipping empty parts turns it
        // into the empty list that the "nothing after the command" row expects.
        QStringList got = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        got.sort();
        QCOMPARE(got, offered);
    }

private:
    // Lives as long as the test object, so the files written once serve every row, and the folder
    // is removed with it.
    QTemporaryDir dir_;
    std::unique_ptr<SimProcess> sim_;
};

QTEST_GUILESS_MAIN(SeqctlFaultsTest)
#include "tst_seqctl_faults.moc"
