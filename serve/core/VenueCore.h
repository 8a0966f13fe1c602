// The venue as every front end sees it: its racks, its venue jobs and its
// log, and the one way anything is switched, read or written. Run and Launch
// check the caller's role against what the operation does, check the line,
// refuse a venue job while another runs, run it, log it once, and answer one
// typed Outcome; the front ends (HTTP, MQTT, the schedule) only turn their
// requests into commands and the Outcome into their own answers.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Failure.h"
#include "GroupJob.h"
#include "Journal.h"
#include "Operation.h"
#include "OperationRun.h"
#include "OutletCycle.h"
#include "Roles.h"

namespace serve {

class Rack;
class VenueJob;
struct Venue;

// Who runs something: the role that decides what it may do, and the name
// and place the log gives.
struct Caller {
    Role role = Role::Viewer;
    Actor actor;
};

// How a run or a launch ended, once.
struct Outcome {
    enum class Kind {
        Done,       // result holds what the unit answered (or {"job": N} for a launch)
        Failed,     // failure holds how: refused arguments, no reply, the line lost...
        Forbidden,  // the caller's role does not reach what the command does
        Busy,       // another venue job is still running
    };
    Kind kind = Kind::Done;
    std::optional<device::Failure> failure;
    QString message;     // why, for every kind but Done
    QJsonObject result;  // the last result's object
    QList<device::Result> results;
};

class VenueCore : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const Outcome& outcome)>;

    // dataDir: the event log's folder (empty: nothing is kept).
    VenueCore(const Venue& venue, device::Timing timing, const QString& dataDir, QObject* parent = nullptr);
    ~VenueCore() override;

    const QList<Rack*>& Racks() const { return racks_; }
    Rack* FindRack(const QString& id) const;
    // The venue job not yet finished, if any; a kept one by its id.
    VenueJob* RunningJob() const;
    VenueJob* Job(int id) const;
    Journal& Log() { return *journal_; }
    const Journal& Log() const { return *journal_; }

    // Opens every rack's line and logs the start; the stop is logged when the core goes.
    void Start(const QString& venueName);

    // A command of a rack's protocol for a caller. What it changes is logged
    // with its outcome, a refused one too; what only reads is not logged.
    void Run(Rack& rack, const device::Command& command, const Caller& caller, Answer answer);
    // A plan a front end made itself (a configuration, a scan), with the row
    // it logs (none: a read) and what it does.
    void Run(Rack& rack, device::Plan plan, std::optional<store::LogEntry> row, device::Effect effect,
             const Caller& caller, Answer answer);
    // A venue job over racks (switched in this order on, in reverse off):
    // Done with {"job": id}, or Busy while another runs, or Forbidden.
    Outcome Launch(bool on, QList<Rack*> racks, const Caller& caller);
    // Over every rack of the venue.
    Outcome Launch(bool on, const Caller& caller) { return Launch(on, racks_, caller); }

    // An outlet cycle (a command whose change is a cycle; Run takes one too
    // and answers when it has ended): Done with {"cycle": id} once it is on
    // its way, its end told by CycleChanged and logged. Without an off-time
    // in the command's options, the venue file's, else OffTime's default.
    Outcome Cycle(Rack& rack, const device::Command& command, const Caller& caller);
    // Ends a cycle in its off-time: the on never goes, the outlet is left off
    // and the row says who cancelled it. Busy once it has ended.
    Outcome Cancel(int cycle, const Caller& caller);
    // The venue file's groups, and a group's job: on, off or a cycle (the
    // venue's off-time). Done with {"job": id}; Busy while another group's
    // job or a venue job would switch one of its outlets (naming it);
    // Forbidden below the operator role.
    const QList<Group>& Groups() const { return groups_; }
    const Group* FindGroup(const QString& id) const;
    Outcome LaunchGroup(const Group& group, GroupJob::Action action, const Caller& caller);
    // The group's last job, running or ended; nullptr when it had none.
    const GroupJob* LastGroupJob(const QString& group) const;

    // A cycle running or lately ended; nullptr when none has this id.
    const OutletCycle* FindCycle(int id) const;
    QList<const OutletCycle*> Cycles() const;

signals:
    void JobChanged(const serve::VenueJob& job);
    // A cycle started, went into its off-time, or ended: its ToJson().
    void CycleChanged(const QJsonObject& cycle);
    // A group's job moved on: its ToJson().
    void GroupJobChanged(const QJsonObject& job);

private:
    // The refusal when the caller may not do what this effect does.
    static std::optional<Outcome> Refused(device::Effect effect, const QString& what, const Caller& caller);

    // Runs a cycle's command; answer is called once it has ended. Refused
    // before it starts (bad words, the line not open): logged, and told
    // through refusedNow at once when given, else through answer once the
    // row is stored. The cycle's id, 0 when it never started.
    int startCycle(Rack& rack, device::Command command, const device::Change& change, const Caller& caller, Answer answer,
                   std::optional<Outcome>* refusedNow = nullptr);

    QString venueName_;
    int cycleOffSeconds_ = 0;
    QList<Group> groups_;
    std::map<int, GroupJob*> groupJobs_;
    int lastGroupJob_ = 0;
    std::map<int, std::unique_ptr<OutletCycle>> cycles_;
    int lastCycle_ = 0;
    double rackGapSeconds_ = 0;
    bool started_ = false;
    std::unique_ptr<Journal> journal_;
    QList<Rack*> racks_;
    std::map<int, VenueJob*> jobs_;
    int lastJob_ = 0;
};

}  // namespace serve
