// The database's writer thread: whatever has been queued since its last
// commit goes into one transaction. A failed commit keeps the work queued
// (bounded), reopens the file and tries again every two seconds. Between
// commits it closes finished minutes of readings and drops what has aged out,
// a small chunk at a time.
#pragma once

#include "EventLog.h"
#include "History.h"
#include "Schema.h"
#include "Sqlite.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace store {

using Clock = std::function<qint64()>;
using StoredCallback = std::function<void(qint64 id)>;

// One queued piece of work.
struct Job {
    enum class Kind { Log, Reading, Setting } kind = Kind::Log;
    LogEntry entry;
    StoredCallback stored;
    bool toldWaiting = false;  // stored(0) already said
    QString rack;
    qint64 atMs = 0;
    Currents mA{};
    QString key, value;
};

// How long things are kept.
struct Retention {
    qint64 logAgeMs = 365LL * 24 * 3600 * 1000;
    qint64 logRows = 1000000;
    qint64 rawAgeMs = 3600LL * 1000;
    qint64 minuteAgeMs = 90LL * 24 * 3600 * 1000;
};

class Writer {
public:
    using Stored = std::vector<std::pair<StoredCallback, qint64>>;
    // Both called on the writer's thread.
    struct Events {
        std::function<void(Stored)> stored;
        std::function<void(bool healthy, QString problem)> health;
    };
    static constexpr int kMaxWaiting = 10000;

    Writer(QString file, Clock clock, Events events);
    ~Writer();  // one last commit of what is queued, then closes

    // Before start(), on the opener's thread: the file opened and its tables
    // made. Failed leaves the writer unhealthy (problem() says why); it keeps
    // trying once started.
    schema::Prepared open();
    QString problem() const { return problem_; }
    void start();

    void push(Job job);
    int waiting() const;
    qint64 dropped() const { return dropped_; }

private:
    void run();
    bool write(std::deque<Job>& batch, Stored& stored);
    bool ensureOpen();
    bool insert(Job& job, Stored& stored, QList<std::pair<QString, qint64>>& closing);
    bool aggregateMinute(const QString& rack, qint64 minute);
    void requeue(std::deque<Job> batch, Stored& told);
    void housekeep();
    bool closeFinishedMinutes();
    bool dropAged();
    qint64 RawCutoff(qint64 now) const;
    bool busy() const;
    bool fail();
    void loadOpenMinutes();

    const QString file_;
    const Clock clock_;
    const Events events_;
    const Retention retention_;
    sql::Connection db_;
    QString problem_;
    bool healthy_ = false;
    // Each rack's minute still taking readings (its start); closed into a
    // minute row once the next minute's reading comes, or once it is over.
    QHash<QString, qint64> openMinute_;
    qint64 lastRetentionMs_ = 0;
    bool retentionPending_ = false;
    std::chrono::steady_clock::duration lastCommitTook_{};
    qint64 newestReadingMs_ = std::numeric_limits<qint64>::min() / 2;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::atomic<qint64> dropped_{0};
    std::thread thread_;
};

}  // namespace store
