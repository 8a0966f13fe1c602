// Every power command of seqctl against a simulated sequencer: the JSON
// lines it prints and what the unit heard and did; watch on pushed reports.
#include <QTemporaryDir>

#include <csignal>

#include "SeqctlKit.h"
#include "SimProcess.h"

// Checks seqctl's power commands by their printed lines and their effect on one simulated unit,
// started anew by init() for each test function and table row. The command table covers single
// requests, longer exchanges such as import, and commands that report no acknowledgement. The two
// watch tests replace the simulator with one that sends reports unasked, since watch itself only
// listens. The first ends by itself after a set number of reports; the second has to be
// interrupted, so it handles the process directly instead of through RunSeqctl().
class SeqctlPowerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QFile f(dir_.filePath(QStringLiteral("rack.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 256 needs a second byte and 65535 fills both, so a threshold cut to one byte or with its
        // bytes swapped would not match: 256 would turn into 0 or 1.
        f.write(R"({"format": 1, "protocol": "power", "switch_on": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9],
                    "switch_off": [9, 9, 9, 9, 9, 9, 9, 9, 9, 255], "thresholds": [0, 1, 256, 1000, 2000, 3000, 4000, 5000, 6000, 65535]})");
    }

    void init()
    {
        sim_ = std::make_unique<SimProcess>();
        QVERIFY(sim_->Start(QStringLiteral(POWER_SIM), {QStringLiteral("--reply-gap"), QStringLiteral("0"),
                                                        QStringLiteral("--noise"), QStringLiteral("0"),
                                                        QStringLiteral("--time-scale"), QStringLiteral("0.01")}));
    }
    void cleanup() { QVERIFY(sim_->Stop()); }

    void commands_data()
    {
        AddCommandColumns();
        const QString thresholds = "[2000,2000,2000,2000,2000,2000,2000,2000,1000,8000]";
        // The system and screen commands print this even without --no-wait, so no acknowledgement
        // is claimed for them; the outlet rows print acknowledged instead.
        const QStringList sent{R"({"sent":true})"};

        QTest::newRow("system on") << QStringList{"system", "on"} << sent << QStringList{"system on"} << "" << "";
        QTest::newRow("system off") << QStringList{"system", "off"} << sent << QStringList{"system off"} << "" << "";
        QTest::newRow("screen up") << QStringList{"screen", "up"} << sent << QStringList{"screen up"} << "" << "";
        QTest::newRow("screen down") << QStringList{"screen", "down"} << sent << QStringList{"screen down"} << "" << "";
        QTest::newRow("outlet on") << QStringList{"outlet", "3", "on"} << QStringList{R"({"acknowledged":true})"}
                                   << QStringList{"outlet 3 on"} << "outlets" << "[0,0,1,0,0,0,0,0]";
        QTest::newRow("outlet off") << QStringList{"outlet", "8", "off"} << QStringList{R"({"acknowledged":true})"}
                                    << QStringList{"outlet 8 off"} << "outlets" << "[0,0,0,0,0,0,0,0]";
        // The tables hold ten values although the state lists eight outlets; the last two start at
        // 0.
        QTest::newRow("delays on") << QStringList{"delays", "on"}
                                   << QStringList{R"({"seconds":[1,2,3,4,5,6,7,8,0,0],"table":"on"})"}
                                   << QStringList{"read switch-on delays"} << "" << "";
        QTest::newRow("delays off") << QStringList{"delays", "off"}
                                    << QStringList{R"({"seconds":[8,7,6,5,4,3,2,1,0,0],"table":"off"})"}
                                    << QStringList{"read switch-off delays"} << "" << "";
        QTest::newRow("delays off set") << QStringList{"delays", "off", "set", "1,2,3,4,5,6,7,8,9,255"}
                                        << QStringList{R"({"stored":true,"table":"off"})"}
                                        << QStringList{"write switch-off delays"} << "switchOff" << "[1,2,3,4,5,6,7,8,9,255]";
        QTest::newRow("thresholds") << QStringList{"thresholds"} << QStringList{R"({"thresholds":)" + thresholds + "}"}
                                    << QStringList{"read alarm thresholds"} << "" << "";
        // The values sit on either side of the byte limit, 255 and 256, and of the signed 16-bit
        // limit: 40000 read as signed would come back as -25536.
        QTest::newRow("thresholds set") << QStringList{"thresholds", "set", "0,1,255,256,1000,9999,30000,40000,65534,65535"}
                                        << QStringList{R"({"stored":true})"} << QStringList{"write alarm thresholds"}
                                        << "thresholds" << "[0,1,255,256,1000,9999,30000,40000,65534,65535]";
        QTest::newRow("currents") << QStringList{"currents"} << QStringList{R"({"currents":[0,0,0,0,0,0,0,0,0,0]})"}
                                  << QStringList{"read currents"} << "" << "";
        QTest::newRow("alarms") << QStringList{"alarms"} << QStringList{R"({"alarms":[0,0,0,0,0,0,0,0,0,0]})"}
                                << QStringList{"read alarm states"} << "" << "";
        QTest::newRow("export")
            << QStringList{"export"}
            << QStringList{R"({"format":1,"protocol":"power","switch_off":[8,7,6,5,4,3,2,1,0,0],"switch_on":[1,2,3,4,5,6,7,8,0,0],"thresholds":)" + thresholds + "}"}
            << QStringList{"read switch-on delays", "read switch-off delays", "read alarm thresholds"} << "" << "";
        QTest::newRow("import, verified")
            << QStringList{"import", "@rack.json", "--verify"} << QStringList{R"({"verified":true,"written":true})"}
            << QStringList{"write switch-on delays", "write switch-off delays", "write alarm thresholds",
                           "read switch-on delays", "read switch-off delays", "read alarm thresholds"}
            << "thresholds" << "[0,1,256,1000,2000,3000,4000,5000,6000,65535]";
        QTest::newRow("import unverified")
            << QStringList{"import", "@rack.json"} << QStringList{R"({"verified":false,"written":true})"}
            << QStringList{"write switch-on delays", "write switch-off delays", "write alarm thresholds"}
            << "switchOff" << "[9,9,9,9,9,9,9,9,9,255]";
        // The option is placed after the command here; the line printed says sent, yet outlet 2
        // still switches.
        QTest::newRow("no-wait") << QStringList{"outlet", "2", "on", "--no-wait"} << sent << QStringList{"outlet 2 on"}
                                 << "outlets" << "[0,1,0,0,0,0,0,0]";
    }
    void commands() { CheckCommandRow(*sim_, QStringLiteral("power"), dir_); }

    // The unit pushes currents and alarm states; watch prints each as it
    // comes, until --count reports.
    void watchCount()
    {
        // The simulator from init() is started without --push, so it is stopped and replaced by
        // one that has it; cleanup() then stops the new one.
        QVERIFY(sim_->Stop());
        sim_ = std::make_unique<SimProcess>();
        QVERIFY(sim_->Start(QStringLiteral(POWER_SIM), {"--reply-gap", "0", "--noise", "0", "--push", "--push-interval", "50",
                                                        "--loads", "2500"}));
        // Outlet 1 must be on before the watch starts: with all outlets off the currents would be
        // 0 and no alarm raised.
        QVERIFY(RunSeqctl({"--port", sim_->Link(), "power", "outlet", "1", "on"}).exitCode == 0);
        const SeqctlRun r = RunSeqctl({"--json", "--port", sim_->Link(), "power", "watch", "--count", "4"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.allJson);
        // Reports come in pairs, currents then alarm states; the first one
        // seen may be either. Outlet 1 draws 2500 mA, above its 2000 mA threshold.
        QCOMPARE(r.lines.size(), 4);
        const int first = r.lines.at(0).startsWith(QLatin1String(R"({"currents")")) ? 0 : 1;
        for (int i = 0; i < 4; ++i) {
            const bool currents = (i + first) % 2 == 0;
            if (currents) {
                // The tenth value equals the one load that is on; it stays below its threshold of
                // 8000, so the alarms below have a 1 in the first place alone.
                QCOMPARE(r.lines.at(i), QStringLiteral(R"({"currents":[2500,0,0,0,0,0,0,0,0,2500]})"));
            } else {
                QCOMPARE(r.lines.at(i), QStringLiteral(R"({"alarms":[1,0,0,0,0,0,0,0,0,0]})"));
            }
        }
        // The one request heard is the outlet command sent before the watch.
        QVERIFY(Heard(*sim_).size() == 1);  // watch itself sends nothing
    }

    // Ctrl-C ends a watch without --count: exit 0, each report whole.
    void watchInterrupted()
    {
        QVERIFY(sim_->Stop());
        sim_ = std::make_unique<SimProcess>();
        QVERIFY(sim_->Start(QStringLiteral(POWER_SIM), {"--reply-gap", "0", "--push", "--push-interval", "50"}));
        QProcess p;
        QElapsedTimer clock;
        clock.start();
        StartSeqctl(p, {"--json", "--port", sim_->Link(), "power", "watch"});
        QByteArray out;
        // Two newlines prove that the watch is running and printing, so the signal does not hit a
        // process still starting up. qWaitFor() keeps the event loop going, which lets QProcess
        // receive output.
        QVERIFY(QTest::qWaitFor([&] {
            out += p.readAllStandardOutput();
            return out.count('\n') >= 2;
        }, 20000));
        ::kill(pid_t(p.processId()), SIGINT);
        const SeqctlRun r = Collect(p, clock, 20000);
        QVERIFY(r.finished);
        // SIGINT left to its default action would end the process by signal, so exit code 0 shows
        // that seqctl handles it and returns normally.
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.allJson);
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<SimProcess> sim_;
};

QTEST_GUILESS_MAIN(SeqctlPowerTest)
#include "tst_seqctl_power.moc"
