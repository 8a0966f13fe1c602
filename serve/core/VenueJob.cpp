/*
 * Switches a list of racks one after another without blocking. next() takes a rack and sends the
 * switch, the rack's answer records the result and starts the gap timer, and the timer calls
 * next() again until the list is used up or Stop was called. Both ways end in finish(), which
 * tells the end once.
 */
#include "VenueJob.h"

#include <QJsonArray>

#include "Failure.h"
#include "ServeKeys.h"
#include "Protocol.h"
#include "Rack.h"

namespace serve {

namespace key = serve::key;

VenueJob::VenueJob(int id, bool on, QList<Rack*> racks, int gapMs, QObject* parent)
    : QObject(parent), id_(id), on_(on), gapMs_(gapMs)
{
    for (Rack* r : racks) {
        // Held as QPointer, so a rack destroyed while the job runs reads as null and is passed
        // over.
        racks_ << r;
    }
    gap_.setSingleShot(true);
    connect(&gap_, &QTimer::timeout, this, &VenueJob::next);
}

QString VenueJob::Action() const
{
    return on_ ? QStringLiteral("on") : QStringLiteral("off");
}

void VenueJob::Start()
{
    next();
}

// With a switch under way only the flag is set, and the rack's answer ends the job; otherwise no
// answer is due, so the job ends here.
void VenueJob::Stop()
{
    stopping_ = true;
    if (!switching_) {
        gap_.stop();
        finish();
    }
}

QStringList VenueJob::Failed() const
{
    QStringList ids;
    for (const auto& f : failed_) {
        ids << f.first;
    }
    return ids;
}

// index_ has already moved past the rack being switched, so that one is not counted: while the
// second of four is on the line, the last two are left.
QStringList VenueJob::Left() const
{
    QStringList left;
    for (int i = index_; i < racks_.size(); ++i) {
        if (!racks_[i].isNull()) {
            left << racks_[i]->Entry().id;
        }
    }
    return left;
}

void VenueJob::next()
{
    if (stopping_ || index_ >= racks_.size()) {
        finish();
        return;
    }
    Rack* rack = racks_[index_++];
    if (rack == nullptr) {
        next();
        return;
    }
    const QString id = rack->Entry().id;
    if (!rack->IsOpen()) {
        const device::Failure notOpen = rack->NotOpen();
        failed_ << qMakePair(id, notOpen.message());
        // The failure is a local, so a slot may use the pointer only during the signal.
        emit RackEnded(rack, &notOpen, {});
        emit Changed();
        // Nothing was switched, so the next rack follows without a gap.
        next();
        return;
    }
    now_ = id;
    switching_ = true;
    emit Changed();

    // The answer may come after the job or the rack is gone, so the callback checks both pointers
    // before using them.
    QPointer<VenueJob> self(this);
    QPointer<Rack> switched(rack);
    rack->Run(device::SwitchAll(rack->Entry().protocol, on_), [self, id, switched](const device::OperationRun& run) {
        if (self.isNull()) {
            return;
        }
        // Cleared before any signal, so a slot that calls Stop ends the job at once instead of
        // waiting for an answer that has already come.
        self->switching_ = false;
        self->now_.clear();
        if (run.failure()) {
            self->failed_ << qMakePair(id, run.failure()->message());
        } else {
            self->done_ << id;
        }
        if (!switched.isNull()) {
            emit self->RackEnded(switched, run.failure() ? &*run.failure() : nullptr,
                                 run.results().isEmpty() ? QJsonObject{} : run.results().last().object);
        }
        // Checked before the timer starts, so the job does not sit out a gap after its last rack.
        if (self->stopping_ || self->index_ >= self->racks_.size()) {
            self->finish();
            return;
        }
        emit self->Changed();
        self->gap_.start(self->gapMs_);
    });
}

void VenueJob::finish()
{
    if (finished_) {
        return;
    }
    // Set before Changed, so whoever calls ToJson from that signal already sees the job finished.
    finished_ = true;
    now_.clear();
    emit Changed();
    emit Finished();
}

QJsonObject VenueJob::ToJson() const
{
    QJsonArray failed;
    for (const auto& f : failed_) {
        failed.append(QJsonObject{{key::kId, f.first}, {key::kError, f.second}});
    }
    // "now" is null between two racks as well as at the end; "finished" tells the two apart.
    return QJsonObject{{key::kJob, id_},
                       {key::kAction, Action()},
                       {key::kDone, QJsonArray::fromStringList(done_)},
                       {key::kNow, now_.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(now_)},
                       {key::kFailed, failed},
                       {key::kFinished, finished_}};
}

}  // namespace serve
