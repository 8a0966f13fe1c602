/*
 * Turns what happens to the racks into log rows, hands them to the store and reports whether that
 * works. Planned, JobRack, Scan and ConfigWritten describe an action; Ended adds who did it and
 * how it came out. Rows go through Add, which stamps the time, appends to the database and settles
 * when the caller's done runs. Given a folder, open is tried again by timer until the database
 * exists, and setHealth turns a change of state into a signal and, once there is a database, a row
 * of its own.
 */
#include "Journal.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

#include "Database.h"
#include "Keys.h"
#include "Protocol.h"
#include "Ranges.h"
#include "Venue.h"

namespace serve {

namespace key = device::key;

namespace {

// A database that could not be opened at all is tried again this often.
constexpr int kRetryMs = 5000;

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

store::LogEntry Row(const QString& kind, const QString& rack, const QString& action)
{
    store::LogEntry e;
    e.kind = kind;
    e.rack = rack;
    e.action = action;
    return e;
}

// The names given to every outlet of the rack (a venue job, device or
// system on/off switches them all).
QString AllNames(const RackEntry& rack)
{
    QStringList names;
    // A Power rack is asked for its names as unit 0; other racks are asked once per unit.
    const QList<int> units = rack.protocol == device::Protocol::Power ? QList<int>{0} : rack.units;
    for (const int u : units) {
        QStringList unitNames = rack.NamesOf(u);
        if (rack.protocol == device::Protocol::Power) {
            unitNames = unitNames.mid(0, seqproto::Range::kOutlets);  // not the screen, not the total
        }
        for (const QString& n : unitNames) {
            if (!n.isEmpty()) {
                names << n;
            }
        }
    }
    return names.join(QStringLiteral(", "));
}

}  // namespace

Journal::Journal(const QString& dir, QObject* parent) : QObject(parent), dir_(dir)
{
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &Journal::open);
    // With no folder neither open nor the timer is started, so db_ stays null and Add drops rows
    // while still calling done.
    if (dir_.isEmpty()) {
        openProblem_ = QStringLiteral("no data folder: nothing is kept");
        return;
    }
    open();
}

Journal::~Journal() = default;

void Journal::open()
{
    QString error;
    QDir().mkpath(dir_);
    db_ = store::Database::Open(dir_, &error);
    if (db_ == nullptr) {
        openProblem_ = QStringLiteral("%1: %2").arg(store::Database::FileIn(dir_), error);
        // The reason is stored before this call, since Problem() answers from openProblem_ while
        // db_ is null.
        setHealth(false, openProblem_);
        retry_.start();
        return;
    }
    retry_.stop();
    openProblem_.clear();
    connect(db_.get(), &store::Database::HealthChanged, this, &Journal::setHealth);
    // The state is read once by hand: a change inside Open would have come before the connection
    // and gone unheard.
    setHealth(db_->Healthy(), db_->Problem());
}

bool Journal::Healthy() const
{
    return db_ != nullptr && healthy_;
}

QString Journal::Problem() const
{
    return db_ == nullptr ? openProblem_ : problem_;
}

QJsonObject Journal::HealthJson() const
{
    return QJsonObject{{key::kHealthy, Healthy()}, {key::kProblem, Problem()}};
}

void Journal::setHealth(bool healthy, const QString& problem)
{
    // Without this, a retry every five seconds that fails the same way would signal again each
    // time.
    if (healthy == healthy_ && problem == problem_) {
        return;
    }
    healthy_ = healthy;
    problem_ = problem;
    emit HealthChanged(healthy, problem);
    // The log's own row: kept with the rest while it cannot be written.
    if (db_ != nullptr) {
        store::LogEntry e = Row(QStringLiteral("log"), QString(), healthy ? QStringLiteral("back") : QStringLiteral("failed"));
        // On recovery the detail counts the rows the store lost, if any; on failure it is the
        // problem itself.
        e.detail = healthy ? (db_->Dropped() > 0 ? QStringLiteral("%1 rows lost").arg(db_->Dropped()) : QString()) : problem;
        Add(std::move(e));
    }
}

