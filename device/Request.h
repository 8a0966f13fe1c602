// One request on a line: the frame, the reply it awaits, how long to wait
// for it and how often to send it. It finishes exactly once, with a reply,
// with no reply after its tries, because the line went away, because the
// queue was full, or because it was cancelled; Finished says so.
//
// Whoever makes a request owns it; a request destroyed before it finished
// is simply dropped from its queue.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <optional>

#include "ReplyScan.h"

namespace device {

class RequestQueue;

class Request : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Pending,    // waiting in the queue or on the line
        Reply,      // the awaited reply came: reply()
        Sent,       // a request that awaits no reply has left for the line
        NoReply,    // no reply after every try (or the frame could not leave)
        LineLost,   // the port was not open or went away
        QueueFull,  // refused: too many requests already waiting
        Cancelled,  // Cancel() before it finished
    };

    // awaited: the reply's shape, or none for a request that ends once its
    // frame has left. tries: how many times it is sent when no reply comes.
    Request(QByteArray frame, std::optional<seqproto::ReplyShape> awaited, int timeoutMs, int tries,
            QObject* parent = nullptr);

    const QByteArray& frame() const { return frame_; }
    const std::optional<seqproto::ReplyShape>& awaited() const { return awaited_; }
    int timeoutMs() const { return timeoutMs_; }
    int tries() const { return tries_; }

    Outcome outcome() const { return outcome_; }
    bool isFinished() const { return outcome_ != Outcome::Pending; }
    // The whole awaited reply (Outcome::Reply).
    const QByteArray& reply() const { return reply_; }
    // Bytes that came while this request was on the line and were not its reply.
    qsizetype ignoredBytes() const { return ignoredBytes_; }
    // NoReply because the frame never left for the line within the timeout.
    bool neverLeft() const { return neverLeft_; }
    // Started when its frame (its last try's) went out; invalid while it never did.
    const QElapsedTimer& left() const { return left_; }

    // Finishes it as Cancelled, waiting or on the line; nothing when finished.
    void Cancel();

signals:
    void Finished(device::Request* request);

private:
    friend class RequestQueue;
    void finish(Outcome outcome);

    QByteArray frame_;
    std::optional<seqproto::ReplyShape> awaited_;
    int timeoutMs_;
    int tries_;
    Outcome outcome_ = Outcome::Pending;
    QByteArray reply_;
    qsizetype ignoredBytes_ = 0;
    bool neverLeft_ = false;
    QElapsedTimer left_;
    RequestQueue* queue_ = nullptr;  // while waiting or on the line
};

}  // namespace device
