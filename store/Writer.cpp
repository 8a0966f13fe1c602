/*
 * Commits queued jobs to SQLite on one thread. push() queues under mutex_; run() swaps the whole
 * queue out, hands it to write() as one transaction, then reports the ids through events_. write()
 * inserts first and rebuilds finished minutes from the raw readings last, so both land in one
 * commit. On failure fail() rolls back and closes the file, and requeue() puts the jobs back in
 * front. open() comes before start(): after that the connection and openMinute_ are used on the
 * writer's thread without the lock.
 */
#include "Writer.h"

#include "Minutes.h"

#include <sqlite3.h>

#include <QSet>

#include <algorithm>
#include <chrono>

namespace store {
namespace {

// A minute is closed this long after its end when no later reading closed it
// first: a late poll's reading still lands in its own minute.
constexpr qint64 kCloseGraceMs = 5000;
constexpr qint64 kRetentionEveryMs = 60000;

qint64 MinuteOf(qint64 ms) { return FloorTo(ms, kMinuteMs); }

constexpr const char* kInsertLog =
    "INSERT INTO log(at, kind, rack, unit, outlet, action, who, origin, outcome, detail) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr const char* kInsertRaw =
    "INSERT OR REPLACE INTO raw(rack, at, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr const char* kSetSetting = "INSERT OR REPLACE INTO setting(key, value) VALUES(?1, ?2)";

// One minute's row from its raw readings; none when they are gone.
QByteArray AggregateSql()
{
    QByteArray columns = "rack, at";
    QByteArray values = "?1, ?2";
    // Four columns a channel. SQL aggregates pass over NULL, so n1 counts the readings that knew
    // channel 1, and readings of 1 and 2 give a mean1 of 2.
    for (int c = 1; c <= kChannels; ++c) {
        const QByteArray n = QByteArray::number(c);
        columns += ", lo" + n + ", mean" + n + ", hi" + n + ", n" + n;
        values += ", min(c" + n + "), CAST(round(avg(c" + n + ")) AS INTEGER), max(c" + n + "), count(c" + n + ")";
    }
    // Without GROUP BY a minute with no raw rows would still yield one row, replacing a stored
    // minute with NULLs.
    return "INSERT OR REPLACE INTO minute(" + columns + ") SELECT " + values
        + " FROM raw WHERE rack = ?1 AND at >= ?2 AND at < ?2 + 60000 GROUP BY rack";
}

}  // namespace

Writer::Writer(QString file, Clock clock, Events events)
    : file_(std::move(file)), clock_(std::move(clock)), events_(std::move(events))
{
}

Writer::~Writer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

schema::Prepared Writer::open()
{
    if (!db_.open(file_, true)) {
        problem_ = db_.error();
        return schema::Prepared::Failed;
    }
    const schema::Prepared prepared = schema::Prepare(db_);
    if (prepared != schema::Prepared::Ready) {
        problem_ = db_.error();
        db_.close();
        return prepared;
    }
    healthy_ = true;
    loadOpenMinutes();
    return prepared;
}

void Writer::start()
{
    thread_ = std::thread([this] { run(); });
}

void Writer::push(Job job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(job));
        if (int(queue_.size()) > kMaxWaiting) {
            queue_.pop_front();
            ++dropped_;
        }
    }
    wake_.notify_one();
}

int Writer::waiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(queue_.size());
}

bool Writer::busy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !queue_.empty() || stopping_;
}

void Writer::run()
{
    using namespace std::chrono_literals;
    for (;;) {
        std::deque<Job> batch;
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Idle: awake each second only while a minute waits to be closed
            // or old rows to go.
            const auto idle = openMinute_.isEmpty() && !retentionPending_ ? 60s : 1s;
            // While unhealthy the wait leaves the queue out of its condition: new jobs do not cut
            // the two seconds short, so a flood of pushes does not become a flood of tries.
            if (healthy_)
                wake_.wait_for(lock, idle, [this] { return stopping_ || !queue_.empty(); });
            else
                wake_.wait_for(lock, 2s, [this] { return stopping_; });
            // The swap lets push() carry on during the disk work. stopping_ is read under the same
            // lock, so jobs pushed before the stop are in this batch.
            batch.swap(queue_);
            stop = stopping_;
        }
        Stored stored;
        const bool wasHealthy = healthy_;
        // An unhealthy writer with nothing queued still tries: a write it can
        // make is what says the disk is back.
        if (!batch.empty() || !healthy_) {
            // A failed probe is not requeued; otherwise each idle try would leave one more job in
            // the queue.
            const bool probing = batch.empty();
            if (probing) {
                Job probe;
                probe.kind = Job::Kind::Setting;
                probe.key = QStringLiteral("store.checked");
                probe.value = QString::number(clock_());
                batch.push_back(std::move(probe));
            }
            healthy_ = write(batch, stored);
            if (!healthy_ && !probing)
                requeue(std::move(batch), stored);
        }
        if (!stored.empty())
            events_.stored(std::move(stored));
        if (healthy_ != wasHealthy)
            events_.health(healthy_, healthy_ ? QString() : problem_);
        if (stop)
            break;
        if (healthy_)
            housekeep();
    }
    db_.close();
}

