#include "RequestQueue.h"

#include "Request.h"
#include "SerialLink.h"

namespace device {

namespace {

// Marks a handler as running: a request submitted from inside it (by a
// Finished receiver) starts when the handler is done, not in its middle.
class Handling {
public:
    explicit Handling(int& depth) : depth_(depth) { ++depth_; }
    ~Handling() { --depth_; }

private:
    int& depth_;
};

}  // namespace

RequestQueue::RequestQueue(seqlink::SerialLink& link, QObject* parent) : QObject(parent), link_(link)
{
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
    connect(&timeout_, &QTimer::timeout, this, &RequestQueue::onTimeout);
    connect(&link_, &seqlink::SerialLink::BytesArrived, this, &RequestQueue::onBytes);
    connect(&link_, &seqlink::SerialLink::FrameOnLine, this, &RequestQueue::onFrameOnLine);
    connect(&link_, &seqlink::SerialLink::AllWritten, this, &RequestQueue::onAllWritten);
    connect(&link_, &seqlink::SerialLink::DeviceLost, this, &RequestQueue::onLineLost);
    // Bytes that were waiting when the port opened answer nothing.
    connect(&link_, &seqlink::SerialLink::StaleInput, this, &RequestQueue::Stale);
}

RequestQueue::~RequestQueue()
{
    ++depth_;  // nothing starts any more
    timeout_.stop();
    finishAll(Request::Outcome::Cancelled);
}

void RequestQueue::Submit(Request* request, Priority priority)
{
    if (request == nullptr || request->isFinished() || request->queue_ != nullptr) {
        return;
    }
    if (limit_ > 0 && Waiting() >= limit_) {
        request->finish(Request::Outcome::QueueFull);
        return;
    }
    request->queue_ = this;
    (priority == Priority::Command ? commands_ : polls_).push_back(request);
    pump();
}

int RequestQueue::Waiting() const
{
    int n = 0;
    for (const auto* q : {&commands_, &polls_}) {
        for (const QPointer<Request>& r : *q) {
            n += r.isNull() ? 0 : 1;
        }
    }
    return n;
}

void RequestQueue::SetListening(std::vector<seqproto::ReplyShape> shapes)
{
    listening_ = std::move(shapes);
    {
        Handling h(depth_);
        scan();
    }
    pump();
}

Request* RequestQueue::takeNext()
{
    for (auto* q : {&commands_, &polls_}) {
        while (!q->empty()) {
            QPointer<Request> r = q->front();
            q->pop_front();
            if (r) {
                return r;
            }
        }
    }
    return nullptr;
}

void RequestQueue::pump()
{
    if (depth_ > 0) {
        return;  // the handler running now calls again when it is done
    }
    Handling h(depth_);
    while (current_.isNull()) {
        Request* next = takeNext();
        if (next == nullptr) {
            return;
        }
        current_ = next;
        triesLeft_ = next->tries();
        startTry();
    }
}

void RequestQueue::startTry()
{
    // Whatever is waiting now came before this try left: it answers nothing.
    // After an earlier try it may be the start of a reply that never ended,
    // which counts as something that answered.
    if (!pending_.isEmpty()) {
        ignore(pending_.size(), triesLeft_ < current_->tries());
    }
    --triesLeft_;
    phase_ = Phase::Leaving;
    if (!link_.Write(current_->frame())) {
        finishCurrent(Request::Outcome::LineLost);
        return;
    }
    // Until the frame has left, the timeout guards against one that never does.
    timeout_.start(current_->timeoutMs());
}

void RequestQueue::onFrameOnLine()
{
    {
        Handling h(depth_);
        if (current_.isNull() || phase_ != Phase::Leaving) {
            return;
        }
        phase_ = Phase::OnLine;
        current_->left_.start();
        if (current_->awaited()) {
            timeout_.start(current_->timeoutMs());  // the wait starts when the request has gone out
        }
    }
    pump();
}

void RequestQueue::onAllWritten()
{
    {
        Handling h(depth_);
        if (current_.isNull() || phase_ != Phase::OnLine || current_->awaited()) {
            return;
        }
        finishCurrent(Request::Outcome::Sent);
    }
    pump();
}

void RequestQueue::onBytes(const QByteArray& bytes)
{
    {
        Handling h(depth_);
        pending_ += bytes;
        if (!current_.isNull() && phase_ == Phase::Leaving) {
            // Read before the request went out: it cannot be the answer.
            ignore(pending_.size(), false);
        } else {
            scan();
        }
    }
    pump();
}

void RequestQueue::scan()
{
    while (!pending_.isEmpty()) {
        const bool awaiting = !current_.isNull() && phase_ == Phase::OnLine && current_->awaited();
        std::vector<seqproto::ReplyShape> shapes;
        if (awaiting) {
            shapes.push_back(*current_->awaited());
        }
        shapes.insert(shapes.end(), listening_.begin(), listening_.end());
        if (shapes.empty()) {
            // Nothing is awaited. While a request that awaits no reply is on
            // the line, its answer (if any) waits for whatever comes next;
            // otherwise it answers nothing.
            if (current_.isNull()) {
                ignore(pending_.size(), false);
            }
            return;
        }
        const seqproto::ScanResult r =
            seqproto::FindReply(reinterpret_cast<const std::uint8_t*>(pending_.constData()),
                                std::size_t(pending_.size()), shapes.data(), shapes.size());
        if (r.skip > 0) {
            ignore(qsizetype(r.skip), awaiting);
        }
        if (!r.Whole()) {
            return;
        }
        const QByteArray whole = pending_.left(qsizetype(r.length));
        pending_.remove(0, qsizetype(r.length));
        if (awaiting && r.shape == 0) {
            current_->reply_ = whole;
            emit Taken(whole);
            finishCurrent(Request::Outcome::Reply);
            // What follows in the same read (the rest of a longer
            // acknowledgement) waits for whatever comes next.
            return;
        } else {
            emit Heard(whole, int(r.shape) - (awaiting ? 1 : 0));
            if (listening_.empty() && current_.isNull()) {
                return;  // the listener stopped: the rest waits for whatever comes next
            }
        }
    }
}

void RequestQueue::ignore(qsizetype count, bool countForCurrent)
{
    const QByteArray bytes = pending_.left(count);
    pending_.remove(0, count);
    if (countForCurrent && !current_.isNull()) {
        current_->ignoredBytes_ += bytes.size();
    }
    emit Ignored(bytes);
}

void RequestQueue::onTimeout()
{
    {
        Handling h(depth_);
        if (current_.isNull()) {
            // Its owner destroyed it on the line: the line is free.
        } else if (!current_->awaited()) {
            current_->neverLeft_ = true;
            finishCurrent(Request::Outcome::NoReply);
        } else if (triesLeft_ > 0) {
            startTry();
        } else {
            if (!pending_.isEmpty()) {
                ignore(pending_.size(), true);  // the start of a reply that never ended
            }
            finishCurrent(Request::Outcome::NoReply);
        }
    }
    pump();
}

void RequestQueue::onLineLost()
{
    {
        Handling h(depth_);
        timeout_.stop();
        if (!pending_.isEmpty()) {
            ignore(pending_.size(), true);
        }
        finishAll(Request::Outcome::LineLost);
        emit LineLost();
    }
    pump();  // one submitted by a Finished receiver meanwhile finishes too
}

void RequestQueue::finishAll(Request::Outcome outcome)
{
    // Taken out first: a Finished receiver may submit again.
    QList<QPointer<Request>> all{current_};
    all += QList<QPointer<Request>>(commands_.begin(), commands_.end());
    all += QList<QPointer<Request>>(polls_.begin(), polls_.end());
    current_ = nullptr;
    commands_.clear();
    polls_.clear();
    for (const QPointer<Request>& r : all) {
        if (r) {
            r->finish(outcome);
        }
    }
}

void RequestQueue::cancel(Request* request)
{
    {
        Handling h(depth_);
        if (request == current_) {
            timeout_.stop();
            current_ = nullptr;
        } else {
            for (auto* q : {&commands_, &polls_}) {
                for (auto it = q->begin(); it != q->end(); ++it) {
                    if (*it == request) {
                        q->erase(it);
                        break;
                    }
                }
            }
        }
        request->finish(Request::Outcome::Cancelled);
    }
    pump();
}

void RequestQueue::finishCurrent(Request::Outcome outcome)
{
    timeout_.stop();
    Request* r = current_;
    current_ = nullptr;
    r->finish(outcome);
}

}  // namespace device
