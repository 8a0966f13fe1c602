// Every korvel command of seqctl against a simulated bus of units 1, 5 and
// 12: the JSON lines it prints and what the units heard and did.
#include <QTcpServer>
#include <QTemporaryDir>

#include "SeqctlKit.h"
#include "SimProcess.h"

// Drives the seqctl program end to end and compares its output, exit code and effect on the
// simulator with fixed expectations. Qt Test calls init() and cleanup() around each test function
// and each row of commands_data(), so no row sees state left by another. What lasts for the whole
// run is dir_, with the import file that initTestCase() writes first. The table covers the JSON
// results through CheckCommandRow(); the tests after it call RunSeqctl() themselves where they
// need plain text, standard error, another port or several commands in a row.
class SeqctlKorvelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // f goes out of scope at the end of this method, which closes and flushes the file, so the
        // import rows read it whole.
        QFile f(dir_.filePath(QStringLiteral("unit7.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Read from unit 7, to be copied to another; unknown keys are ignored.
        f.write(R"({"format": 1, "protocol": "korvel", "unit": 7, "firmware": "1.0.0.3",
                    "power_on": [2, 0, 2, 2, 2, 2, 2, 255], "power_off": [3, 3, 3, 3, 3, 3, 3, 1]})");
    }

    void init()
    {
        // The assignment destroys the previous test's SimProcess, which cleanup() has already
        // stopped. The order of --units fixes the state paths used below: units.0 is address 1,
        // units.1 is address 5 and units.2 is address 12.
        sim_ = std::make_unique<SimProcess>();
        QVERIFY(sim_->Start(QStringLiteral(KORVEL_SIM), {QStringLiteral("--units"), QStringLiteral("1,5,12"),
                                                         QStringLiteral("--reply-gap"), QStringLiteral("0"),
                                                         QStringLiteral("--time-scale"), QStringLiteral("0.01")}));
    }
    void cleanup() { QVERIFY(sim_->Stop()); }

    void commands_data()
    {
        AddCommandColumns();
        const QString status1 = R"({"firmware":"1.0.0.3","outlets":[0,0,0,0,0,0,0,0],"state":0,"unit":1})";
        const QString status5 = R"({"firmware":"1.0.0.3","outlets":[0,0,0,0,0,0,0,0],"state":0,"unit":5})";
        const QStringList ack5{R"({"acknowledged":true,"unit":5})"};

        QTest::newRow("address") << QStringList{"address"} << QStringList{R"({"address":1})"}
                                 << QStringList{"query address"} << "" << "";
        // The path goes by place in --units, not by address, so the unit is still units.0 after
        // its address has become 9.
        QTest::newRow("address set") << QStringList{"address", "set", "9"} << QStringList{R"({"stored":true})"}
                                     << QStringList{"set address"} << "units.0.address" << "9";
        QTest::newRow("device on") << QStringList{"device", "on"} << QStringList{R"({"acknowledged":true})"}
                                   << QStringList{"device on"} << "" << "";
        QTest::newRow("device off") << QStringList{"device", "off"} << QStringList{R"({"acknowledged":true})"}
                                    << QStringList{"device off"} << "" << "";
        QTest::newRow("outlet close") << QStringList{"outlet", "5", "close", "3"} << ack5
                                      << QStringList{"close outlet"} << "units.1.outlets" << "[0,0,1,0,0,0,0,0]";
        // A fresh unit already has its outlets at 0, so the state is the same before and after;
        // the heard request and the acknowledgement show that the command arrived.
        QTest::newRow("outlet open") << QStringList{"outlet", "12", "open", "8"}
                                     << QStringList{R"({"acknowledged":true,"unit":12})"}
                                     << QStringList{"open outlet"} << "units.2.outlets" << "[0,0,0,0,0,0,0,0]";
        // Linking 1 and 2 leaves outlet 1 at 0 and closes outlet 2, so swapped arguments would
        // show in the first two entries.
        QTest::newRow("link") << QStringList{"link", "5", "1", "2"} << ack5 << QStringList{"linked switch"}
                              << "units.1.outlets" << "[0,1,0,0,0,0,0,0]";
        QTest::newRow("status") << QStringList{"status", "5"} << QStringList{status5} << QStringList{"query status"}
                                << "" << "";
        QTest::newRow("timing on") << QStringList{"timing", "5", "on"}
                                   << QStringList{R"({"seconds":[1,2,3,4,5,6,7,8],"table":"on","unit":5})"}
                                   << QStringList{"query power-on timing"} << "" << "";
        QTest::newRow("timing off") << QStringList{"timing", "12", "off"}
                                    << QStringList{R"({"seconds":[8,7,6,5,4,3,2,1],"table":"off","unit":12})"}
                                    << QStringList{"query power-off timing"} << "" << "";
        // Covers both ends of a byte. 255 goes out as 0xFF, which is also the byte that ends a
        // korvel frame, so a time must not be taken for the end.
        QTest::newRow("timing on set") << QStringList{"timing", "5", "on", "set", "0,1,2,3,0,5,6,255"}
                                       << QStringList{R"({"stored":true,"table":"on","unit":5})"}
                                       << QStringList{"set power-on timing"} << "units.1.powerOn" << "[0,1,2,3,0,5,6,255]";
        QTest::newRow("timing off set") << QStringList{"timing", "12", "off", "set", "1,1,1,1,1,1,1,9"}
                                        << QStringList{R"({"stored":true,"table":"off","unit":12})"}
                                        << QStringList{"set power-off timing"} << "units.2.powerOff" << "[1,1,1,1,1,1,1,9]";
        // The range 1-6 asks six addresses, of which 1 and 5 have a unit; 12 lies outside. The
        // heard list has two entries because no unit hears the requests to 2, 3, 4 and 6, and
        // without retries each of those costs a single timeout.
        QTest::newRow("scan") << QStringList{"scan", "1-6", "--timeout", "100", "--retries", "0"}
                              << QStringList{status1, status5, R"({"found":[1,5],"scanned":6})"}
                              << QStringList{"query status", "query status"} << "" << "";
        QTest::newRow("export")
            << QStringList{"export", "5"}
            << QStringList{R"({"firmware":"1.0.0.3","format":1,"power_off":[8,7,6,5,4,3,2,1],"power_on":[1,2,3,4,5,6,7,8],"protocol":"korvel","unit":5})"}
            << QStringList{"query status", "query power-on timing", "query power-off timing"} << "" << "";
        // The target is the 12 on the command line; the unit 7 in the file plays no part. With
        // --verify both tables are written before either is read back, and the heard list pins
        // that order.
        QTest::newRow("import to another unit, verified")
            << QStringList{"import", "12", "@unit7.json", "--verify"}
            << QStringList{R"({"unit":12,"verified":true,"written":true})"}
            << QStringList{"set power-on timing", "set power-off timing", "query power-on timing", "query power-off timing"}
            << "units.2.powerOn" << "[2,0,2,2,2,2,2,255]";
        // Here verified is false because no check was asked for, not because one failed: the two
        // queries are absent from the heard list.
        QTest::newRow("import unverified")
            << QStringList{"import", "1", "@unit7.json"} << QStringList{R"({"unit":1,"verified":false,"written":true})"}
            << QStringList{"set power-on timing", "set power-off timing"} << "units.0.powerOff" << "[3,3,3,3,3,3,3,1]";
        QTest::newRow("no-wait") << QStringList{"--no-wait", "outlet", "5", "close", "4"}
                                 << QStringList{R"({"sent":true,"unit":5})"} << QStringList{"close outlet"}
                                 << "units.1.outlets" << "[0,0,0,1,0,0,0,0]";
    }
    void commands() { CheckCommandRow(*sim_, QStringLiteral("korvel"), dir_); }

    // Without --json: one readable line per result, the unit's own state
    // texts in brackets.
    void plainOutput()
    {
        const SeqctlRun r = RunSeqctl({"--port", sim_->Link(), "korvel", "status", "12"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines.size(), 1);
        QVERIFY2(r.lines.at(0).startsWith(QStringLiteral("unit 12: firmware 1.0.0.3, state 0 standby (待机), outlets 1 open (断开)")),
                 qPrintable(r.lines.at(0)));
    }

    // --verbose: the request and the reply on standard error, each with the
    // meaning the traffic view gives them; standard output is unchanged.
    void verboseTraffic()
    {
        const SeqctlRun r = RunSeqctl({"--verbose", "--json", "--port", sim_->Link(), "korvel", "status", "12"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines.size(), 1);
        QVERIFY(r.allJson);
        // The final newline would give an empty last part, which SkipEmptyParts drops, so the
        // count of 2 stands for one request and one reply.
        const QStringList err = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(err.size(), 2);
        // 0C is 12 in hexadecimal, the unit asked.
        QVERIFY2(err.at(0).contains(QStringLiteral(" sent\tFE 01 0C 00 00 FF\tquery status: unit 12")), qPrintable(err.at(0)));
        QVERIFY2(err.at(1).contains(QStringLiteral(" received\tFE 0C ")), qPrintable(err.at(1)));
        QVERIFY2(err.at(1).contains(QStringLiteral("status report: unit 12, firmware 1.0.0.3, state 待机")), qPrintable(err.at(1)));
    }

    // A network port (a serial device server) works like a serial one:
    // the same command, the same answer, only the port name differs.
    void networkPort()
    {
        // Listening on port 0 lets the system pick a free port. The probe must be closed before
        // the simulator starts, or the simulator could not listen on the same number.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        SimProcess net;
        QVERIFY(net.Start(QStringLiteral(KORVEL_SIM), {"--units", "3", "--reply-gap", "0", "--tcp", QString::number(port)},
                          QStringLiteral("net")));
        const SeqctlRun r = RunSeqctl({"--json", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "korvel", "status", "3"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.lines, QStringList{R"({"firmware":"1.0.0.3","outlets":[0,0,0,0,0,0,0,0],"state":0,"unit":3})"});
        QVERIFY(net.Stop());
        // Nobody listening any more: the port could not be opened.
        const SeqctlRun refused = RunSeqctl({"--json", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "korvel", "status", "3"});
        QCOMPARE(refused.exitCode, 3);
        QVERIFY2(refused.err.contains(QStringLiteral("connection refused")), qPrintable(refused.err));
    }

    // The worked example of docs/seqctl.md: what export prints (without --json) is the file
    // import reads, and copies one unit's timing to another.
    void copyConfiguration()
    {
        // Both tables get values that differ from the defaults and from each other, so an import
        // that did nothing or swapped the tables would be caught at the end.
        QCOMPARE(RunSeqctl({"--port", sim_->Link(), "korvel", "timing", "5", "on", "set", "9,0,7,6,5,4,3,2"}).exitCode, 0);
        QCOMPARE(RunSeqctl({"--port", sim_->Link(), "korvel", "timing", "5", "off", "set", "1,2,1,2,1,2,1,2"}).exitCode, 0);
        const SeqctlRun exported = RunSeqctl({"--port", sim_->Link(), "korvel", "export", "5"});
        QCOMPARE(exported.exitCode, 0);
        QCOMPARE(exported.lines.size(), 1);
        QFile file(dir_.filePath(QStringLiteral("unit5.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(exported.lines.at(0).toUtf8());
        // QFile buffers writes; without this close the seqctl process started next could find the
        // file empty.
        file.close();
        const SeqctlRun imported = RunSeqctl({"--port", sim_->Link(), "korvel", "import", "12", file.fileName(), "--verify"});
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
        QCOMPARE(imported.lines, QStringList{"unit 12: both timing tables written and verified"});
        // The simulator's state may follow a little after seqctl exits, so this polls until it
        // matches or the time limit of QTRY_COMPARE runs out.
        QTRY_COMPARE(At(sim_->State(), "units.2.powerOn"), QStringLiteral("[9,0,7,6,5,4,3,2]"));
        QCOMPARE(At(sim_->State(), "units.2.powerOff"), QStringLiteral("[1,2,1,2,1,2,1,2]"));
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<SimProcess> sim_;
};

QTEST_GUILESS_MAIN(SeqctlKorvelTest)
#include "tst_seqctl_korvel.moc"