void Journal::Add(store::LogEntry row, const std::function<void()>& done)
{
    // The time is fixed before queueing, so a row that waits in the store keeps the moment it was
    // made; a time already set is left alone.
    row.atMs = row.atMs > 0 ? row.atMs : Now();
    if (db_ == nullptr) {
        if (done) {
            done();
        }
        return;
    }
    // While the log cannot be written the row waits in the store and the answer does not.
    const bool waitForIt = Healthy() && done;
    // With an unhealthy log done runs here, otherwise in the store's callback, so it is not called
    // by both.
    if (!waitForIt && done) {
        done();
    }
    // The callback may come after the journal is gone, so it holds a guarded pointer. A caller
    // that waits gets its done even then, and also when no id was given.
    QPointer<Journal> self(this);
    db_->Append(row, [self, row, waitForIt, done](qint64 id) mutable {
        if (id > 0 && !self.isNull()) {
            row.id = id;
            emit self->Stored(row);
        }
        if (waitForIt) {
            done();
        }
    });
}

// --- rows ---------------------------------------------------------------

std::optional<store::LogEntry> Journal::Planned(const RackEntry& rack, const QStringList& words)
{
    // value() gives an empty string for a missing word, and toInt turns that into 0, so a short
    // command matches nothing or yields zeros instead of running past the list.
    const QString op = words.value(0);
    const auto number = [&words](int i) { return words.value(i).toInt(); };
    const auto switched = [&rack](const QString& action, int unit, int outlet, const QString& detail) {
        store::LogEntry e = Row(QStringLiteral("switch"), rack.id, action);
        e.unit = unit;
        e.outlet = outlet;
        e.detail = detail;
        return e;
    };
    // A table or an address written: the command is its own detail.
    const auto written = [&rack, &words](int unit) {
        store::LogEntry e = Row(QStringLiteral("config"), rack.id, QStringLiteral("written"));
        e.unit = unit;
        e.detail = words.join(QLatin1Char(' '));
        return e;
    };
    if (rack.protocol == device::Protocol::Korvel) {
        if (op == QLatin1String("device")) {
            // Unit 0 and outlet 0 stand for the whole rack; the names are spelled out in the
            // detail.
            return switched(words.value(1), 0, 0, AllNames(rack));
        }
        if (op == QLatin1String("outlet")) {  // outlet UNIT close|open K
            const int unit = number(1);
            const int k = number(3);
            // Closing the contact switches on: "outlet 2 close 5" becomes action on, unit 2,
            // outlet 5.
            const bool on = words.value(2) == QLatin1String("close");
            return switched(on ? QStringLiteral("on") : QStringLiteral("off"), unit, k, rack.OutletName(unit, k));
        }
        if (op == QLatin1String("link")) {  // link UNIT OPEN CLOSE: OPEN goes off, then CLOSE on
            const int unit = number(1);
            const QString off = rack.OutletName(unit, number(2));
            const QString on = rack.OutletName(unit, number(3));
            // One row covers two outlets: "link 1 3 4" is stored as on for outlet 4 of unit 1, and
            // outlet 3 appears only by its name, before the arrow in the detail.
            return switched(QStringLiteral("on"), unit, number(3),
                            off.isEmpty() && on.isEmpty() ? QString() : QStringLiteral("%1 -> %2").arg(off, on));
        }
        // Without the word set the command falls through to nullopt, which tells the caller that
        // there is no row to add.
        if (op == QLatin1String("timing") && words.value(3) == QLatin1String("set")) {
            return written(number(1));
        }
        if (op == QLatin1String("address") && words.value(1) == QLatin1String("set")) {
            return written(0);
        }
        return std::nullopt;
    }
    if (op == QLatin1String("system")) {
        return switched(words.value(1), 0, 0, AllNames(rack));
    }
    if (op == QLatin1String("outlet")) {  // outlet K on|off
        return switched(words.value(2), 0, number(1), rack.OutletName(0, number(1)));
    }
    if (op == QLatin1String("screen")) {  // the screen is slot 9; it goes up or down
        return switched(words.value(1), 0, seqproto::Range::kOutlets + 1, rack.OutletName(0, seqproto::Range::kOutlets + 1));
    }
    // The word set sits at a different place in each command: third with delays, second with
    // thresholds.
    if ((op == QLatin1String("delays") && words.value(2) == QLatin1String("set")) ||
        (op == QLatin1String("thresholds") && words.value(1) == QLatin1String("set"))) {
        return written(0);
    }
    return std::nullopt;
}

store::LogEntry Journal::JobRack(const RackEntry& rack, bool on, int job)
{
    store::LogEntry e = Row(QStringLiteral("switch"), rack.id, on ? QStringLiteral("on") : QStringLiteral("off"));
    const QString names = AllNames(rack);
    // Job 3 on a rack with outlets named Amps and Lights gives "job 3: Amps, Lights"; with no
    // names, "job 3".
    e.detail = QStringLiteral("job %1").arg(job) + (names.isEmpty() ? QString() : QStringLiteral(": ") + names);
    return e;
}

