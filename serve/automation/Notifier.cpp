/*
 * Posts venue events to the notify targets, each through its own queue with one request at a time.
 * Send appends to the queues and starts a target that is idle; from there post, answered and
 * settle hand over to each other until the queue is empty. The front of a queue stays in place
 * through all its tries and leaves only in settle. The work runs on signals and timers of the Qt
 * event loop, so nothing here waits for an answer.
 */
#include "Notifier.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "ServeKeys.h"

namespace serve {

namespace key = serve::key;

namespace {

// Worth trying again: the target may answer otherwise in a moment.
bool Passing(int status)
{
    // Status 0 stands for no HTTP answer at all, such as a refused connection.
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

}  // namespace

Notifier::Notifier(QString venue, QList<NotifyTarget> targets, NotifyTiming timing, QObject* parent)
    : QObject(parent), venue_(std::move(venue)), timing_(timing), network_(new QNetworkAccessManager(this))
{
    for (NotifyTarget& where : targets) {
        auto t = std::make_unique<Target>();
        t->where = std::move(where);
        // The timers and replies keep this bare pointer, or a reference, for as long as the
        // Notifier lives. It stays good while targets_ grows because the vector holds unique_ptrs
        // and moves only those.
        Target* target = t.get();
        t->retry = new QTimer(this);
        t->retry->setSingleShot(true);
        connect(t->retry, &QTimer::timeout, this, [this, target] { post(*target); });
        t->timeout = new QTimer(this);
        t->timeout->setSingleShot(true);
        connect(t->timeout, &QTimer::timeout, this, [target] {
            if (target->reply != nullptr) {
                // Marked before abort, because abort emits finished and answered reads the mark to
                // word the reason.
                target->reply->setProperty("timedOut", true);
                target->reply->abort();
            }
        });
        targets_.push_back(std::move(t));
    }
}

Notifier::~Notifier()
{
    for (const auto& t : targets_) {
        if (t->reply != nullptr) {
            // Disconnected first, or the finished signal from abort would run answered on an
            // object being destroyed.
            t->reply->disconnect(this);
            t->reply->abort();
        }
    }
}

void Notifier::Send(const QString& event, const QJsonObject& data)
{
    QByteArray body;
    for (const auto& t : targets_) {
        if (!t->where.events.contains(event)) {
            continue;
        }
        // Built once, for the first target that wants the event, so all targets get the same "at";
        // an event nobody asks for costs no JSON.
        if (body.isEmpty()) {
            const QJsonObject o{{key::kVenue, venue_},
                                {key::kEvent, event},
                                {key::kAt, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                                {key::kData, data}};
            body = QJsonDocument(o).toJson(QJsonDocument::Compact);
        }
        // The front of a busy target is in flight or waiting for its retry, so it is neither
        // counted nor dropped. With queueCap 2 and three entries, two are waiting: the one at
        // index 1 goes and the new one takes its place at the back.
        const size_t waiting = t->queue.size() - (t->busy ? 1 : 0);
        if (waiting >= size_t(qMax(1, timing_.queueCap))) {
            const auto oldest = t->queue.begin() + (t->busy ? 1 : 0);
            const QString lost = oldest->event;
            t->queue.erase(oldest);
            emit Dropped(t->where.url, lost, ++t->dropped);
        }
        t->queue.push_back(Pending{event, body});
        if (!t->busy) {
            post(*t);
        }
    }
}

// Needs a non-empty queue, as it sends the front. busy stays true between tries too, so Send
// cannot start a second request while a retry is timed.
void Notifier::post(Target& t)
{
    t.busy = true;
    ++t.tries;
    QNetworkRequest request(t.where.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A redirect is an answer of its own, not followed (it would turn the POST into a GET).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    t.reply = network_->post(request, t.queue.front().body);
    connect(t.reply, &QNetworkReply::finished, this, [this, &t] { answered(t); });
    t.timeout->start(timing_.timeoutMs);
}

void Notifier::answered(Target& t)
{
    t.timeout->stop();
    QNetworkReply* reply = t.reply;
    t.reply = nullptr;
    // deleteLater and not delete: this runs inside the reply's own signal, and its attributes are
    // still read below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString event = t.queue.front().event;
    if (status >= 200 && status < 300) {
        emit Delivered(t.where.url, event, t.tries);
        settle(t);
        return;
    }
    if (Passing(status) && t.tries < timing_.tries) {
        // With the default timing the waits are 1, 2, 4, 8 and 16 s, and the sixth failure gives
        // up. The limit of 20 bounds the shift when many tries are set.
        t.retry->start(timing_.firstRetryMs << qMin(t.tries - 1, 20));
        return;
    }
    QString reason;
    if (reply->property("timedOut").toBool()) {
        reason = QStringLiteral("no answer within %1 ms").arg(timing_.timeoutMs);
    } else if (status != 0) {
        reason = QStringLiteral("HTTP %1 %2")
                     .arg(status)
                     .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else {
        reason = reply->errorString();
    }
    // trimmed removes the blank left at the end when the answer has no reason phrase.
    emit GaveUp(t.where.url, event, status, reason.trimmed());
    settle(t);
}

void Notifier::settle(Target& t)
{
    t.queue.pop_front();
    // tries belongs to the front alone, so it has to be reset before post starts counting for the
    // next event.
    t.tries = 0;
    t.busy = false;
    if (!t.queue.empty()) {
        post(t);
    }
}

}  // namespace serve