bool Writer::fail()
{
    // Taken before ROLLBACK, which fails itself when BEGIN never succeeded and would leave its own
    // words instead.
    problem_ = db_.error();
    if (problem_.isEmpty())
        problem_ = QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN));
    db_.exec("ROLLBACK");
    // Reopened on the next try: a file opened read-only stays so until then.
    db_.close();
    // insert() may have moved minutes on for rows now rolled back; loadOpenMinutes() reads them
    // from the file again.
    openMinute_.clear();
    return false;
}

bool Writer::ensureOpen()
{
    if (db_.isOpen())
        return true;
    if (!db_.open(file_, true) || schema::Prepare(db_) != schema::Prepared::Ready)
        return false;
    loadOpenMinutes();
    return true;
}

void Writer::loadOpenMinutes()
{
    openMinute_.clear();
    // The newest minute is taken as open: the reading that moved a rack on had the minute before
    // it aggregated in its own commit. If this one was closed already, closing it again rewrites
    // its row.
    sql::Statement latest(db_.handle(), "SELECT rack, max(at) FROM raw GROUP BY rack");
    while (latest.ok() && latest.step()) {
        openMinute_.insert(latest.text(0), MinuteOf(latest.integer(1)));
        newestReadingMs_ = std::max(newestReadingMs_, latest.integer(1));
    }
}

