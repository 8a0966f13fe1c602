// Both simulators under a long burst of line noise from a network client:
// the unit skips it and still answers the request behind it, reports every
// skipped byte, and its memory stays bounded by what it holds at a time,
// not by how much noise came.
#include <QtTest>

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include "SimProcess.h"

namespace {

// A figure of /proc/PID/status ("VmRSS", "VmHWM") in kB, -1 when absent.
qint64 StatusKb(qint64 pid, const QByteArray& key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key + ':')) {
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEQ_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SEQ_ADDRESS_SANITIZER 1
#endif

// What a simulator may grow by while it takes a 10 MB burst in: what it
// keeps must not follow the burst, let alone its hex text. Under
// AddressSanitizer freed blocks wait in a quarantine (256 MB by default)
// before they are used again, so there the peak also counts the copies the
// burst passed through (some 50 MB; the simulator that kept it all took
// 290 MB, and 95 to 120 MB without the sanitizer).
#ifdef SEQ_ADDRESS_SANITIZER
constexpr qint64 kGrowthKb = 96 * 1024;
#else
constexpr qint64 kGrowthKb = 32 * 1024;
#endif

}  // namespace

class TestSimNoise : public QObject {
    Q_OBJECT

private slots:
    void noiseBurstOverTheNetwork_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("korvel-sim") << QStringLiteral(KORVEL_SIM) << QByteArray::fromHex("FE01000000FF");
        QTest::newRow("power-sim") << QStringLiteral(POWER_SIM) << QByteArray::fromHex("A001A998B1");
    }

    void noiseBurstOverTheNetwork()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, request);
        constexpr qint64 kNoise = 10 * 1024 * 1024;

        const quint16 port = FreePort();
        QVERIFY(port != 0);
        SimProcess sim;
        QVERIFY(sim.Start(program, {"--tcp", QString::number(port)}));
        const qint64 pid = sim.ProcessId();
        const qint64 startKb = StatusKb(pid, "VmRSS");
        QVERIFY(startKb > 0);

        // 00..9F: no start byte of either protocol, so every byte is noise.
        QByteArray noise(kNoise, Qt::Uninitialized);
        QRandomGenerator random(3);
        for (char& c : noise) {
            c = char(random.bounded(0xA0));
        }
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        client.write(noise);
        client.write(request);

        // The request behind the burst is answered once the unit has
        // skipped all of it.
        QTRY_COMPARE_WITH_TIMEOUT(sim.Events("request").size(), 1, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0, 5000);

        const qint64 peakKb = StatusKb(pid, "VmHWM");
        QVERIFY2(peakKb - startKb < kGrowthKb,
                 qPrintable(QStringLiteral("%1 kB at start, %2 kB at the peak").arg(startKb).arg(peakKb)));

        qint64 reported = 0;
        for (const QJsonObject& e : sim.Events("noise")) {
            reported += e.value("count").toInteger();
        }
        QCOMPARE(reported, kNoise);
        const QString first = sim.Events("noise").value(0).value("bytes").toString();
        QVERIFY(!first.isEmpty());
        QCOMPARE(first, QString::fromLatin1(noise.left((first.size() + 1) / 3).toHex(' ').toUpper()));
        QVERIFY(sim.Stop());
    }
};

QTEST_GUILESS_MAIN(TestSimNoise)
#include "tst_sim_noise.moc"
