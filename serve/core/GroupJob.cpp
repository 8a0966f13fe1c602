/*
 * Turns a group into a flat list of outlet switches and runs them one at a time. The constructor
 * fixes the list; next() starts the pause before a step, the pause's timeout hands the step to its
 * rack, and the rack's answer counts it and calls next() again. Running out of steps and Stop both
 * end in finish().
 */
#include "GroupJob.h"

#include <QJsonArray>

#include <algorithm>

#include "Operation.h"
#include "Rack.h"
#include "ServeKeys.h"

namespace serve {

namespace key = serve::key;

namespace {

// One outlet's switch as a command of its rack's protocol.
device::Command OutletCommand(const GroupJob::Step& step, device::Protocol protocol)
{
    device::Command c;
    const bool korvel = protocol == device::Protocol::Korvel;
    c.operation = (korvel ? device::KorvelOperations() : device::PowerOperations()).Find(QStringLiteral("outlet"));
    // The two protocols differ in argument order and words: outlet 5 of unit 2 switched on is "2
    // close 5" for korvel and "5 on" for a power rack.
    if (korvel) {
        c.args = QStringList{QString::number(step.unit), step.on ? QStringLiteral("close") : QStringLiteral("open"), QString::number(step.outlet)};
    } else {
        c.args = QStringList{QString::number(step.outlet), step.on ? QStringLiteral("on") : QStringLiteral("off")};
    }
    return c;
}

QJsonObject WhereOf(const GroupJob::Step& s)
{
    return QJsonObject{{key::kRack, s.rackId}, {key::kUnit, s.unit}, {key::kOutlet, s.outlet}};
}

}  // namespace

GroupJob::GroupJob(int id, const Group& group, Action action, int offSeconds, const QList<Rack*>& racks, QObject* parent)
    : QObject(parent), id_(id), group_(group), action_(action)
{
    const int gapMs = int(group.gapSeconds * 1000);
    // Member by member; each member's outlets one after another.
    const auto pass = [&](bool on, int firstPauseMs) {
        QList<GroupMember> members = group.members;
        // Members and, below, their outlets are both reversed, so off mirrors on exactly: A1, A2,
        // B3 goes off as B3, A2, A1.
        if (!on) {
            std::reverse(members.begin(), members.end());
        }
        bool first = true;
        for (const GroupMember& m : members) {
            QList<int> outlets = m.outlets;
            if (!on) {
                std::reverse(outlets.begin(), outlets.end());
            }
            bool firstOfMember = true;
            for (const int k : outlets) {
                Step s;
                s.rack = Rack::Find(racks, m.rack);
                s.rackId = m.rack;
                s.unit = m.unit;
                s.outlet = k;
                s.on = on;
                // With a gap of 2 s, A1, A2, B3 wait 0, 0 and 2000 ms. A member without outlets
                // adds no step and so no gap.
                s.pauseMs = first ? firstPauseMs : firstOfMember ? gapMs : 0;
                steps_ << s;
                first = false;
                firstOfMember = false;
            }
        }
    };
    // A cycle passes both tests: the off steps come first, and the first on step waits the
    // off-time in place of the gap.
    if (action != Action::On) {
        pass(false, 0);
    }
    if (action != Action::Off) {
        pass(true, action == Action::Cycle ? offSeconds * 1000 : 0);
    }
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, [this] {
        const Step& s = steps_[index_];
        ++index_;
        // Asked when the step's turn comes, as the rack may have closed or gone during the pause.
        if (s.rack.isNull() || !s.rack->IsOpen()) {
            const device::Failure notOpen(device::Failure::Kind::LineLost, QStringLiteral("rack %1: the line is %2")
                                                                               .arg(s.rackId, s.rack.isNull() ? QStringLiteral("closed") : s.rack->LinkState()));
            ++failed_;
            QJsonObject f = WhereOf(s);
            f.insert(key::kError, notOpen.message());
            failures_ << f;
            emit StepEnded(s, &notOpen, {});
            emit Changed();
            next();
            return;
        }
        // Set before Run, so an answer that comes within the call can clear it, and a Stop from
        // here on leaves the ending to that answer.
        switching_ = true;
        emit Changed();
        // The answer may come after the job is deleted, so the callback holds a guarded pointer
        // and its own copy of the step.
        QPointer<GroupJob> self(this);
        const Step step = s;
        const device::Command command = OutletCommand(s, s.rack->Entry().protocol);
        s.rack->Run(command.operation->prepare(*command.operation, command.args, {}),
                    [self, step](const device::OperationRun& run) {
                        if (self.isNull()) {
                            return;
                        }
                        self->switching_ = false;
                        if (run.failure()) {
                            ++self->failed_;
                            QJsonObject f = WhereOf(step);
                            f.insert(key::kError, run.failure()->message());
                            self->failures_ << f;
                        } else {
                            ++self->done_;
                        }
                        emit self->StepEnded(step, run.failure() ? &*run.failure() : nullptr,
                                             run.results().isEmpty() ? QJsonObject{} : run.results().last().object);
                        emit self->Changed();
                        self->next();
                    });
    });
}

QString GroupJob::ActionName() const
{
    switch (action_) {
    case Action::On: break;
    case Action::Off: return QStringLiteral("off");
    case Action::Cycle: return QStringLiteral("cycle");
    }
    return QStringLiteral("on");
}

bool GroupJob::Touches(const QString& rack, int unit, int outlet) const
{
    return std::any_of(steps_.begin(), steps_.end(),
                       [&](const Step& s) { return s.rackId == rack && s.unit == unit && s.outlet == outlet; });
}

void GroupJob::Start()
{
    next();
}

void GroupJob::Stop()
{
    stopping_ = true;
    // With a switch on the line, its answer calls next(), which sees stopping_ and finishes.
    if (!switching_) {
        pause_.stop();
        finish();
    }
}

void GroupJob::next()
{
    // A group without outlets finishes inside Start, so listeners must be connected before it.
    if (stopping_ || index_ >= steps_.size()) {
        finish();
        return;
    }
    // Even a pause of 0 goes through the event loop, so a long run of failing steps does not nest
    // calls.
    pause_.start(steps_[index_].pauseMs);
}

void GroupJob::finish()
{
    // A Stop after the end comes here again; Finished must still be sent once.
    if (finished_) {
        return;
    }
    finished_ = true;
    emit Changed();
    emit Finished();
}

QJsonObject GroupJob::ToJson() const
{
    QJsonArray failed;
    for (const QJsonObject& f : failures_) {
        failed.append(f);
    }
    // index_ is already past the step on the line: with the third of five switching, "left" is 2
    // and "now" is steps_[2]. During a pause "now" is null.
    const bool now = switching_ && index_ > 0;
    return QJsonObject{{key::kJob, id_},
                       {key::kGroup, group_.id},
                       {key::kAction, ActionName()},
                       {key::kDone, done_},
                       {key::kFailed, failed},
                       {key::kLeft, int(steps_.size()) - index_},
                       {key::kNow, now ? WhereOf(steps_[index_ - 1]) : QJsonValue(QJsonValue::Null)},
                       {key::kFinished, finished_}};
}

}  // namespace serve