bool Writer::write(std::deque<Job>& batch, Stored& stored)
{
    const auto started = std::chrono::steady_clock::now();
    if (!ensureOpen() || !db_.exec("BEGIN IMMEDIATE"))
        return fail();
    // Kept apart until COMMIT succeeds, so that no callback is told the id of a row rolled back.
    Stored done;
    QList<std::pair<QString, qint64>> closing;
    for (Job& job : batch) {
        if (!insert(job, done, closing))
            return fail();
    }
    // After the inserts, so a late reading in the same batch is counted; a minute listed twice is
    // simply rewritten.
    for (const auto& [rack, minute] : closing) {
        if (!aggregateMinute(rack, minute))
            return fail();
    }
    if (!db_.exec("COMMIT"))
        return fail();
    stored.insert(stored.end(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
    lastCommitTook_ = std::chrono::steady_clock::now() - started;
    return true;
}

bool Writer::insert(Job& job, Stored& stored, QList<std::pair<QString, qint64>>& closing)
{
    switch (job.kind) {
    case Job::Kind::Log: {
        sql::Statement* s = db_.cached(kInsertLog);
        if (!s)
            return false;
        const LogEntry& e = job.entry;
        s->bind(1, e.atMs).bind(2, e.kind).bind(3, e.rack).bind(4, qint64(e.unit)).bind(5, qint64(e.outlet));
        s->bind(6, e.action).bind(7, e.who).bind(8, e.origin).bind(9, e.outcome).bind(10, e.detail);
        s->step();
        // step() is false for done and failed alike, so the code decides. noteFailure() hands it
        // to the connection, where fail() looks for the words.
        if (s->code() != SQLITE_DONE) {
            db_.noteFailure(s->code());
            return false;
        }
        // Copied, not moved: the job needs its callback again if the commit fails.
        if (job.stored)
            stored.emplace_back(job.stored, db_.lastInsertId());
        return true;
    }
    case Job::Kind::Reading: {
        sql::Statement* s = db_.cached(kInsertRaw);
        if (!s)
            return false;
        s->bind(1, job.rack).bind(2, job.atMs);
        for (int c = 0; c < kChannels; ++c) {
            // A negative current is unknown and stored as NULL, which the aggregates skip. Index 0
            // binds to ?3, index 9 to ?12.
            if (job.mA[c] < 0)
                s->bindNull(3 + c);
            else
                s->bind(3 + c, qint64(job.mA[c]));
        }
        s->step();
        if (s->code() != SQLITE_DONE) {
            db_.noteFailure(s->code());
            return false;
        }
        newestReadingMs_ = std::max(newestReadingMs_, job.atMs);
        const qint64 minute = MinuteOf(job.atMs);
        // With 12:01 open, a reading from 12:02 closes 12:01 and opens 12:02; one from 12:00 has
        // 12:00 aggregated again and leaves 12:01 open. With nothing open, the reading's own
        // minute opens.
        auto open = openMinute_.find(job.rack);
        if (open == openMinute_.end()) {
            openMinute_.insert(job.rack, minute);
        } else if (minute > *open) {
            closing.append({job.rack, *open});
            *open = minute;
        } else if (minute < *open) {
            closing.append({job.rack, minute});  // a late reading: its minute again
        }
        return true;
    }
    case Job::Kind::Setting: {
        sql::Statement* s = db_.cached(kSetSetting);
        if (!s)
            return false;
        s->bind(1, job.key).bind(2, job.value);
        s->step();
        if (s->code() != SQLITE_DONE) {
            db_.noteFailure(s->code());
            return false;
        }
        return true;
    }
    }
    return false;
}

bool Writer::aggregateMinute(const QString& rack, qint64 minute)
{
    static const QByteArray sql = AggregateSql();
    sql::Statement* s = db_.cached(sql.constData());
    if (!s)
        return false;
    s->bind(1, rack).bind(2, minute);
    s->step();
    if (s->code() != SQLITE_DONE) {
        db_.noteFailure(s->code());
        return false;
    }
    return true;
}

void Writer::requeue(std::deque<Job> batch, Stored& told)
{
    for (Job& job : batch) {
        // The flag travels with the job, so 0 is told once however many tries fail. This comes
        // before the trimming below, so a job dropped there has heard it too.
        if (job.kind == Job::Kind::Log && job.stored && !job.toldWaiting) {
            told.emplace_back(job.stored, 0);
            job.toldWaiting = true;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // What came in meanwhile goes after what was already waiting.
    for (Job& job : queue_)
        batch.push_back(std::move(job));
    queue_.swap(batch);
    while (int(queue_.size()) > kMaxWaiting) {
        queue_.pop_front();
        ++dropped_;
    }
}

void Writer::housekeep()
{
    if (!closeFinishedMinutes())
        return;
    const qint64 now = clock_();
    // Due on the first round, a minute after the last, or when the clock has gone back; without
    // that last test a clock set back a day would hold retention up for a day.
    if (!retentionPending_
        && (lastRetentionMs_ == 0 || now - lastRetentionMs_ >= kRetentionEveryMs || now < lastRetentionMs_)) {
        retentionPending_ = true;
        lastRetentionMs_ = now;
    }
    if (retentionPending_)
        retentionPending_ = !dropAged();
}

bool Writer::closeFinishedMinutes()
{
    const qint64 now = clock_();
    QList<QString> over;
    for (auto it = openMinute_.cbegin(); it != openMinute_.cend(); ++it) {
        // The minute starting at 12:00:00 is closed from 12:01:05 on.
        if (now >= it.value() + kMinuteMs + kCloseGraceMs)
            over.append(it.key());
    }
    if (over.isEmpty())
        return true;
    if (!db_.exec("BEGIN IMMEDIATE"))
        return fail();
    for (const QString& rack : over) {
        if (!aggregateMinute(rack, openMinute_.value(rack)))
            return fail();
    }
    if (!db_.exec("COMMIT"))
        return fail();
    // A late reading after this finds no open minute and opens its own again, so that minute is
    // aggregated once more.
    for (const QString& rack : over)
        openMinute_.remove(rack);
    return true;
}

// Raw readings are kept for the hour before both the clock and the newest
// reading (readings fed faster than time passes keep theirs), and always for
// a minute not closed yet: it is aggregated from them.
qint64 Writer::RawCutoff(qint64 now) const
{
    // With the clock at 12:30:00 and the newest reading at 12:29:50, the cutoff is 11:29:50.
    // Before the first reading newestReadingMs_ is half the lowest qint64: nothing is that old,
    // and the subtraction cannot overflow.
    qint64 cutoff = std::min(now, newestReadingMs_) - retention_.rawAgeMs;
    for (qint64 minute : openMinute_)
        cutoff = std::min(cutoff, minute);
    return cutoff;
}

// Old rows go a chunk per statement (each its own short transaction). With
// nothing queued they go until done; under a flood for as long as the last
// commit took (10 ms at least): deleting a row costs about what writing it
// did, so retention keeps up with whatever rate the writer keeps up with.
// True once nothing aged is left.
bool Writer::dropAged()
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + std::max<steady_clock::duration>(milliseconds(10), lastCommitTook_);
    const qint64 now = clock_();
    struct Chunk {
        const char* sql;
        qint64 bound;
    };
    // Each bound is capped near the oldest row to keep a statement short. With log ids 1 to
    // 1002500 and 1000000 kept, the first deletes up to 1000, then 2000, then 2500, then nothing.
    // On an empty table the subqueries give NULL, which matches no row.
    const Chunk chunks[] = {
        {"DELETE FROM log WHERE id <= min((SELECT max(id) FROM log) - ?1, (SELECT min(id) FROM log) + 999)",
         retention_.logRows},
        {"DELETE FROM log WHERE at < ?1 AND id <= (SELECT min(id) FROM log) + 999", now - retention_.logAgeMs},
        {"DELETE FROM raw WHERE at < min(?1, (SELECT min(at) FROM raw) + 600000)", RawCutoff(now)},
        {"DELETE FROM minute WHERE at < min(?1, (SELECT min(at) FROM minute) + 21600000)",
         now - retention_.minuteAgeMs},
    };
    bool done = true;
    for (const Chunk& chunk : chunks) {
        for (;;) {
            sql::Statement* s = db_.cached(chunk.sql);
            if (!s)
                return true;  // tried again at the next round
            s->bind(1, chunk.bound);
            s->step();
            if (s->code() != SQLITE_DONE || db_.changes() == 0)
                break;
            // Tested after a chunk, so even under a flood each of the four statements gets at
            // least one go a round; the break leaves the inner loop alone.
            if (busy() && steady_clock::now() > until) {
                done = false;
                break;
            }
        }
    }
    return done;
}

}  // namespace store
