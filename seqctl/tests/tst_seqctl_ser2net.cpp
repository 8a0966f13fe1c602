// seqctl through a real network serial server, Debian's ser2net, both ways
// it offers a line: raw TCP (tcp://) and Telnet with the Com Port option
// (rfc2217://, where every 0xFF of a frame travels doubled). Behind it, a
// simulator's pseudo-terminal. The same commands must print the same and
// the unit must hear the same, byte for byte, through either.
#include <QTemporaryDir>

#include "Ser2net.h"
#include "SeqctlKit.h"
#include "SimProcess.h"

namespace {

// The table's columns: which accepter, the commands run one after another,
// every JSON line they printed, and a path in the simulator's state with
// its value afterwards (empty: nothing to check).
void AddColumns()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QList<QStringList>>("commands");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");
}

void AddBothWays(const char* name, const QList<QStringList>& commands, const QStringList& printed,
                 const QString& path = {}, const QString& value = {})
{
    QTest::addRow("%s, raw tcp", name) << false << commands << printed << path << value;
    QTest::addRow("%s, rfc2217", name) << true << commands << printed << path << value;
}

}  // namespace

class SeqctlSer2netTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (seqtest::Ser2net::Program().isEmpty()) {
            QFAIL("ser2net is not installed (scripts/install-deps.sh test installs it)");
        }
    }

    void korvel_data()
    {
        AddColumns();
        AddBothWays("status", {{"status", "5"}},
                    {R"({"firmware":"1.0.0.3","outlets":[0,0,0,0,0,0,0,0],"state":0,"unit":5})"});
        // 255 is a power-on time and 0xFF korvel's end byte: both cross the Telnet escaping.
        AddBothWays("timing with 255 written and read back",
                    {{"timing", "5", "on", "set", "0,1,2,3,0,5,6,255"}, {"timing", "5", "on"}},
                    {R"({"stored":true,"table":"on","unit":5})",
                     R"({"seconds":[0,1,2,3,0,5,6,255],"table":"on","unit":5})"},
                    "units.1.powerOn", "[0,1,2,3,0,5,6,255]");
        AddBothWays("scan", {{"scan", "1-6", "--timeout", "300", "--retries", "0"}},
                    {R"({"firmware":"1.0.0.3","outlets":[0,0,0,0,0,0,0,0],"state":0,"unit":1})",
                     R"({"firmware":"1.0.0.3","outlets":[0,0,0,0,0,0,0,0],"state":0,"unit":5})",
                     R"({"found":[1,5],"scanned":6})"});
    }

    void korvel()
    {
        SimProcess sim;
        QVERIFY(sim.Start(QStringLiteral(KORVEL_SIM), {"--units", "1,5,12", "--reply-gap", "0", "--time-scale", "0.01"}));
        run(sim, QStringLiteral("korvel"));
        QVERIFY(sim.Stop());
    }

    void power_data()
    {
        AddColumns();
        AddBothWays("thresholds with 255 and 65535 written and read back",
                    {{"thresholds", "set", "0,1,255,256,1000,9999,30000,40000,65279,65535"}, {"thresholds"}},
                    {R"({"stored":true})", R"({"thresholds":[0,1,255,256,1000,9999,30000,40000,65279,65535]})"},
                    "thresholds", "[0,1,255,256,1000,9999,30000,40000,65279,65535]");
    }

    void power()
    {
        SimProcess sim;
        QVERIFY(sim.Start(QStringLiteral(POWER_SIM), {"--reply-gap", "0", "--noise", "0", "--time-scale", "0.01"}));
        run(sim, QStringLiteral("power"));
        QVERIFY(sim.Stop());
    }

private:
    void run(const SimProcess& sim, const QString& protocol)
    {
        QFETCH(bool, rfc2217);
        QFETCH(QList<QStringList>, commands);
        QFETCH(QStringList, printed);
        QFETCH(QString, path);
        QFETCH(QString, value);
        seqtest::Ser2net server;
        QVERIFY2(server.Start(sim.Link()), qPrintable(server.Log()));
        const QString port = rfc2217 ? server.Rfc2217Name() : server.RawName();
        QStringList lines;
        for (const QStringList& command : commands) {
            const SeqctlRun r = RunSeqctl(QStringList{"--json", "--port", port, protocol} + command);
            QVERIFY2(r.finished, qPrintable(r.err));
            QVERIFY2(r.exitCode == 0, qPrintable(r.err + server.Log()));
            QVERIFY(r.allJson);
            lines += r.lines;
        }
        QCOMPARE(lines, printed);
        if (!path.isEmpty()) {
            QTRY_COMPARE(At(sim.State(), path), value);
        }
        // Nothing but whole requests reached the unit: no Telnet, no doubled bytes.
        QVERIFY(sim.Events(QStringLiteral("noise")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SeqctlSer2netTest)
#include "tst_seqctl_ser2net.moc"
