/*
 * Carries a Plan through its exchanges, one request of the run on the queue at a time, and then
 * into listening or finish. next() looks at index_ and either starts a pause or calls submit();
 * onRequestFinished() hands the reply to the exchange, moves index_ on and calls next() again.
 * Endings go through end(), which acts once and emits Finished last. A plan with nothing to send
 * or hear finishes inside Start().
 */
#include "OperationRun.h"

#include <QEventLoop>

#include <algorithm>

#include "Request.h"
#include "Values.h"

namespace device {

namespace {

QString Tries(int tries)
{
    return tries == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(tries);
}

}  // namespace

int Timing::TimeoutMs(const QString& text)
{
    return Number(text, QStringLiteral("--timeout"), kTimeoutMinMs, kTimeoutMaxMs);
}

int Timing::Retries(const QString& text)
{
    return Number(text, QStringLiteral("--retries"), 0, kRetriesMax);
}

OperationRun::OperationRun(RequestQueue& queue, Plan plan, Timing timing, RequestQueue::Priority priority,
                           QObject* parent)
    : QObject(parent), queue_(queue), plan_(std::move(plan)), timing_(timing), priority_(priority)
{
    sink_ = [this](const Result& r) { add(r); };
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end an off-time 5% late
    connect(&pause_, &QTimer::timeout, this, &OperationRun::submit);
    // A line lost in a pause ends the run then, not when the pause is over.
    connect(&queue_, &RequestQueue::LineLost, this, [this] {
        if (pause_.isActive()) {
            end(Failure(Failure::Kind::LineLost,
                        QStringLiteral("%1: the line went away before it could go").arg(plan_.exchanges[index_].what)));
        }
    });
}

OperationRun::~OperationRun()
{
    stopListening();
    if (request_ != nullptr) {
        // Disconnected first, so that cancelling cannot call back into a run that is being
        // destroyed.
        request_->disconnect(this);
        request_->Cancel();
    }
}

void OperationRun::Start()
{
    if (started_) {
        return;
    }
    started_ = true;
    next();
}

void OperationRun::Stop()
{
    if (finished_) {
        return;
    }
    if (listening_) {
        end(std::nullopt);
        return;
    }
    if (request_ != nullptr) {
        request_->Cancel();  // ends the run through onRequestFinished
    } else if (pause_.isActive()) {
        end(Failure(Failure::Kind::Cancelled, QStringLiteral("%1: cancelled before it could go").arg(plan_.exchanges[index_].what)));
    } else {
        // Reached before Start(), or when a result's receiver stops the run while a reply is being
        // taken. next() then sees finished_ and sends nothing more.
        end(Failure(Failure::Kind::Cancelled, QStringLiteral("cancelled")));
    }
}

void OperationRun::add(const Result& result)
{
    results_ << result;
    emit ResultMade(result);
}

void OperationRun::next()
{
    if (finished_) {
        return;
    }
    if (index_ < plan_.exchanges.size()) {
        const int pauseMs = plan_.exchanges[index_].pauseMs;
        if (pauseMs > 0) {
            // Time already gone since the last frame left is taken off: a 5000 ms pause with 120
            // ms gone waits 4880 ms. An overdue pause becomes 0, and with no earlier frame the
            // whole pause is waited.
            pause_.start(int(std::max<qint64>(0, pauseMs - (lastLeft_.isValid() ? lastLeft_.elapsed() : 0))));
        } else {
            submit();
        }
        return;
    }
    if (plan_.Listens()) {
        startListening();
        return;
    }
    try {
        if (plan_.finish) {
            // Results that finish adds before it throws are kept, so a failed run can still show
            // them.
            plan_.finish(sink_);
        }
    } catch (const Failure& f) {
        end(f);
        return;
    }
    end(std::nullopt);
}

void OperationRun::submit()
{
    const Exchange& e = plan_.exchanges[index_];
    // A request that awaits nothing is sent once whatever the retries, since no reply could show
    // that another try is needed. request_ and the connection are set before Submit, so that an
    // outcome told at once is still handled.
    request_ = new Request(e.request, e.awaits, timing_.timeoutMs, e.awaits ? timing_.tries : 1, this);
    connect(request_, &Request::Finished, this, &OperationRun::onRequestFinished);
    queue_.Submit(request_, priority_);
}

void OperationRun::onRequestFinished(Request* request)
{
    if (request != request_) {
        return;
    }
    // Cleared before the reply is taken, so a Stop() from a result's receiver does not cancel a
    // request that is already over. deleteLater() keeps the object alive while its own signal is
    // being handled and its reply is read below.
    request_ = nullptr;
    request->deleteLater();
    lastLeft_ = request->left();
    const Exchange& e = plan_.exchanges[index_];
    const int tries = request->tries();
    switch (request->outcome()) {
    case Request::Outcome::Reply:
    case Request::Outcome::Sent:
        try {
            if (e.take) {
                e.take(request->reply(), sink_);
            }
        } catch (const Failure& f) {
            // For an exchange that may go unanswered, a reply that take refuses is dropped and the
            // run goes on with the next exchange.
            if (!e.mayGoUnanswered) {
                end(f);
                return;
            }
        }
        break;
    case Request::Outcome::NoReply:
        if (e.mayGoUnanswered) {
            break;
        }
        if (request->neverLeft()) {
            end(NoReply(QStringLiteral("%1: the request could not leave").arg(e.what)));
        } else if (request->ignoredBytes() > 0) {
            // Something answered, but not with the reply asked for.
            end(NoReply(QStringLiteral("no reply of the awaited kind to %1 after %2 (%3 ms each); %4 other bytes ignored")
                            .arg(e.what, Tries(tries)).arg(request->timeoutMs()).arg(request->ignoredBytes())));
        } else {
            end(NoReply(QStringLiteral("no reply to %1 after %2 (%3 ms each)")
                            .arg(e.what, Tries(tries)).arg(request->timeoutMs())));
        }
        return;
    case Request::Outcome::LineLost:
        end(Failure(Failure::Kind::LineLost, QStringLiteral("%1: the line went away").arg(e.what)));
        return;
    case Request::Outcome::QueueFull:
        end(Failure(Failure::Kind::QueueFull, QStringLiteral("%1: too many requests are waiting on this line").arg(e.what)));
        return;
    case Request::Outcome::Cancelled:
    case Request::Outcome::Pending:
        end(Failure(Failure::Kind::Cancelled, QStringLiteral("%1: cancelled").arg(e.what)));
        return;
    }
    ++index_;
    next();
}

void OperationRun::startListening()
{
    listening_ = true;
    // What the queue listens for is shared by its users, so the earlier shapes are kept and put
    // back when this run ends.
    listenedBefore_ = queue_.Listening();
    connect(&queue_, &RequestQueue::Heard, this, [this](const QByteArray& reply, int) {
        if (finished_) {
            return;
        }
        bool more = true;
        try {
            more = plan_.heard ? plan_.heard(reply, sink_) : true;
        } catch (const Failure& f) {
            end(f);
            return;
        }
        if (!more) {
            end(std::nullopt);
        }
    });
    connect(&queue_, &RequestQueue::LineLost, this, [this] {
        end(Failure(Failure::Kind::LineLost, QStringLiteral("the line went away")));
    });
    queue_.SetListening(plan_.listen);
}

void OperationRun::stopListening()
{
    if (!listening_) {
        return;
    }
    listening_ = false;
    // This also drops the constructor's LineLost connection, which is no loss: only end() and the
    // destructor come here.
    disconnect(&queue_, nullptr, this, nullptr);
    queue_.SetListening(listenedBefore_);
}

void OperationRun::end(std::optional<Failure> failure)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    // Must be read before the timer is stopped, or it would always be false.
    endedInPause_ = pause_.isActive();
    pause_.stop();
    stopListening();
    failure_ = std::move(failure);
    emit Finished();
}

std::optional<Failure> RunToEnd(OperationRun& run)
{
    QEventLoop loop;
    QObject::connect(&run, &OperationRun::Finished, &loop, &QEventLoop::quit);
    run.Start();
    // Start() may already have finished the run. The quit would then have come before exec() and
    // been lost, and the loop would wait forever.
    if (!run.IsFinished()) {
        loop.exec();
    }
    return run.failure();
}

}  // namespace device
