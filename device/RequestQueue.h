// The requests of one line, one on the line at a time, in the manner of a
// bus master: a request is sent, its reply awaited by its shape (whole the
// moment its last byte arrives, no silence rule, no fixed sleep), sent again
// after its timeout up to its tries, then the next one goes.
//
// Only bytes that arrived after a request left for the line can answer it:
// whatever was waiting before (a late reply to an earlier request, a report
// the unit pushed, bytes already in the port when it opened) is reported as
// ignored, never returned. Bytes that are not
// the awaited reply are reported too, so a traffic view loses nothing.
//
// Commands go before polls: an operator's command overtakes every poll still
// waiting (never the request already on the line).
//
// Knows the link and the reply shapes, not which protocol they belong to.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <vector>

#include "ReplyScan.h"
#include "Request.h"

namespace seqlink {
class SerialLink;
}

namespace device {

class RequestQueue : public QObject {
    Q_OBJECT
public:
    enum class Priority { Poll, Command };

    explicit RequestQueue(seqlink::SerialLink& link, QObject* parent = nullptr);
    ~RequestQueue() override;

    // Queues the request (not taken over: its owner keeps it). When more
    // than the limit already wait, it finishes at once as QueueFull.
    void Submit(Request* request, Priority priority = Priority::Command);
    // Requests waiting, the one on the line not counted.
    int Waiting() const;
    // 0 (the default): no limit.
    void SetWaitingLimit(int limit) { limit_ = limit; }
    bool Busy() const { return !current_.isNull(); }

    // Replies of these shapes that come unasked (reports a unit pushes, or
    // any reply while nothing is on the line) are handed on as Heard.
    void SetListening(std::vector<seqproto::ReplyShape> shapes);
    const std::vector<seqproto::ReplyShape>& Listening() const { return listening_; }

    seqlink::SerialLink& Link() const { return link_; }

    // The line was closed: the request on it and every one waiting finish
    // as LineLost now, as when the device goes away.
    void LineClosed() { onLineLost(); }

signals:
    // The awaited reply of the request on the line, as it was taken.
    void Taken(const QByteArray& reply);
    // A reply of one of the listening shapes (its index), heard unasked.
    void Heard(const QByteArray& reply, int shape);
    // Bytes that answered nothing: noise, a reply of another kind or unit,
    // or bytes that were waiting before the request left.
    void Ignored(const QByteArray& bytes);
    // Bytes that were already waiting when the port opened (sent while
    // nobody listened): they answer nothing.
    void Stale(const QByteArray& bytes);
    // The line went away: every request on it has finished as LineLost.
    void LineLost();

private:
    friend class Request;
    enum class Phase { Leaving, OnLine };  // the try's frame handed to the link, given to the port

    void onBytes(const QByteArray& bytes);
    void onFrameOnLine();
    void onAllWritten();
    void onTimeout();
    void onLineLost();
    void cancel(Request* request);

    void pump();                  // starts the next request when the line is free
    void startTry();
    void scan();                  // looks for a whole reply in what has arrived
    // Reports and drops the first count bytes; counted as the current
    // request's ignored bytes when asked.
    void ignore(qsizetype count, bool countForCurrent);
    void finishCurrent(Request::Outcome outcome);
    void finishAll(Request::Outcome outcome);  // the one on the line and every one waiting
    Request* takeNext();

    seqlink::SerialLink& link_;
    std::deque<QPointer<Request>> commands_;
    std::deque<QPointer<Request>> polls_;
    QPointer<Request> current_;
    Phase phase_ = Phase::Leaving;
    int triesLeft_ = 0;
    int limit_ = 0;
    QByteArray pending_;  // bytes not yet taken or reported
    std::vector<seqproto::ReplyShape> listening_;
    QTimer timeout_;
    int depth_ = 0;  // handlers running (see Handling)
};

}  // namespace device
