// What the venue does by itself: its schedule's entries run as venue jobs,
// its log's rows go out to the notify targets of the venue file, and the
// schedule's hold is kept in the data folder across restarts.
#include <QDateTime>
#include <QHttpServerRequest>

#include "Database.h"
#include "ServeKeys.h"
#include "Rack.h"
#include "Server.h"

namespace serve {

namespace key = serve::key;

namespace {

// startSchedule reads the hold back under the names holdSchedule wrote it with; under a changed
// name, a hold already stored would not be found.
const QString kHeldSetting = QStringLiteral("schedule.held");
const QString kHeldBySetting = QStringLiteral("schedule.held_by");

// The notify event a log row is: a line lost or back has events of its own.
QString EventOf(const store::LogEntry& row)
{
    if (row.kind == NameOf(LogKind::Link)) {
        return row.action == QLatin1String("lost") ? QStringLiteral("lost") : QStringLiteral("back");
    }
    return row.kind;
}

// Names the schedule itself as the doer; holdSchedule overwrites who and origin, since there a
// person acts.
store::LogEntry ScheduleRow(const QString& action, const QString& detail, qint64 atMs = 0)
{
    store::LogEntry row;
    row.atMs = atMs;
    row.kind = NameOf(LogKind::Schedule);
    row.action = action;
    row.who = QStringLiteral("schedule");
    row.origin = QStringLiteral("schedule");
    row.detail = detail;
    return row;
}

}  // namespace

// Builds the scheduler and the notifier and connects them to the log, but does not start the
// schedule: startSchedule does that once a stored hold is back in place. core_ must exist by now,
// as its log is connected here.
void Server::wireAutomation()
{
    QStringList ids;
    for (const RackEntry& r : venue_.racks) {
        ids << r.id;
    }
    scheduler_ = std::make_unique<Scheduler>(automation_.schedule, automation_.timeZone, ids, options_.clock);
    connect(scheduler_.get(), &Scheduler::Due, this, &Server::scheduled);
    connect(scheduler_.get(), &Scheduler::Missed, this, [this](int entry, qint64 atMs) {
        // The signals carry an index into Entries(), not an id of the entry.
        const ScheduleEntry& e = scheduler_->Entries().at(entry);
        // The due time goes into the text, in UTC; the row itself is given no time here.
        core_->Log().Add(ScheduleRow(QStringLiteral("missed"),
                                  QStringLiteral("%1 %2, due %3").arg(e.At(), e.Action(),
                                                                      QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC).toString(Qt::ISODate))));
    });
    connect(scheduler_.get(), &Scheduler::Skipped, this, [this](int entry, qint64) {
        const ScheduleEntry& e = scheduler_->Entries().at(entry);
        core_->Log().Add(ScheduleRow(QStringLiteral("skipped"),
                                  QStringLiteral("%1 %2: held by %3").arg(e.At(), e.Action(), scheduler_->HeldBy())));
    });

    notifier_ = std::make_unique<Notifier>(venue_.name, automation_.notify);
    // Hooked to Stored, so what goes out is a row the log has taken. The event is the row's kind,
    // except that a Link row goes out as "lost" or "back".
    connect(&core_->Log(), &Journal::Stored, notifier_.get(), [this](const store::LogEntry& row) {
        // A target's own failures are logged, never sent on: a dead target would feed itself.
        if (row.kind != NameOf(LogKind::Notify)) {
            notifier_->Send(EventOf(row), Journal::Json(row));
        }
    });
    // Shared by the two connections below, which each copy it because this local ends with the
    // function. Its rows are of the Notify kind, which the filter above holds back.
    const auto failed = [this](const QString& action, const QUrl& url, const QString& event, const QString& why) {
        store::LogEntry row;
        row.kind = NameOf(LogKind::Notify);
        row.action = action;
        // The address is logged without its user name and password.
        row.detail = QStringLiteral("%1 %2: %3").arg(url.toString(QUrl::RemoveUserInfo), event, why);
        core_->Log().Add(row);
    };
    connect(notifier_.get(), &Notifier::GaveUp, this,
            [failed](const QUrl& url, const QString& event, int status, const QString& reason) {
                // A status above 0 is put before the reason, as in "HTTP 503, ..."; without one
                // the reason stands alone.
                failed(QStringLiteral("failed"), url, event, status > 0 ? QStringLiteral("HTTP %1, %2").arg(status).arg(reason) : reason);
            });
    connect(notifier_.get(), &Notifier::Dropped, this, [failed](const QUrl& url, const QString& event, qint64 dropped) {
        failed(QStringLiteral("dropped"), url, event, QStringLiteral("queue full, %1 dropped so far").arg(dropped));
    });
}

