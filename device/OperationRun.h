// One operation's plan carried out on a line's queue: its requests one after
// another, its results handed on as they are made, and one end: done, or a
// Failure. Many runs may share a queue; their requests take turns on the line.
#pragma once

#include <QList>
#include <QObject>
#include <QElapsedTimer>
#include <QTimer>

#include <optional>

#include "Failure.h"
#include "Operation.h"
#include "RequestQueue.h"

namespace device {

class Request;

// How long a request waits for its reply once it has left, and how many
// times it is sent. The ranges and defaults of --timeout and --retries, for
// every front end that takes them.
struct Timing {
    static constexpr int kTimeoutMinMs = 1;
    static constexpr int kTimeoutMaxMs = 3600 * 1000;
    static constexpr int kDefaultTimeoutMs = 500;
    static constexpr int kRetriesMax = 100;
    static constexpr int kDefaultRetries = 1;

    int timeoutMs = kDefaultTimeoutMs;
    int tries = kDefaultRetries + 1;

    // --timeout MS and --retries N, checked against their ranges (a
    // BadArguments Failure naming the option otherwise).
    static int TimeoutMs(const QString& text);
    static int Retries(const QString& text);
};

class OperationRun : public QObject {
    Q_OBJECT
public:
    OperationRun(RequestQueue& queue, Plan plan, Timing timing,
                 RequestQueue::Priority priority = RequestQueue::Priority::Command, QObject* parent = nullptr);
    ~OperationRun() override;

    void Start();
    // A listening run ends as done; any other ends as cancelled (in a pause
    // too: the request after it never goes).
    void Stop();
    // In an exchange's pause: its request has not gone yet.
    bool IsPausing() const { return pause_.isActive(); }
    // It ended in a pause (stopped, or its line lost): the request after the
    // pause never went.
    bool EndedInPause() const { return endedInPause_; }

    bool IsFinished() const { return finished_; }
    // Its plan listens for reports once its requests are done (a watch).
    bool IsListening() const { return plan_.Listens(); }
    // Set when it finished badly.
    const std::optional<Failure>& failure() const { return failure_; }
    const QList<Result>& results() const { return results_; }

signals:
    void ResultMade(const device::Result& result);
    void Finished();

private:
    void next();
    void onRequestFinished(Request* request);
    void submit();
    void startListening();
    void add(const Result& result);
    void end(std::optional<Failure> failure);
    void stopListening();

    RequestQueue& queue_;
    Plan plan_;
    Timing timing_;
    RequestQueue::Priority priority_;
    std::size_t index_ = 0;  // the exchange on the line or next
    Request* request_ = nullptr;
    QTimer pause_;  // the pause before exchange index_
    // When the last request's frame went out: a pause counts from there, as
    // the unit acts on a request when it takes it, not when its reply is read.
    QElapsedTimer lastLeft_;
    bool endedInPause_ = false;
    bool started_ = false;
    bool finished_ = false;
    bool listening_ = false;
    std::vector<seqproto::ReplyShape> listenedBefore_;
    std::optional<Failure> failure_;
    QList<Result> results_;
    ResultSink sink_;
};

// Runs the operation to its end in a local event loop: for a program that
// does one thing and waits for it (seqctl). Returns its failure, if any.
std::optional<Failure> RunToEnd(OperationRun& run);

}  // namespace device
