/*
 * Runs one request or one listening session at a time as a small state machine around outcome_.
 * The link's signals and the local timers change outcome_, while the public calls set it to
 * Waiting and turn the event loop until it changes. Arriving bytes gather in pending_, and scan()
 * cuts them into ignored runs and whole replies as long as shapes_ names something to look for.
 * Ask and Listen empty shapes_ once they are done, so bytes that come between requests just
 * gather.
 */
#include "Exchanger.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "Failure.h"
#include "Output.h"

namespace seqctl {

namespace {

// The timer behind this also wakes the event loop, so on a quiet line a stop request is noticed
// within about 100 ms.
constexpr int kStopPollMs = 100;

}  // namespace

Exchanger::Exchanger(seqlink::SerialLink& link, const Output& output, int timeoutMs, int tries)
    : link_(link), output_(output), timeoutMs_(timeoutMs), tries_(tries)
{
    connect(&link_, &seqlink::SerialLink::BytesArrived, this, [this](const QByteArray& bytes) {
        pending_ += bytes;
        scan();
    });
    // Counts only while a call waits for its frame to leave; a Reply, Lost or TimedOut already
    // reached must not be overwritten by a late write signal.
    connect(&link_, &seqlink::SerialLink::AllWritten, this, [this] {
        if (awaitWritten_ && outcome_ == Outcome::Waiting) {
            outcome_ = Outcome::Written;
        }
    });
    // Overrides whatever outcome stood before, without the Waiting check the other handlers make.
    connect(&link_, &seqlink::SerialLink::DeviceLost, this, [this] { outcome_ = Outcome::Lost; });
}

void Exchanger::scan()
{
    // Holding back when the outcome is not Waiting keeps reply_ and replyShape_ intact until the
    // caller has taken them; further bytes stay in pending_.
    if (shapes_.empty() || outcome_ != Outcome::Waiting || pending_.isEmpty()) {
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(pending_.constData());
    const seqproto::ScanResult r = seqproto::FindReply(data, std::size_t(pending_.size()), shapes_.data(), shapes_.size());
    if (r.skip > 0) {
        ignoredBytes_ += qsizetype(r.skip);
        output_.Ignored(pending_.left(qsizetype(r.skip)));
        if (received_) {
            received_(pending_.left(qsizetype(r.skip)));
        }
        pending_.remove(0, qsizetype(r.skip));
    }
    // r.length counts from the end of the skipped run, which is already gone: of 12 bytes with
    // skip 3 and length 8, 3 are reported, 8 become the reply and 1 stays for the next scan.
    if (r.Whole()) {
        reply_ = pending_.left(qsizetype(r.length));
        replyShape_ = r.shape;
        if (received_) {
            received_(reply_);
        }
        pending_.remove(0, qsizetype(r.length));
        outcome_ = Outcome::Reply;
    }
}

void Exchanger::waitForOutcome()
{
    // Every change of outcome comes from an event handled here: bytes
    // arriving, the write queue running empty, a timer, the line going away.
    while (outcome_ == Outcome::Waiting) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool Exchanger::write(const std::vector<std::uint8_t>& request)
{
    return link_.Write(reinterpret_cast<const char*>(request.data()), qsizetype(request.size()));
}

QByteArray Exchanger::Ask(const std::vector<std::uint8_t>& request, const seqproto::ReplyShape& reply,
                          const QString& what)
{
    shapes_ = {reply};
    ignoredBytes_ = 0;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    connect(&timeout, &QTimer::timeout, this, [this] {
        if (outcome_ == Outcome::Waiting) {
            outcome_ = Outcome::TimedOut;
        }
    });
    // pending_ is kept from one try to the next, so a reply that comes late or in two parts can
    // still satisfy a later try.
    for (int attempt = 0; attempt < tries_; ++attempt) {
        outcome_ = Outcome::Waiting;
        if (!write(request)) {
            outcome_ = Outcome::Lost;
            break;
        }
        // The wait starts when the request has left; until then the
        // timeout guards against a frame that never leaves.
        timeout.start(timeoutMs_);
        awaitWritten_ = true;
        while (outcome_ == Outcome::Waiting || outcome_ == Outcome::Written) {
            if (outcome_ == Outcome::Written) {
                // Written is a step on the way, not an end: the full timeout starts anew for the
                // reply, so with 500 ms one try can last nearly 1000 ms.
                awaitWritten_ = false;
                outcome_ = Outcome::Waiting;
                timeout.start(timeoutMs_);
                scan();  // bytes that came before the write finished
                continue;
            }
            waitForOutcome();
        }
        awaitWritten_ = false;
        timeout.stop();
        if (outcome_ == Outcome::Reply || outcome_ == Outcome::Lost) {
            break;
        }
    }
    shapes_.clear();
    if (outcome_ == Outcome::Reply) {
        return reply_;
    }
    // No try brought the reply, so a leftover start of one is reported and counted too, and does
    // not run into the next request's bytes.
    if (!pending_.isEmpty()) {
        ignoredBytes_ += pending_.size();
        output_.Ignored(pending_);
        if (received_) {
            received_(pending_);
        }
        pending_.clear();
    }
    if (outcome_ == Outcome::Lost) {
        throw NoAnswer(QStringLiteral("%1: the line went away").arg(what));
    }
    const QString tries = tries_ == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(tries_);
    if (ignoredBytes_ > 0) {
        // Something answered, but not with the reply asked for.
        throw NoAnswer(QStringLiteral("no reply of the awaited kind to %1 after %2 (%3 ms each); %4 other bytes ignored")
                           .arg(what, tries).arg(timeoutMs_).arg(ignoredBytes_));
    }
    throw NoAnswer(QStringLiteral("no reply to %1 after %2 (%3 ms each)").arg(what, tries).arg(timeoutMs_));
}

void Exchanger::Send(const std::vector<std::uint8_t>& request, const QString& what)
{
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, this, [this] {
        if (outcome_ == Outcome::Waiting) {
            outcome_ = Outcome::TimedOut;
        }
    });
    // Set before write() so that a signal raised inside the write already counts.
    outcome_ = Outcome::Waiting;
    awaitWritten_ = true;
    if (!write(request)) {
        outcome_ = Outcome::Lost;
    } else {
        timeout.start(timeoutMs_);
        waitForOutcome();
    }
    awaitWritten_ = false;
    if (outcome_ != Outcome::Written) {
        throw NoAnswer(QStringLiteral("%1: the request could not leave").arg(what));
    }
}

void Exchanger::Listen(const std::vector<seqproto::ReplyShape>& shapes,
                       const std::function<bool(std::size_t, const QByteArray&)>& take,
                       const std::function<bool()>& stop)
{
    shapes_ = shapes;
    QTimer poll;
    poll.setInterval(kStopPollMs);
    bool stopped = false;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (stop() && outcome_ == Outcome::Waiting) {
            // TimedOut here just ends the wait; stopped tells the loop below the reason.
            stopped = true;
            outcome_ = Outcome::TimedOut;
        }
    });
    poll.start();
    for (;;) {
        outcome_ = Outcome::Waiting;
        scan();  // a second report may have come in the same read
        waitForOutcome();
        if (outcome_ == Outcome::Lost) {
            shapes_.clear();
            throw NoAnswer(QStringLiteral("the line went away"));
        }
        if (stopped || outcome_ != Outcome::Reply || !take(replyShape_, reply_)) {
            break;
        }
    }
    shapes_.clear();
}

}  // namespace seqctl
