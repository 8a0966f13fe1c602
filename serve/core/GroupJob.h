// A group of outlets switched as one thing (VenueGroups.h): on member by
// member in the group's order, the gap between two members; off in reverse;
// a cycle all off (reverse), the off-time, then all on (in order). Each
// outlet's switch ends once, done or failed (a rack whose line is not open
// fails its members and the job goes on). Stop lets the switch on the line
// finish and starts no other.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "Failure.h"
#include "VenueGroups.h"

namespace serve {

class Rack;

class GroupJob : public QObject {
    Q_OBJECT
public:
    enum class Action { On, Off, Cycle };
    // One outlet switched: where, and which way.
    struct Step {
        QPointer<Rack> rack;
        QString rackId;
        int unit = 0;
        int outlet = 0;
        bool on = false;
        int pauseMs = 0;  // waited before it: the gap, or a cycle's off-time
    };

    // racks: the venue's, to find the members'.
    GroupJob(int id, const Group& group, Action action, int offSeconds, const QList<Rack*>& racks, QObject* parent = nullptr);

    void Start();
    void Stop();

    int Id() const { return id_; }
    const Group& Of() const { return group_; }
    QString ActionName() const;
    bool IsFinished() const { return finished_; }
    // An outlet of this rack, unit and outlet number is among its steps.
    bool Touches(const QString& rack, int unit, int outlet) const;
    const QList<Step>& Steps() const { return steps_; }
    int Failed() const { return failed_; }
    // {"job", "group", "action", "done", "failed", "left", "now", "finished"}
    QJsonObject ToJson() const;

signals:
    void Changed();
    // An outlet's switch ended (failure nullptr: done); result: the switch's object.
    void StepEnded(const serve::GroupJob::Step& step, const device::Failure* failure, const QJsonObject& result);
    void Finished();

private:
    void next();
    void finish();

    int id_;
    Group group_;
    Action action_;
    QList<Step> steps_;
    int index_ = 0;  // the next step
    int done_ = 0;
    int failed_ = 0;
    QList<QJsonObject> failures_;
    bool switching_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    QTimer pause_;
};

}  // namespace serve
