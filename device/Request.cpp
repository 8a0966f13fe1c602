#include "Request.h"

#include "RequestQueue.h"

namespace device {

Request::Request(QByteArray frame, std::optional<seqproto::ReplyShape> awaited, int timeoutMs, int tries,
                 QObject* parent)
    : QObject(parent), frame_(std::move(frame)), awaited_(awaited), timeoutMs_(timeoutMs), tries_(tries < 1 ? 1 : tries)
{
}

void Request::Cancel()
{
    if (isFinished()) {
        return;
    }
    if (queue_ != nullptr) {
        queue_->cancel(this);  // takes it off the line or out of the queue, then finishes it
    } else {
        finish(Outcome::Cancelled);
    }
}

void Request::finish(Outcome outcome)
{
    if (isFinished()) {
        return;
    }
    queue_ = nullptr;
    outcome_ = outcome;
    emit Finished(this);
}

}  // namespace device