store::LogEntry Journal::Scan(const QString& rack, const QString& range)
{
    store::LogEntry e = Row(QStringLiteral("config"), rack, QStringLiteral("scanned"));
    e.detail = range;
    return e;
}

store::LogEntry Journal::ConfigWritten(const QString& rack, int unit)
{
    store::LogEntry e = Row(QStringLiteral("config"), rack, QStringLiteral("written"));
    e.unit = unit;
    return e;
}

QString Journal::OutcomeOf(const device::Failure* failure, const QJsonObject& result)
{
    if (failure == nullptr) {
        // A result without the sent flag reads as false, so it counts as acknowledged.
        return result.value(device::key::kSent).toBool() ? QStringLiteral("sent") : QStringLiteral("acknowledged");
    }
    return OutcomeOf(failure->kind());
}

QString Journal::OutcomeOf(device::Failure::Kind kind)
{
    using Kind = device::Failure::Kind;
    switch (kind) {
    case Kind::NoReply: return QStringLiteral("no_reply");
    case Kind::Mismatch: return QStringLiteral("mismatch");
    case Kind::LineLost: return QStringLiteral("line_lost");
    case Kind::QueueFull: return QStringLiteral("busy");
    case Kind::Cancelled: return QStringLiteral("cancelled");
    // BadArguments leaves the switch and shares the closing return with any kind not listed.
    case Kind::BadArguments: break;
    }
    return QStringLiteral("refused");
}

void Journal::Ended(store::LogEntry row, const Actor& actor, const device::Failure* failure, const std::function<void()>& done,
                    const QJsonObject& result)
{
    row.who = actor.who;
    row.origin = actor.origin;
    row.outcome = OutcomeOf(failure, result);
    if (failure != nullptr) {
        // The failure text goes behind the planned detail, so the row still names its outlets.
        row.detail = row.detail.isEmpty() ? failure->message() : row.detail + QStringLiteral(": ") + failure->message();
    }
    Add(std::move(row), done);
}

void Journal::JobEnded(const Actor& actor, int job, bool on, const QStringList& done, const QStringList& failed,
                       const device::Failure* firstFailure, bool stopped)
{
    store::LogEntry e = Row(QStringLiteral("job"), QString(), on ? QStringLiteral("on") : QStringLiteral("off"));
    e.who = actor.who;
    e.origin = actor.origin;
    // A failure outranks a stop: cancelled is written only when the failed list is empty, and
    // otherwise the outcome comes from firstFailure.
    e.outcome = stopped && failed.isEmpty() ? QStringLiteral("cancelled") : OutcomeOf(firstFailure);
    // The names go in with the last arg call, so a percent sign in them is not replaced.
    e.detail = QStringLiteral("job %1: switched %2").arg(job).arg(done.join(QStringLiteral(", ")));
    if (!failed.isEmpty()) {
        e.detail += QStringLiteral("; failed %1").arg(failed.join(QStringLiteral(", ")));
    }
    Add(std::move(e));
}

void Journal::Alarm(const RackEntry& rack, int slot, bool raised)
{
    store::LogEntry e = Row(QStringLiteral("alarm"), rack.id, raised ? QStringLiteral("raised") : QStringLiteral("cleared"));
    e.outlet = slot;
    e.detail = rack.OutletName(0, slot);
    Add(std::move(e));
}

void Journal::Link(const QString& rack, bool lost)
{
    Add(Row(QStringLiteral("link"), rack, lost ? QStringLiteral("lost") : QStringLiteral("back")));
}

void Journal::Server(bool started, const QString& venue)
{
    store::LogEntry e = Row(QStringLiteral("server"), QString(), started ? QStringLiteral("started") : QStringLiteral("stopped"));
    e.detail = venue;
    Add(std::move(e));
}

QJsonObject Journal::Json(const store::LogEntry& e)
{
    // The time is written in UTC with milliseconds, whatever the server's time zone: an atMs of 0
    // would read 1970-01-01T00:00:00.000Z.
    return QJsonObject{{key::kId, e.id},
                       {key::kAt, QDateTime::fromMSecsSinceEpoch(e.atMs, Qt::UTC).toString(Qt::ISODateWithMs)},
                       {key::kKind, e.kind},
                       {key::kRack, e.rack},
                       {key::kUnit, e.unit},
                       {key::kOutlet, e.outlet},
                       {key::kAction, e.action},
                       {key::kWho, e.who},
                       {key::kOrigin, e.origin},
                       {key::kOutcome, e.outcome},
                       {key::kDetail, e.detail}};
}

}  // namespace serve