// The hold is restored before Start, so the scheduler is already held when it begins. With no
// store there is nothing to restore and it starts unheld.
void Server::startSchedule()
{
    store::Database* db = core_->Log().Store();
    if (db != nullptr && db->Setting(kHeldSetting) == QLatin1String("1")) {
        scheduler_->SetHeld(true, db->Setting(kHeldBySetting));
    }
    scheduler_->Start();
}

// Turns a due entry into a group's job or a venue job. It does not wait for the job: the outcome
// only says whether it was launched.
void Server::scheduled(int entry, qint64 atMs)
{
    const ScheduleEntry& e = scheduler_->Entries().at(entry);
    QList<Rack*> order;
    for (const QString& id : scheduler_->RacksOf(entry)) {
        // An id for which no rack is found is left out, and the others still run.
        if (Rack* r = FindRack(id)) {
            order << r;
        }
    }
    // The schedule switches as an operator would.
    const Caller schedule{Role::Operator, Actor{QStringLiteral("schedule"), QStringLiteral("schedule")}};
    const Group* group = e.group.isEmpty() ? nullptr : core_->FindGroup(e.group);
    const Outcome o = group != nullptr ? core_->LaunchGroup(*group, e.on ? GroupJob::Action::On : GroupJob::Action::Off, schedule)
                                       : core_->Launch(e.on, order, schedule);
    // A launch that was refused, for example as Busy while another job runs, is logged as skipped
    // with the reason and stamped with the time the entry was due. A rack that fails later, within
    // the job, does not come through here.
    if (o.kind != Outcome::Kind::Done) {
        core_->Log().Add(ScheduleRow(QStringLiteral("skipped"), QStringLiteral("%1 %2: %3").arg(e.At(), e.Action(), o.message), atMs));
    }
}

QJsonObject Server::scheduleSummary() const
{
    const QJsonObject all = scheduler_->ToJson();
    // Only the hold and the next run are taken from the full schedule, which scheduleRoute answers
    // whole.
    return QJsonObject{{key::kHeld, all.value(key::kHeld)}, {key::kNext, all.value(key::kNext)}};
}

void Server::scheduleRoute(const Call& call)
{
    Json(call.responder, 200, scheduler_->ToJson());
}

void Server::scheduleHoldRoute(const Call& call)
{
    holdSchedule(true, call);
}

void Server::scheduleReleaseRoute(const Call& call)
{
    holdSchedule(false, call);
}

void Server::holdSchedule(bool hold, const Call& call)
{
    // Said again, it changes nothing and is not logged again.
    if (scheduler_->Held() == hold) {
        // Answered like a change that worked. A second person asking for a hold does not replace
        // the name of the first.
        Json(call.responder, 200, scheduler_->ToJson());
        return;
    }
    const Actor actor = callerOf(call).actor;
    scheduler_->SetHeld(hold, hold ? actor.who : QString());
    // Without a store the hold still applies but does not outlast the process. A release writes
    // "0" and an empty name, and startSchedule takes only "1" as held.
    if (store::Database* db = core_->Log().Store()) {
        db->SetSetting(kHeldSetting, hold ? QStringLiteral("1") : QStringLiteral("0"));
        db->SetSetting(kHeldBySetting, hold ? actor.who : QString());
    }
    store::LogEntry row = ScheduleRow(hold ? QStringLiteral("held") : QStringLiteral("released"), QString());
    // The row names the caller who held or released it, not the schedule.
    row.who = actor.who;
    row.origin = actor.origin;
    // The answer is sent from Add's callback, after this function has returned, so the responder
    // is kept in a value the callback owns instead of through call.
    const Later later = Keep(call.responder, call.socket);
    // The schedule is read when the callback runs, so the answer shows its state at that moment.
    core_->Log().Add(row, [this, later] { Json(later, 200, scheduler_->ToJson()); });
}

}  // namespace serve
