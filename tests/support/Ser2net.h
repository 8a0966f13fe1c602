// A real network serial server for tests: Debian's ser2net (4.x), started
// with an inline configuration on 127.0.0.1 only, its serial side on a
// device path (a simulator's pseudo-terminal) at 9600 8N1, with two
// accepters: raw TCP and Telnet with the Com Port option (RFC 2217).
// One client at a time: ser2net gives the device to one connection.
#pragma once

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace seqtest {

class Ser2net {
public:
    Ser2net() { process_.setProcessChannelMode(QProcess::MergedChannels); }
    ~Ser2net() { Stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    static QString Program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                               QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin")});
    }

    // True once both accepters take connections.
    bool Start(const QString& device)
    {
        rawPort_ = FreePort();
        rfcPort_ = FreePort();
        const QString connector = QStringLiteral("  connector: serialdev,%1,9600n81,local").arg(device);
        const QStringList args{
            QStringLiteral("-n"), QStringLiteral("-d"),
            QStringLiteral("-P"), dir_.filePath(QStringLiteral("ser2net.pid")),
            QStringLiteral("-Y"), QStringLiteral("connection: &raw"),
            QStringLiteral("-Y"), QStringLiteral("  accepter: tcp,127.0.0.1,%1").arg(rawPort_),
            QStringLiteral("-Y"), connector,
            QStringLiteral("-Y"), QStringLiteral("connection: &rfc2217"),
            QStringLiteral("-Y"), QStringLiteral("  accepter: telnet(rfc2217),tcp,127.0.0.1,%1").arg(rfcPort_),
            QStringLiteral("-Y"), connector,
        };
        process_.start(Program(), args);
        if (!process_.waitForStarted(5000)) {
            return false;
        }
        // Listening once its ports can no longer be bound. A connection
        // would tell it too, but would open the device, which ser2net then
        // holds a moment after the connection ends.
        return QTest::qWaitFor(
            [this] {
                return process_.state() == QProcess::NotRunning || (Taken(rawPort_) && Taken(rfcPort_));
            },
            10000) && process_.state() == QProcess::Running;
    }

    void Stop()
    {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString RawName() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort_); }
    QString Rfc2217Name() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfcPort_); }
    // What ser2net logged, for a failure message.
    QString Log() { return QString::fromLocal8Bit(process_.readAll()); }

private:
    static bool Taken(quint16 port)
    {
        QTcpServer s;
        return !s.listen(QHostAddress::LocalHost, port);
    }

    static quint16 FreePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    QTemporaryDir dir_;
    QProcess process_;
    quint16 rawPort_ = 0;
    quint16 rfcPort_ = 0;
};

}  // namespace seqtest
