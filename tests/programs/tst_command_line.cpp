// korvel and power started from a shell: --help and --version (without a
// display), a wrong command line (usage, exit code 2, no window), a platform
// without fonts, and --port, which opens the named port instead of COM1.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <termios.h>

#include "PtyPair.h"

using seqtest::PtyPair;

namespace {

struct Run {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// Runs a program to its end. Without a display, the platform plugin named
// does not exist: a program that reached for the window system would abort.
// With one, a window's first paint would print "first-paint-ns" and end it.
Run RunProgram(const QString& program, const QStringList& arguments, bool display = false,
               const QString& com1 = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), display ? QStringLiteral("offscreen") : QStringLiteral("no-such-platform"));
    env.insert(QStringLiteral("SEQ_BENCH_EXIT_ON_PAINT"), QStringLiteral("1"));
    if (!com1.isEmpty())
        env.insert(QStringLiteral("SEQ_COM1"), com1);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

speed_t LineSpeed(const PtyPair& line)
{
    termios t{};
    ::tcgetattr(line.DeviceFd(), &t);
    return ::cfgetospeed(&t);
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void programs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("korvel") << QStringLiteral(KORVEL_PROGRAM);
        QTest::newRow("power") << QStringLiteral(POWER_PROGRAM);
    }

    void help_data() { programs_data(); }
    void help()
    {
        QFETCH(QString, program);
        const Run r = RunProgram(program, {QStringLiteral("--help")});
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Usage:")), qPrintable(r.out));
        for (const char* option : {"--port <NAME>", "--lang <LANG>", "--help", "--version"})
            QVERIFY2(r.out.contains(QLatin1String(option)), option);
    }

    void version_data() { programs_data(); }
    void version()
    {
        QFETCH(QString, program);
        const QString name = QFileInfo(program).baseName();
        const Run r = RunProgram(program, {QStringLiteral("--version")});
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), name + QStringLiteral(" " PROJECT_VERSION_TEXT));
        // Qt's own options stay usable beside the program's.
        const Run withQtOption = RunProgram(
            program, {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")});
        QCOMPARE(withQtOption.exitCode, 0);
        QCOMPARE(withQtOption.out.trimmed(), name + QStringLiteral(" " PROJECT_VERSION_TEXT));
    }

    // What is wrong, then the usage; exit code 2, no window painted and no
    // port opened.
    void wrongCommandLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        for (const char* program : {KORVEL_PROGRAM, POWER_PROGRAM}) {
            const QString name = QFileInfo(QString::fromLocal8Bit(program)).baseName();
            auto row = [&](const char* what, const QStringList& args, const char* error) {
                QTest::addRow("%s %s", qPrintable(name), what) << QString::fromLocal8Bit(program) << args
                                                             << QString::fromLatin1(error);
            };
            row("unknown option", {"--baud", "19200"}, "Unknown option 'baud'.");
            row("port without a name", {"--port"}, "Missing value after '--port'.");
            row("empty port name", {"--port", ""}, "The port name is empty.");
            row("unknown language", {"--lang", "fr"}, "Unknown language 'fr' (en or zh).");
            row("stray argument", {"COM3"}, "Unexpected argument 'COM3'.");
        }
    }
    void wrongCommandLine()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        PtyPair com1;
        QVERIFY(com1.IsValid() && LineSpeed(com1) != B9600);
        const Run r = RunProgram(program, arguments, true, com1.Path());
        QVERIFY2(!r.crashed, qPrintable(r.err));
        QCOMPARE(r.exitCode, 2);
        QVERIFY(LineSpeed(com1) != B9600);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Usage:")) && r.err.contains(QStringLiteral("--port")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // A platform that knows no font at all ("minimal") still shows the
    // window: the program paints it once and ends.
    void startsWithoutFonts_data() { programs_data(); }
    void startsWithoutFonts()
    {
        QFETCH(QString, program);
        PtyPair com1;
        QVERIFY(com1.IsValid());
        const Run r = RunProgram(program, {QStringLiteral("-platform"), QStringLiteral("minimal")}, false, com1.Path());
        QVERIFY2(!r.crashed, qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("first-paint-ns ")), qPrintable(r.out));
    }

    // --port NAME opens NAME with the line settings (the device shows
    // 9600 baud once the program has set it up) and leaves COM1 alone.
    void portOption_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");  // "path": the device's path; "COM3": a numbered port
        QTest::addColumn<QStringList>("more");
        for (const char* program : {KORVEL_PROGRAM, POWER_PROGRAM}) {
            const QString name = QFileInfo(QString::fromLocal8Bit(program)).baseName();
            QTest::addRow("%s device path", qPrintable(name)) << QString::fromLocal8Bit(program) << "path"
                                                              << QStringList();
            QTest::addRow("%s COM3", qPrintable(name)) << QString::fromLocal8Bit(program) << "COM3" << QStringList();
            QTest::addRow("%s COM3 in English", qPrintable(name))
                << QString::fromLocal8Bit(program) << "COM3" << QStringList{"--lang", "en"};
        }
    }
    void portOption()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        QFETCH(QStringList, more);
        PtyPair com1;
        PtyPair chosen;
        QVERIFY(com1.IsValid() && chosen.IsValid());
        QVERIFY(LineSpeed(chosen) != B9600 && LineSpeed(com1) != B9600);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SEQ_COM1"), com1.Path());
        env.insert(QStringLiteral("SEQ_COM3"), chosen.Path());
        p.setProcessEnvironment(env);
        p.start(program, QStringList{QStringLiteral("--port"), name == QLatin1String("path") ? chosen.Path() : name} + more);
        QVERIFY(p.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(LineSpeed(chosen), speed_t(B9600), 30000);
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY(LineSpeed(com1) != B9600);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
