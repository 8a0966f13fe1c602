// A notify target for the tests: a real HTTP receiver on 127.0.0.1.
#pragma once

#include <QtTest>

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Speaks just enough HTTP/1.1: reads each request whole, then answers as
// planned: "200", "404", "500", "503", "close" (hang up unanswered) or "hold"
// (answer nothing until Release). Once the plan is used up: "200".
class Receiver : public QObject {
public:
    struct Got {
        qint64 ms;  // since the receiver started
        QJsonObject body;
    };

    explicit Receiver(QStringList plan = {}) : plan_(std::move(plan))
    {
        clock_.start();
        QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/hook").arg(server_.serverPort())); }
    const QList<Got>& Requests() const { return got_; }
    // Answers what is held with 200; from now on the plan is 200.
    void Release()
    {
        plan_.clear();
        for (const QPointer<QTcpSocket>& s : std::exchange(held_, {})) {
            if (s) {
                answer(s, 200);
            }
        }
    }

private:
    void read(QTcpSocket* s)
    {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        qsizetype length = 0;
        for (const QByteArray& line : buffer.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        if (buffer.size() < end + 4 + length) {
            return;
        }
        got_.append(Got{clock_.elapsed(), QJsonDocument::fromJson(buffer.mid(end + 4, length)).object()});
        buffers_.remove(s);
        const QString step = plan_.isEmpty() ? QStringLiteral("200") : plan_.takeFirst();
        if (step == QLatin1String("close")) {
            s->abort();
        } else if (step == QLatin1String("hold")) {
            held_ << s;
        } else {
            answer(s, step.toInt());
        }
    }
    static void answer(QTcpSocket* s, int status)
    {
        s->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " Planned\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        s->disconnectFromHost();
    }

    QTcpServer server_;
    QStringList plan_;
    QElapsedTimer clock_;
    QList<Got> got_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<QPointer<QTcpSocket>> held_;
};
