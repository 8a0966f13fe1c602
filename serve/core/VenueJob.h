// A venue switched on or off rack by rack: the racks in the venue file's
// order (off: in reverse), a gap between two racks, a rack that fails
// reported and passed over. Stop lets the rack being switched finish and
// starts no other.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "Failure.h"

namespace serve {

class Rack;

class VenueJob : public QObject {
    Q_OBJECT
public:
    // racks: in the order they are to be switched.
    VenueJob(int id, bool on, QList<Rack*> racks, int gapMs, QObject* parent = nullptr);

    void Start();
    // No rack after the one being switched; Finished once that one is done.
    void Stop();

    int Id() const { return id_; }
    bool IsFinished() const { return finished_; }
    // A rack is on the line now.
    bool IsSwitching() const { return switching_; }
    // {"job", "action", "done", "now", "failed", "finished"}
    QJsonObject ToJson() const;
    const QStringList& Done() const { return done_; }
    // The racks that failed, in the order they were tried.
    QStringList Failed() const;
    QString Action() const;
    // The racks not reached.
    QStringList Left() const;

signals:
    void Changed();
    // A rack was switched (failure nullptr) or failed, or was passed over (its line not open).
    // result: the switch's object (only sent, or acknowledged) when it did not fail.
    void RackEnded(Rack* rack, const device::Failure* failure, const QJsonObject& result);
    void Finished();

private:
    void next();
    void finish();

    int id_;
    bool on_;
    QList<QPointer<Rack>> racks_;
    int gapMs_;
    int index_ = 0;  // the next rack
    QString now_;
    QStringList done_;
    QList<QPair<QString, QString>> failed_;
    bool switching_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    QTimer gap_;
};

}  // namespace serve
