/*
 * Carries out what callers ask of a venue's racks: single commands, venue jobs over several racks,
 * outlet cycles and group jobs. Requests pass the role check in Refused before anything is sent;
 * then conflicts or a closed line may refuse them, and what would change something ends as a row
 * in the journal. Long work is answered with an id at once and reports through signals, while Run
 * answers through its callback. Jobs and cycles stay in maps under rising ids after they end, and
 * the oldest ended ones are dropped when a new one starts. The racks do nothing until Start is
 * called.
 */
#include "VenueCore.h"

#include <QDateTime>

#include <algorithm>

#include "Database.h"
#include "ServeKeys.h"
#include "Rack.h"
#include "Venue.h"
#include "VenueJob.h"

namespace serve {

namespace key = serve::key;

namespace {

// Finished venue jobs kept for GET /api/jobs/ID; older ones are let go.
constexpr std::size_t kKeptJobs = 100;
// Ended outlet cycles kept for GET /api/cycles.
constexpr std::size_t kKeptCycles = 20;

// Run and Cycle compare a command's action with this to send it through startCycle.
const QString kCycleAction = QStringLiteral("cycle");

Outcome FailedWith(const device::Failure& failure)
{
    Outcome o;
    o.kind = Outcome::Kind::Failed;
    o.failure = failure;
    o.message = failure.message();
    return o;
}

Outcome DoneWith(QList<device::Result> results)
{
    Outcome o;
    // Taken before the move below empties the list. The result is the last step's object; results
    // keeps them all.
    o.result = results.isEmpty() ? QJsonObject{} : results.last().object;
    o.results = std::move(results);
    return o;
}

// The middle of Refused's sentence, "WHAT switches and needs the ... role". Reads leaves the
// switch and shares the final return, which also covers a value outside the enumeration.
QString Doing(device::Effect effect)
{
    switch (effect) {
    case device::Effect::Reads: break;
    case device::Effect::Switches: return QStringLiteral("switches");
    case device::Effect::Writes: return QStringLiteral("writes a unit's settings");
    }
    return QStringLiteral("reads");
}

}  // namespace

// Builds the racks and ties their signals to the journal, but starts none, so no link change can
// come before its connection is there.
VenueCore::VenueCore(const Venue& venue, device::Timing timing, const QString& dataDir, QObject* parent)
    : QObject(parent), rackGapSeconds_(venue.rackGapSeconds), journal_(std::make_unique<Journal>(dataDir))
{
    cycleOffSeconds_ = venue.cycleOffSeconds;
    groups_ = venue.groups;
    for (const RackEntry& entry : venue.racks) {
        auto* rack = new Rack(entry, timing, this);
        connect(rack, &Rack::LinkChanged, journal_.get(), [this, rack](bool lost) { journal_->Link(rack->Entry().id, lost); });
        connect(rack, &Rack::AlarmChanged, journal_.get(),
                [this, rack](int slot, bool raised) { journal_->Alarm(rack->Entry(), slot, raised); });
        connect(rack, &Rack::CurrentsRead, journal_.get(), [this, rack](qint64 atMs, const device::PowerSlots& mA) {
            // Without a store the readings are dropped.
            if (journal_->Store() != nullptr) {
                journal_->Store()->Record(rack->Entry().id, atMs, mA);
            }
        });
        racks_ << rack;
    }
}

// The order of teardown matters. Racks and venue jobs are children of this object, but QObject
// would delete them only after the members, the journal among them, are gone, so they are deleted
// here by hand. Group jobs have no parent and would not be deleted otherwise.
VenueCore::~VenueCore()
{
    for (const auto& [id, job] : groupJobs_) {
        delete job;
    }
    // Cycles, then jobs (they hold their racks), then the racks.
    for (const auto& [id, cycle] : cycles_) {
        if (!cycle->run.isNull()) {
            // Stops the run from reporting its results to a core that is being taken down.
            cycle->run->disconnect(this);
        }
    }
    for (const auto& [id, job] : jobs_) {
        delete job;
    }
    qDeleteAll(racks_);
    racks_.clear();
    // Only a core that was started logs a stop, so start and stop rows pair up. It comes last,
    // after whatever the jobs and racks still log.
    if (started_) {
        journal_->Server(false, venueName_);
    }
}

// The name is kept for the stop row in the destructor. The start row is written before the racks
// start, so their first link rows follow it.
void VenueCore::Start(const QString& venueName)
{
    venueName_ = venueName;
    started_ = true;
    journal_->Server(true, venueName_);
    for (Rack* r : racks_) {
        r->Start();
    }
}

Rack* VenueCore::FindRack(const QString& id) const
{
    return Rack::Find(racks_, id);
}

// Launch refuses a second venue job while one runs, so the first unfinished one found is the only
// one.
VenueJob* VenueCore::RunningJob() const
{
    for (const auto& [id, job] : jobs_) {
        if (!job->IsFinished()) {
            return job;
        }
    }
    return nullptr;
}

// Null for an id that was never given out and for a job already dropped.
VenueJob* VenueCore::Job(int id) const
{
    const auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
}

// Empty means allowed. Roles are compared by the order of their enumerators, so each must rank
// above the ones before it.
std::optional<Outcome> VenueCore::Refused(device::Effect effect, const QString& what, const Caller& caller)
{
    const Role least = LeastRoleFor(effect);
    if (caller.role >= least) {
        return std::nullopt;
    }
    Outcome o;
    o.kind = Outcome::Kind::Forbidden;
    o.message = QStringLiteral("%1 %2 and needs the %3 role; %4 is %5")
                    .arg(what, Doing(effect), NameOf(least), caller.actor.who, WithArticle(caller.role));
    return o;
}

// Answers through the callback, at once for most refusals and later for a command that runs. A
// role that falls short is answered without a journal row; a failed prepare of a changing command
// does get one.
void VenueCore::Run(Rack& rack, const device::Command& command, const Caller& caller, Answer answer)
{
    // An empty command must be caught first, as everything below asks the operation.
    if (command.operation == nullptr) {
        answer(FailedWith(device::BadArguments(QStringLiteral("rack %1: no such command").arg(rack.Entry().id))));
        return;
    }
    const device::Change change = command.Changes();
    // Before anything is checked or sent: a role that does not reach changes nothing.
    if (const std::optional<Outcome> refused = Refused(change.effect, command.Text(), caller)) {
        answer(*refused);
        return;
    }
    // A cycle gets a record of its own and can be cancelled, so it leaves here before the plain
    // row is made and the plan prepared.
    if (change.action == kCycleAction) {
        startCycle(rack, command, change, caller, std::move(answer));
        return;
    }
    std::optional<store::LogEntry> row;
    // A read leaves the row empty, and an empty row means "do not log" in the rest of both Run
    // functions.
    if (change.effect != device::Effect::Reads) {
        row = Journal::Changed(rack.Entry(), change, command.Text());
    }
    device::Plan plan;
    try {
        plan = command.operation->prepare(*command.operation, command.args, command.options);
    } catch (const device::Failure& f) {
        // A command that would change something is logged even when refused.
        const Outcome o = FailedWith(f);
        if (!row) {
            answer(o);
            return;
        }
        journal_->Ended(*row, caller.actor, &f, [answer, o] { answer(o); });
        return;
    }
    Run(rack, std::move(plan), row, change.effect, caller, std::move(answer));
}

// Takes a plan that is already prepared. It checks the role itself, so a call that does not come
// through the command overload is held to it too.
void VenueCore::Run(Rack& rack, device::Plan plan, std::optional<store::LogEntry> row, device::Effect effect,
                    const Caller& caller, Answer answer)
{
    if (const std::optional<Outcome> refused = Refused(effect, QStringLiteral("this command"), caller)) {
        answer(*refused);
        return;
    }
    // What it changed is in the log before the answer goes.
    const auto ended = [this, row, actor = caller.actor, answer](const Outcome& o) {
        if (!row) {
            answer(o);
            return;
        }
        journal_->Ended(*row, actor, o.failure ? &*o.failure : nullptr, [answer, o] { answer(o); }, o.result);
    };
    if (!rack.IsOpen()) {
        // Goes through ended, so a change that met a closed line is logged as failed.
        ended(FailedWith(rack.NotOpen()));
        return;
    }
    rack.Run(std::move(plan), [ended](const device::OperationRun& run) {
        // A failed run hands on its failure only; results of steps that went through before it are
        // not in the outcome.
        ended(run.failure() ? FailedWith(*run.failure()) : DoneWith(run.results()));
    });
}

// Starts a job over the given racks and returns its id without waiting. Any unfinished group job
// blocks it, whichever outlets that one touches, because a venue job works on whole racks.
Outcome VenueCore::Launch(bool on, QList<Rack*> racks, const Caller& caller)
{
    if (const std::optional<Outcome> refused =
            Refused(device::Effect::Switches, QStringLiteral("a venue job"), caller)) {
        return *refused;
    }
    if (const VenueJob* running = RunningJob()) {
        Outcome o;
        o.kind = Outcome::Kind::Busy;
        o.message = QStringLiteral("venue job %1 (%2) is still running").arg(running->Id()).arg(running->Action());
        return o;
    }
    for (const auto& [groupJobId, groupJob] : groupJobs_) {
        if (!groupJob->IsFinished()) {
            Outcome o;
            o.kind = Outcome::Kind::Busy;
            o.message = QStringLiteral("group job %1 (%2 %3) is still running").arg(groupJobId).arg(groupJob->Of().id, groupJob->ActionName());
            return o;
        }
    }
    if (!on) {
        // Racks a, b, c are switched off as c, b, a. The list is this function's own copy, so the
        // caller's order stays.
        std::reverse(racks.begin(), racks.end());
    }
    const int id = ++lastJob_;
    // Seconds to milliseconds: a gap of 0.5 becomes 500.
    auto* job = new VenueJob(id, on, racks, int(rackGapSeconds_ * 1000), this);
    jobs_[id] = job;
    // The lowest id, the oldest job, goes first. If that one is still running the loop stops, so
    // the map may hold more than 100 for a while, but a running job is never deleted.
    while (jobs_.size() > kKeptJobs && jobs_.begin()->second->IsFinished()) {
        delete jobs_.begin()->second;
        jobs_.erase(jobs_.begin());
    }
    // Each rack's switch and the job's end are logged; the first failure says how it ended.
    const Actor actor = caller.actor;
    // Shared because two lambdas need the same value: RackEnded fills it, Finished reads it. It
    // holds a copy of the failure, not the signal's pointer.
    auto firstFailure = std::make_shared<std::optional<device::Failure>>();
    connect(job, &VenueJob::RackEnded, this,
            [this, on, id, actor, firstFailure](Rack* rack, const device::Failure* failure, const QJsonObject& result) {
                if (failure != nullptr && !*firstFailure) {
                    *firstFailure = *failure;
                }
                journal_->Ended(Journal::JobRack(rack->Entry(), on, id), actor, failure, {}, result);
            });
    connect(job, &VenueJob::Finished, this, [this, job, on, id, actor, firstFailure] {
        journal_->JobEnded(actor, id, on, job->Done(), job->Failed(), *firstFailure ? &**firstFailure : nullptr,
                           !job->Left().isEmpty());
    });
    connect(job, &VenueJob::Changed, this, [this, job] { emit JobChanged(*job); });
    // Only after the connections, so nothing the job reports while starting is missed.
    job->Start();
    Outcome o;
    o.result = QJsonObject{{key::kJob, id}};
    return o;
}

// --- outlet cycles -------------------------------------------------------------

Outcome VenueCore::Cycle(Rack& rack, const device::Command& command, const Caller& caller)
{
    // The operation is tested first, so an empty command is not asked what it changes.
    if (command.operation == nullptr || command.Changes().action != kCycleAction) {
        return FailedWith(device::BadArguments(QStringLiteral("rack %1: not an outlet cycle").arg(rack.Entry().id)));
    }
    const device::Change change = command.Changes();
    if (const std::optional<Outcome> refused = Refused(change.effect, command.Text(), caller)) {
        return *refused;
    }
    // Refused on the spot (bad words, the line not open) answers here; a cycle under way answers later.
    std::optional<Outcome> refusedNow;
    // The callback does nothing because the caller gets the id now. A refusal is told by
    // refusedNow, not by the 0 that startCycle then returns.
    const int id = startCycle(rack, command, change, caller, [](const Outcome&) {}, &refusedNow);
    if (refusedNow) {
        return *refusedNow;
    }
    Outcome o;
    o.result = QJsonObject{{key::kCycle, id}};
    return o;
}

// Serves both Run, which answers when the cycle ends, and Cycle, which needs to know at once
// whether it began. The command is a copy because the off-time is filled in here.
int VenueCore::startCycle(Rack& rack, device::Command command, const device::Change& change, const Caller& caller, Answer answer,
                          std::optional<Outcome>* refusedNow)
{
    // The request's off-time wins, then the venue's, then OffTime's default. With 0 in the request
    // and 10 in the venue it is 10. This must be settled before the row is worded and the plan
    // prepared.
    if (command.options.offSeconds == 0) {
        command.options.offSeconds = cycleOffSeconds_ > 0 ? cycleOffSeconds_ : device::OffTime::kDefaultSeconds;
    }
    store::LogEntry row = Journal::Changed(rack.Entry(), change, command.Text());
    const QString offTime = QStringLiteral("off %1 s").arg(command.options.offSeconds);
    row.detail = row.detail.isEmpty() ? offTime : row.detail + QStringLiteral(", ") + offTime;
    const Actor actor = caller.actor;
    // Answers one way only: into refusedNow when that is given, otherwise through the callback
    // once the row is logged. Capturing by reference is fine as it runs only inside this call; the
    // inner lambda, which may outlive it, copies.
    const auto refuse = [&](const device::Failure& f) {
        const Outcome o = FailedWith(f);
        if (refusedNow != nullptr) {
            *refusedNow = o;
            journal_->Ended(row, actor, &f);
        } else {
            journal_->Ended(row, actor, &f, [answer, o] { answer(o); });
        }
        return 0;
    };
    device::Plan plan;
    try {
        // Prepared before the line is checked, so bad arguments are reported even when the rack is
        // not open. Neither refusal uses up a cycle id.
        plan = command.operation->prepare(*command.operation, command.args, command.options);
    } catch (const device::Failure& f) {
        return refuse(f);
    }
    if (!rack.IsOpen()) {
        return refuse(device::Failure(device::Failure::Kind::LineLost,
                                      QStringLiteral("rack %1: the line is %2").arg(rack.Entry().id, rack.LinkState())));
    }
    const int id = ++lastCycle_;
    auto owned = std::make_unique<OutletCycle>();
    OutletCycle* cycle = owned.get();
    cycle->id = id;
    cycle->rack = rack.Entry().id;
    cycle->unit = change.unit;
    cycle->outlet = change.outlet;
    cycle->offSeconds = command.options.offSeconds;
    cycle->actor = actor;
    cycles_[id] = std::move(owned);
    // Drops the oldest ended cycles beyond 20 and stops at one still under way. The new cycle has
    // the highest id and is not reached, so the plain pointer to it stays good.
    while (cycles_.size() > kKeptCycles && cycles_.begin()->second->IsEnded()) {
        cycles_.erase(cycles_.begin());
    }
    // Sent before the run starts, so listeners know the cycle before its first change.
    emit CycleChanged(cycle->ToJson());

    // The run holds the callback and could call it after the core is gone; the guarded pointer
    // then reads null.
    QPointer<VenueCore> self(this);
    const auto ended = [self, id, row, actor, answer](const device::OperationRun& run) {
        if (self.isNull()) {
            return;
        }
        // Looked up by id each time, as the record may have been dropped. The count keeps
        // operator[] from adding an empty entry.
        OutletCycle* c = self->cycles_.count(id) != 0 ? self->cycles_[id].get() : nullptr;
        std::optional<device::Failure> failure = run.failure();
        Outcome o = failure ? FailedWith(*failure) : DoneWith(run.results());
        if (c != nullptr) {
            // Must be read before the next line overwrites the phase.
            const bool wasOff = c->phase == OutletCycle::Phase::Waiting;
            c->phase = OutletCycle::Phase::Ended;
            // Three endings: success means on; a run that ended in its pause means off; any other
            // failure leaves outletState as it was last set, since the switch may have failed
            // halfway.
            if (!failure) {
                c->outletState = QStringLiteral("on");
            } else if (wasOff && run.EndedInPause()) {
                // The on never went: the outlet stays off, and the row says so.
                c->outletState = QStringLiteral("off");
                // The kind is kept and only the text grows, to "...; the outlet is left off
                // (cancelled by NAME)". A cancel that comes too late to stop the on is not
                // mentioned.
                failure = device::Failure(failure->kind(), failure->message() + QStringLiteral("; the outlet is left off"));
                if (!c->cancelledBy.isEmpty()) {
                    failure = device::Failure(failure->kind(), failure->message() + QStringLiteral(" (cancelled by %1)").arg(c->cancelledBy));
                }
                // Rebuilt so the answer carries the same text as the journal.
                o = FailedWith(*failure);
            }
            c->outcome = Journal::OutcomeOf(failure ? &*failure : nullptr, o.result);
            emit self->CycleChanged(c->ToJson());
        }
        self->journal_->Ended(row, actor, failure ? &*failure : nullptr, [answer, o] { answer(o); }, o.result);
    };
    cycle->run = rack.Run(std::move(plan), ended);
    // The run may already be over when Run returns, and then there is no off-time to watch.
    if (!cycle->run.isNull() && !cycle->run->IsFinished()) {
        // Widened before multiplying, so a large number of seconds cannot overflow an int.
        const qint64 offMs = qint64(cycle->offSeconds) * 1000;
        connect(cycle->run, &device::OperationRun::ResultMade, this, [this, id, offMs] {
            OutletCycle* c = cycles_.count(id) != 0 ? cycles_[id].get() : nullptr;
            // The first result is the off's: the off-time runs.
            if (c == nullptr || c->phase != OutletCycle::Phase::Switching) {
                return;
            }
            c->phase = OutletCycle::Phase::Waiting;
            c->outletState = QStringLiteral("off");
            // The expected time of the on, counted from the arrival of the off's result: with 10
            // s, now plus 10000 ms. It is for display; the plan does the waiting.
            c->onAtMs = QDateTime::currentMSecsSinceEpoch() + offMs;
            emit CycleChanged(c->ToJson());
        });
    }
    return id;
}

// Stops a cycle that is under way; during the off-time this leaves the outlet off. One that has
// ended is answered as busy, with how it ended.
Outcome VenueCore::Cancel(int id, const Caller& caller)
{
    const auto it = cycles_.find(id);
    if (it == cycles_.end()) {
        return FailedWith(device::BadArguments(QStringLiteral("no cycle %1").arg(id)));
    }
    OutletCycle& cycle = *it->second;
    if (const std::optional<Outcome> refused = Refused(device::Effect::Switches, QStringLiteral("cancelling a cycle"), caller)) {
        return *refused;
    }
    if (cycle.IsEnded() || cycle.run.isNull()) {
        Outcome o;
        o.kind = Outcome::Kind::Busy;
        o.message = QStringLiteral("cycle %1 has ended (%2)").arg(id).arg(cycle.outcome);
        return o;
    }
    // Set before Stop, which may end the run at once, and the ending reads this name for its
    // message.
    cycle.cancelledBy = caller.actor.who;
    cycle.run->Stop();
    Outcome o;
    o.result = cycle.ToJson();
    return o;
}

// The pointer is good until startCycle drops the ended cycle; do not keep it.
const OutletCycle* VenueCore::FindCycle(int id) const
{
    const auto it = cycles_.find(id);
    return it == cycles_.end() ? nullptr : it->second.get();
}

// In order of id, oldest first. The pointers hold only until a later cycle pushes old ones out.
QList<const OutletCycle*> VenueCore::Cycles() const
{
    QList<const OutletCycle*> list;
    for (const auto& [id, cycle] : cycles_) {
        list << cycle.get();
    }
    return list;
}

// --- groups ---------------------------------------------------------------------

const Group* VenueCore::FindGroup(const QString& id) const
{
    for (const Group& g : groups_) {
        if (g.id == id) {
            return &g;
        }
    }
    return nullptr;
}

const GroupJob* VenueCore::LastGroupJob(const QString& group) const
{
    // Ids rise, so walking backwards meets the group's newest job first, running or ended. Null
    // when it has none or its jobs were dropped.
    for (auto it = groupJobs_.rbegin(); it != groupJobs_.rend(); ++it) {
        if (it->second->Of().id == group) {
            return it->second;
        }
    }
    return nullptr;
}

Outcome VenueCore::LaunchGroup(const Group& group, GroupJob::Action action, const Caller& caller)
{
    if (const std::optional<Outcome> refused =
            Refused(device::Effect::Switches, QStringLiteral("group %1").arg(group.id), caller)) {
        return *refused;
    }
    // Only a trial number: lastGroupJob_ moves on after the checks, so a refused job uses up no
    // id.
    const int id = lastGroupJob_ + 1;
    // Built before the conflict checks because they need its steps. Until it is accepted the
    // unique_ptr owns it, so a refusal deletes it.
    auto job = std::make_unique<GroupJob>(id, group, action,
                                          cycleOffSeconds_ > 0 ? cycleOffSeconds_ : device::OffTime::kDefaultSeconds, racks_);
    // Two jobs never switch the same outlet at once.
    const auto busy = [](const QString& message) {
        Outcome o;
        o.kind = Outcome::Kind::Busy;
        o.message = message;
        return o;
    };
    for (const GroupJob::Step& s : job->Steps()) {
        for (const auto& [otherId, other] : groupJobs_) {
            // Compared outlet by outlet: two groups on the same rack may run together if they
            // share no outlet. A running venue job, below, blocks whatever the outlets are.
            if (!other->IsFinished() && other->Touches(s.rackId, s.unit, s.outlet)) {
                return busy(QStringLiteral("group job %1 (%2 %3) is still switching rack %4 outlet %5")
                                .arg(otherId).arg(other->Of().id, other->ActionName(), s.rackId).arg(s.outlet));
            }
        }
        if (const VenueJob* venueJob = RunningJob()) {
            return busy(QStringLiteral("venue job %1 (%2) is still running").arg(venueJob->Id()).arg(venueJob->Action()));
        }
    }
    lastGroupJob_ = id;
    GroupJob* j = job.release();
    // With no parent the map is its only owner, and it is deleted in the loop below or in the
    // destructor.
    j->setParent(nullptr);
    groupJobs_[id] = j;
    while (groupJobs_.size() > kKeptJobs && groupJobs_.begin()->second->IsFinished()) {
        delete groupJobs_.begin()->second;
        groupJobs_.erase(groupJobs_.begin());
    }
    const Actor actor = caller.actor;
    // Copied, as the steps end after this call, when the group reference may no longer hold.
    const QString groupId = group.id;
    auto firstFailure = std::make_shared<std::optional<device::Failure>>();
    connect(j, &GroupJob::StepEnded, this,
            [this, id, actor, groupId, firstFailure](const GroupJob::Step& s, const device::Failure* failure, const QJsonObject& result) {
                if (failure != nullptr && !*firstFailure) {
                    *firstFailure = *failure;
                }
                // A step knows its rack by id only; one whose rack is not found gets no row.
                const Rack* rack = FindRack(s.rackId);
                if (rack != nullptr) {
                    journal_->Ended(Journal::GroupOutlet(rack->Entry(), s.unit, s.outlet, s.on, groupId, id), actor, failure, {}, result);
                }
            });
    connect(j, &GroupJob::Finished, this, [this, j, id, actor, groupId, firstFailure] {
        const QJsonObject o = j->ToJson();
        // Done and left come from the job's JSON as counts. Any step left over tells the journal
        // that the job stopped early.
        journal_->GroupJobEnded(actor, id, groupId, j->ActionName(), o.value(key::kDone).toInt(), j->Failed(),
                                *firstFailure ? &**firstFailure : nullptr, o.value(key::kLeft).toInt() > 0);
    });
    connect(j, &GroupJob::Changed, this, [this, j] { emit GroupJobChanged(j->ToJson()); });
    j->Start();
    Outcome o;
    o.result = QJsonObject{{key::kJob, id}};
    return o;
}

}  // namespace serve
