// What the seqctl tests share: running seqctl as a process and reading
// what it printed, and values out of a simulator's state by path.
#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

struct SeqctlRun {
    int exitCode = -1;
    QStringList lines;     // standard output, a line each
    QString err;           // standard error
    qint64 ms = 0;         // from start to exit
    bool finished = false;
    bool allJson = true;   // every line of standard output one JSON object
};

// The seqctl under test: this build's, or the program SEQ_TEST_SEQCTL names
// (another architecture's seqctl run through its emulator, by a script).
inline QString SeqctlProgram()
{
    return qEnvironmentVariable("SEQ_TEST_SEQCTL", QStringLiteral(SEQCTL));
}

// Starts seqctl with the arguments (a test adds --json and --port itself).
inline void StartSeqctl(QProcess& p, const QStringList& args)
{
    p.start(SeqctlProgram(), args);
}

inline SeqctlRun Collect(QProcess& p, const QElapsedTimer& clock, int timeoutMs)
{
    SeqctlRun r;
    r.finished = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    r.ms = clock.elapsed();
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    r.lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    for (const QString& l : r.lines) {
        if (!QJsonDocument::fromJson(l.toUtf8()).isObject()) {
            r.allJson = false;
        }
    }
    return r;
}

// Runs seqctl to its end (at most timeoutMs) while the event loop runs, so
// simulators keep reporting meanwhile.
inline SeqctlRun RunSeqctl(const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    StartSeqctl(p, args);
    return Collect(p, clock, timeoutMs);
}

// The JSON value at a path of keys and indexes ("units.1.outlets"), compact.
inline QString At(const QJsonObject& root, const QString& path)
{
    QJsonValue v = root;
    for (const QString& key : path.split(QLatin1Char('.'))) {
        bool isIndex = false;
        const int i = key.toInt(&isIndex);
        v = isIndex ? v.toArray().at(i) : v.toObject().value(key);
    }
    if (v.isObject()) {
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The "request" names a simulator took, oldest first.
template <class Sim>
QStringList Heard(const Sim& sim)
{
    QStringList names;
    for (const QJsonObject& e : sim.Events(QStringLiteral("request"))) {
        names << e.value(QStringLiteral("request")).toString();
    }
    return names;
}

// "@name" arguments name files in the test's folder.
inline QStringList WithFiles(QStringList args, const QTemporaryDir& dir)
{
    for (QString& a : args) {
        if (a.startsWith(QLatin1Char('@'))) {
            a = dir.filePath(a.mid(1));
        }
    }
    return args;
}

// The columns of a table of commands: the command's words; the JSON lines
// printed; the requests the unit took; a path in the simulator's state and
// its value after (no path: nothing to check there).
inline void AddCommandColumns()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");
}

// Runs the current row's command with --json against the simulator and
// checks all the row names; nothing it heard may be noise.
template <class Sim>
void CheckCommandRow(const Sim& sim, const QString& protocol, const QTemporaryDir& dir)
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, heard);
    QFETCH(QString, path);
    QFETCH(QString, value);
    const SeqctlRun r = RunSeqctl(QStringList{"--json", "--port", sim.Link(), protocol} + WithFiles(args, dir));
    QVERIFY2(r.finished, qPrintable(r.err));
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.allJson);
    QCOMPARE(r.lines, printed);
    QTRY_COMPARE(Heard(sim), heard);
    if (!path.isEmpty()) {
        QTRY_COMPARE(At(sim.State(), path), value);
    }
    QVERIFY(sim.Events(QStringLiteral("noise")).isEmpty());
}
