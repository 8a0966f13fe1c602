/*
 * Makes the rows of the event log, hands them to the database and announces each one when it is
 * stored. The row builders describe what was switched or written; Ended then adds who asked for
 * it, how it ended and any failure, while job, alarm, link and server rows are built and added in
 * one call. Add is the one way to the database, and rows added while none is open are not kept. A
 * database that fails to open is tried again on a timer, and changes of its health become rows
 * too.
 */
#include "Journal.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

#include "Database.h"
#include "ServeKeys.h"
#include "Protocol.h"
#include "Ranges.h"
#include "Venue.h"

namespace serve {

namespace key = serve::key;

namespace {

// A database that could not be opened at all is tried again this often.
constexpr int kRetryMs = 5000;

store::LogEntry Row(LogKind kind, const QString& rack, const QString& action)
{
    store::LogEntry e;
    e.kind = NameOf(kind);
    e.rack = rack;
    e.action = action;
    return e;
}

// The names given to every outlet of the rack (a venue job, device or
// system on/off switches them all).
QString AllNames(const RackEntry& rack)
{
    QStringList names;
    // A power rack keeps its names under unit 0; a korvel rack has a list for each unit.
    const QList<int> units = rack.protocol == device::Protocol::Power ? QList<int>{0} : rack.units;
    for (const int u : units) {
        QStringList unitNames = rack.NamesOf(u);
        // Cut by position, so it must come before the empty names are dropped; afterwards a later
        // name could slip in among the outlets.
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

const QStringList& LogKindNames()
{
    // NameOf uses the enum's value as the position here, so a new kind goes at the same place in
    // both.
    static const QStringList names{QStringLiteral("switch"), QStringLiteral("config"),   QStringLiteral("job"),
                                   QStringLiteral("alarm"),  QStringLiteral("link"),     QStringLiteral("server"),
                                   QStringLiteral("schedule"), QStringLiteral("notify"), QStringLiteral("log")};
    return names;
}

QString NameOf(LogKind kind)
{
    return LogKindNames().at(int(kind));
}

Journal::Journal(const QString& dir, QObject* parent) : QObject(parent), dir_(dir)
{
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &Journal::open);
    // Without a folder db_ stays null and the retry timer is never started; Problem() keeps giving
    // this text.
    if (dir_.isEmpty()) {
        openProblem_ = QStringLiteral("no data folder: nothing is kept");
        return;
    }
    // Signals sent during this first try reach no one, as nothing can be connected yet; the owner
    // has to read Healthy() itself.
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
        // db_ is null here, so this tells listeners but adds no row. Later tries that fail with
        // the same text are silent.
        setHealth(false, openProblem_);
        retry_.start();
        return;
    }
    retry_.stop();
    openProblem_.clear();
    // The store's present state is read after connecting, so a problem it already has is taken
    // over as well.
    connect(db_.get(), &store::Database::HealthChanged, this, &Journal::setHealth);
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
    // Both must match to be ignored: a new problem text while still failing is announced and
    // logged again.
    if (healthy == healthy_ && problem == problem_) {
        return;
    }
    // Stored before the row is added, because Add asks Healthy() to decide whether a caller waits.
    healthy_ = healthy;
    problem_ = problem;
    emit HealthChanged(healthy, problem);
    // The log's own row: kept with the rest while it cannot be written.
    if (db_ != nullptr) {
        store::LogEntry e = Row(LogKind::Log, QString(), healthy ? QStringLiteral("back") : QStringLiteral("failed"));
        e.detail = healthy ? (db_->Dropped() > 0 ? QStringLiteral("%1 rows lost").arg(db_->Dropped()) : QString()) : problem;
        Add(std::move(e));
    }
}

void Journal::Add(store::LogEntry row, const std::function<void()>& done)
{
    // Stamped when added, not when written, so a row that waits in the store keeps the time of its
    // event.
    row.atMs = row.atMs > 0 ? row.atMs : QDateTime::currentMSecsSinceEpoch();
    // As the store keeps it: the live stream and the notify targets tell no more than the log holds.
    row.detail = store::CutDetail(row.detail);
    // Nothing can be stored, but done must still run, or the caller's answer would never go out.
    if (db_ == nullptr) {
        if (done) {
            done();
        }
        return;
    }
    // While the log cannot be written the row waits in the store and the answer does not.
    const bool waitForIt = Healthy() && done;
    if (!waitForIt && done) {
        done();
    }
    QPointer<Journal> self(this);
    // The callback owns copies of the row and of done, so it does not need the journal to be
    // alive; the guarded pointer is for the signal alone.
    db_->Append(row, [self, row, waitForIt, done](qint64 id) mutable {
        // Without a positive id the row was not stored and is not announced, yet a waiting caller
        // is still answered below.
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

store::LogEntry Journal::Changed(const RackEntry& rack, const device::Change& change, const QString& command)
{
    if (change.effect == device::Effect::Writes) {
        // A table or an address written: the command is its own detail.
        store::LogEntry e = Row(LogKind::Config, rack.id, change.action);
        e.unit = change.unit;
        e.detail = command;
        return e;
    }
    store::LogEntry e = Row(LogKind::Switch, rack.id, change.action);
    e.unit = change.unit;
    e.outlet = change.outlet;
    // Tested first, as outlet 0 stands for all of them and has no single name to look up.
    if (change.outlet == 0) {  // the device or the system: every outlet
        e.detail = AllNames(rack);
    } else if (change.opened != 0) {  // a linked switch: one goes off, then the other on
        // Outlets named Fan and Amp give "Fan -> Amp". If one has no name its side stays blank and
        // the arrow still shows the order; if neither has, the detail is empty.
        const QString off = rack.OutletName(change.unit, change.opened);
        const QString on = rack.OutletName(change.unit, change.outlet);
        e.detail = off.isEmpty() && on.isEmpty() ? QString() : QStringLiteral("%1 -> %2").arg(off, on);
    } else {
        e.detail = rack.OutletName(change.unit, change.outlet);
    }
    return e;
}

store::LogEntry Journal::JobRack(const RackEntry& rack, bool on, int job)
{
    store::LogEntry e = Row(LogKind::Switch, rack.id, on ? QStringLiteral("on") : QStringLiteral("off"));
    const QString names = AllNames(rack);
    // Reads "job 7: Amp, Fan", or just "job 7" when no outlet has a name. Unit and outlet are not
    // set, since the row is for the whole rack.
    e.detail = QStringLiteral("job %1").arg(job) + (names.isEmpty() ? QString() : QStringLiteral(": ") + names);
    return e;
}

store::LogEntry Journal::GroupOutlet(const RackEntry& rack, int unit, int outlet, bool on, const QString& group, int job)
{
    // Built through Changed, so the outlet's name is found as for a switch made by itself. The
    // command text is used for writes alone and is empty here.
    store::LogEntry e = Changed(rack, device::Switching(on ? QStringLiteral("on") : QStringLiteral("off"), unit, outlet), QString());
    const QString where = QStringLiteral("group %1, job %2").arg(group).arg(job);
    e.detail = e.detail.isEmpty() ? where : where + QStringLiteral(": ") + e.detail;
    return e;
}

store::LogEntry Journal::Scan(const QString& rack, const QString& range)
{
    store::LogEntry e = Row(LogKind::Config, rack, QStringLiteral("scanned"));
    e.detail = range;
    return e;
}

store::LogEntry Journal::ConfigWritten(const QString& rack, int unit)
{
    store::LogEntry e = Row(LogKind::Config, rack, QStringLiteral("written"));
    e.unit = unit;
    return e;
}

QString Journal::OutcomeOf(const device::Failure* failure, const QJsonObject& result)
{
    if (failure == nullptr) {
        // A result without the sent flag, an empty one included, counts as acknowledged.
        return result.value(key::kSent).toBool() ? QStringLiteral("sent") : QStringLiteral("acknowledged");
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
    case Kind::BadArguments: break;
    }
    // Bad arguments end here, and so would a kind the switch does not list.
    return QStringLiteral("refused");
}

void Journal::Ended(store::LogEntry row, const Actor& actor, const device::Failure* failure, const std::function<void()>& done,
                    const QJsonObject& result)
{
    row.who = actor.who;
    row.origin = actor.origin;
    row.outcome = OutcomeOf(failure, result);
    if (failure != nullptr) {
        // The message follows what the builder wrote, as in "Amp: message"; an empty detail takes
        // it without the colon.
        row.detail = row.detail.isEmpty() ? failure->message() : row.detail + QStringLiteral(": ") + failure->message();
    }
    Add(std::move(row), done);
}

void Journal::JobEnded(const Actor& actor, int job, bool on, const QStringList& done, const QStringList& failed,
                       const device::Failure* firstFailure, bool stopped)
{
    store::LogEntry e = Row(LogKind::Job, QString(), on ? QStringLiteral("on") : QStringLiteral("off"));
    e.who = actor.who;
    e.origin = actor.origin;
    // A stop counts as cancelled when nothing failed; otherwise the first failure gives the
    // outcome. It must be passed whenever failed is not empty, since nullptr reads as success.
    e.outcome = stopped && failed.isEmpty() ? QStringLiteral("cancelled") : OutcomeOf(firstFailure);
    e.detail = QStringLiteral("job %1: switched %2").arg(job).arg(done.join(QStringLiteral(", ")));
    if (!failed.isEmpty()) {
        e.detail += QStringLiteral("; failed %1").arg(failed.join(QStringLiteral(", ")));
    }
    Add(std::move(e));
}

void Journal::GroupJobEnded(const Actor& actor, int job, const QString& group, const QString& action, int done, int failed,
                            const device::Failure* firstFailure, bool stopped)
{
    store::LogEntry e = Row(LogKind::Job, QString(), action);
    e.who = actor.who;
    e.origin = actor.origin;
    // Same rule as for a venue job, but with counts: the detail reads "group stage, job 7:
    // switched 5 outlets; failed 1".
    e.outcome = stopped && failed == 0 ? QStringLiteral("cancelled") : OutcomeOf(firstFailure);
    e.detail = QStringLiteral("group %1, job %2: switched %3 outlets").arg(group).arg(job).arg(done);
    if (failed > 0) {
        e.detail += QStringLiteral("; failed %1").arg(failed);
    }
    Add(std::move(e));
}

void Journal::Alarm(const RackEntry& rack, int slot, bool raised)
{
    store::LogEntry e = Row(LogKind::Alarm, rack.id, raised ? QStringLiteral("raised") : QStringLiteral("cleared"));
    e.outlet = slot;
    // Looked up under unit 0, where a power rack's names are; the slot number serves as the
    // outlet.
    e.detail = rack.OutletName(0, slot);
    Add(std::move(e));
}

void Journal::Link(const QString& rack, bool lost)
{
    // Like alarm and server rows, it sets no actor and no outcome.
    Add(Row(LogKind::Link, rack, lost ? QStringLiteral("lost") : QStringLiteral("back")));
}

void Journal::Server(bool started, const QString& venue)
{
    store::LogEntry e = Row(LogKind::Server, QString(), started ? QStringLiteral("started") : QStringLiteral("stopped"));
    e.detail = venue;
    Add(std::move(e));
}

QJsonObject Journal::Json(const store::LogEntry& e)
{
    // The time goes out in UTC with milliseconds, whatever the venue's zone. Rows sent with Stored
    // already carry the store's id.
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
