// The venue's events posted to the notify targets of its file: one JSON
// POST per event to each target that asks for it,
//   {"venue": "Hall A", "event": "alarm", "at": "2026-12-17T08:00:00.000Z", "data": {...}}
// ("at": when the event was sent here; "data": the caller's object).
//
// Each target has its own queue and one request in flight, so its events
// arrive in order and a slow or dead target holds up nobody else; Send only
// queues. A request that fails (no connection, a timeout, 408, 429, 5xx) is
// tried again after 1, 2, 4 ... s, and given up after the last try; any other
// answer but 2xx is given up at once (trying again would get the same). A full
// queue drops its oldest event.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <memory>

#include "NotifyTarget.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace serve {

struct NotifyTiming {
    int timeoutMs = 10000;     // of one request, from sending to the whole answer
    int firstRetryMs = 1000;   // doubled after each failed try
    int tries = 6;
    int queueCap = 256;        // events waiting per target (the one in flight apart)
};

class Notifier : public QObject {
    Q_OBJECT
public:
    Notifier(QString venue, QList<NotifyTarget> targets, NotifyTiming timing = {}, QObject* parent = nullptr);
    ~Notifier() override;  // requests in flight are abandoned

    // Queues the event for every target that asks for it; returns at once.
    void Send(const QString& event, const QJsonObject& data);

signals:
    void Delivered(const QUrl& url, const QString& event, int tries);
    // status: the HTTP status of the last answer, 0 when none came; reason in the system's words.
    void GaveUp(const QUrl& url, const QString& event, int status, const QString& reason);
    // The oldest waiting event dropped for a newer one; dropped: how many so far for this target.
    void Dropped(const QUrl& url, const QString& event, qint64 dropped);

private:
    struct Pending {
        QString event;
        QByteArray body;
    };
    struct Target {
        NotifyTarget where;
        std::deque<Pending> queue;  // front: in flight or waiting to be tried again
        bool busy = false;          // the front is in flight or its retry is timed
        int tries = 0;              // of the front
        qint64 dropped = 0;
        QNetworkReply* reply = nullptr;
        QTimer* retry = nullptr;
        QTimer* timeout = nullptr;
    };

    void post(Target& t);
    void answered(Target& t);
    void settle(Target& t);  // the front is done (delivered or given up): the next

    QString venue_;
    NotifyTiming timing_;
    QNetworkAccessManager* network_;
    std::vector<std::unique_ptr<Target>> targets_;
};

}  // namespace serve
