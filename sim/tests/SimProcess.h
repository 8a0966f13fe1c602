// A simulated unit in a process of its own, for tests: started with QProcess,
// driven through its standard input, watched through the JSON lines it
// prints. Lines are taken in while the event loop runs (QTRY_ macros,
// QSignalSpy::wait), so a test reads State() and Events() as they come.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

class SimProcess {
public:
    SimProcess()
    {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { takeLines(); });
        // The simulator's standard error joins the test's own output: its
        // line for people, and any sanitizer report, land in the test log.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with its line at <temp dir>/<linkName>; true once
    // it reported "ready" (the link exists by then) and its first state.
    bool Start(const QString& program, const QStringList& args, const QString& linkName = QStringLiteral("unit"))
    {
        link_ = dir_.filePath(linkName);
        process_.start(program, QStringList{QStringLiteral("--link"), link_} + args);
        if (!process_.waitForStarted(10000)) {
            return false;
        }
        // Ready once it told where its line is and what it keeps.
        const auto ready = [this] { return !ready_.isEmpty() && !state_.isEmpty(); };
        return QTest::qWaitFor([&] { return ready() || process_.state() == QProcess::NotRunning; }, 10000) && ready();
    }

    // Ends the simulator ("quit", then a signal if it does not go). True
    // when it ended by itself with status 0 (a crash or a sanitizer report
    // gives false).
    bool Stop()
    {
        if (process_.state() == QProcess::NotRunning) {
            return stopped_;
        }
        Command(QStringLiteral("quit"));
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
            return stopped_ = false;
        }
        return stopped_ = process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    void Command(const QString& line) { process_.write(line.toUtf8() + '\n'); }

    QString Link() const { return link_; }
    QJsonObject State() const { return state_; }
    QList<QJsonObject> Events() const { return events_; }
    void ClearEvents() { events_.clear(); }
    bool IsRunning() const { return process_.state() != QProcess::NotRunning; }
    qint64 ProcessId() const { return process_.processId(); }

    // Events of one kind ("request", "write", "outlet", ...), oldest first.
    QList<QJsonObject> Events(const QString& kind) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& e : events_) {
            if (e.value(QStringLiteral("event")).toString() == kind) {
                found.append(e);
            }
        }
        return found;
    }
    // The bytes of every write the unit made since ClearEvents(), as hex text.
    QStringList Writes() const
    {
        QStringList w;
        for (const QJsonObject& e : Events(QStringLiteral("write"))) {
            w << e.value(QStringLiteral("bytes")).toString();
        }
        return w;
    }

private:
    void takeLines()
    {
        buffer_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(buffer_.left(end)).object();
            buffer_.remove(0, end + 1);
            const QString kind = o.value(QStringLiteral("event")).toString();
            if (kind == QLatin1String("state")) {
                state_ = o;
            } else if (kind == QLatin1String("ready")) {
                ready_ = o;
            } else {
                events_.append(o);
            }
        }
    }

    QTemporaryDir dir_;
    QProcess process_;
    QString link_;
    QByteArray buffer_;
    QJsonObject ready_;
    QJsonObject state_;
    QList<QJsonObject> events_;
    bool stopped_ = false;
};

// Values of a JSON array of numbers.
inline QList<int> Ints(const QJsonValue& v)
{
    QList<int> out;
    for (const QJsonValue& x : v.toArray()) {
        out << x.toInt();
    }
    return out;
}
