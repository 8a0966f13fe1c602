#include "VenueCore.h"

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
    o.result = results.isEmpty() ? QJsonObject{} : results.last().object;
    o.results = std::move(results);
    return o;
}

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

VenueCore::VenueCore(const Venue& venue, device::Timing timing, const QString& dataDir, QObject* parent)
    : QObject(parent), rackGapSeconds_(venue.rackGapSeconds), journal_(std::make_unique<Journal>(dataDir))
{
    for (const RackEntry& entry : venue.racks) {
        auto* rack = new Rack(entry, timing, this);
        connect(rack, &Rack::LinkChanged, journal_.get(), [this, rack](bool lost) { journal_->Link(rack->Entry().id, lost); });
        connect(rack, &Rack::AlarmChanged, journal_.get(),
                [this, rack](int slot, bool raised) { journal_->Alarm(rack->Entry(), slot, raised); });
        connect(rack, &Rack::CurrentsRead, journal_.get(), [this, rack](qint64 atMs, const device::PowerSlots& mA) {
            if (journal_->Store() != nullptr) {
                journal_->Store()->Record(rack->Entry().id, atMs, mA);
            }
        });
        racks_ << rack;
    }
}

VenueCore::~VenueCore()
{
    // Jobs first (they hold their racks), then the racks.
    for (const auto& [id, job] : jobs_) {
        delete job;
    }
    qDeleteAll(racks_);
    racks_.clear();
    if (started_) {
        journal_->Server(false, venueName_);
    }
}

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

VenueJob* VenueCore::RunningJob() const
{
    for (const auto& [id, job] : jobs_) {
        if (!job->IsFinished()) {
            return job;
        }
    }
    return nullptr;
}

VenueJob* VenueCore::Job(int id) const
{
    const auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
}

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

void VenueCore::Run(Rack& rack, const device::Command& command, const Caller& caller, Answer answer)
{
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
    std::optional<store::LogEntry> row;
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
        ended(FailedWith(rack.NotOpen()));
        return;
    }
    rack.Run(std::move(plan), [ended](const device::OperationRun& run) {
        ended(run.failure() ? FailedWith(*run.failure()) : DoneWith(run.results()));
    });
}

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
    if (!on) {
        std::reverse(racks.begin(), racks.end());
    }
    const int id = ++lastJob_;
    auto* job = new VenueJob(id, on, racks, int(rackGapSeconds_ * 1000), this);
    jobs_[id] = job;
    while (jobs_.size() > kKeptJobs && jobs_.begin()->second->IsFinished()) {
        delete jobs_.begin()->second;
        jobs_.erase(jobs_.begin());
    }
    // Each rack's switch and the job's end are logged; the first failure says how it ended.
    const Actor actor = caller.actor;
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
    job->Start();
    Outcome o;
    o.result = QJsonObject{{key::kJob, id}};
    return o;
}

}  // namespace serve
