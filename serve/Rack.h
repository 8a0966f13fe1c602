// One rack of a venue: its line (which keeps the port open and puts one
// request on it at a time), what was last read from its units, the polling
// that keeps that fresh, and the line's last frames with their meaning.
//
// Every change (a reading, a unit that stopped answering, the line lost or
// back, a frame) is told through Event as a JSON object carrying the rack's id
// and a kind: "unit", "power", "link", "traffic".
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "Line.h"
#include "Operation.h"
#include "OperationRun.h"
#include "RequestQueue.h"
#include "Venue.h"

namespace serve {

class Rack : public QObject {
    Q_OBJECT
public:
    // Requests waiting on one line before another is refused (503).
    static constexpr int kWaitingLimit = 32;
    // Frames kept for the traffic view.
    static constexpr int kFramesKept = 50;

    Rack(RackEntry entry, device::Timing timing, QObject* parent = nullptr);
    ~Rack() override;

    const RackEntry& Entry() const { return entry_; }
    const device::OperationTable& Operations() const;

    // Opens the line (a missing port is "lost" and tried again every second)
    // and starts polling.
    void Start();
    void Close();
    // "open", "opening", "lost", "closed"
    QString LinkState() const;
    bool IsOpen() const { return line_.state() == device::Line::State::Open; }

    // As GET /api/venue lists it.
    QJsonObject Summary() const;
    // With the last known state and the last frames.
    QJsonObject Detail() const;
    // The same as compact JSON, as GET /api/racks/ID sends it. The frames'
    // part is made once each time a frame comes, not on every read: it is
    // most of the text, and a rack is read far more often than its line moves.
    QByteArray DetailJson() const;

    // Runs an operator's plan ahead of the polls; done is called once, when
    // it has finished (maybe before Run returns: a full queue). Its results
    // update the rack's state as they come.
    using RunDone = std::function<void(const device::OperationRun& run)>;
    void Run(device::Plan plan, RunDone done);

    // Nothing on the line, waiting, or in the middle of a polling round.
    bool Idle() const
    {
        const bool pollDue = pollTimer_.isActive() && pollTimer_.remainingTime() == 0;
        return !polling_ && !pollDue && pollRound_.isEmpty() && !line_.Queue().Busy() && line_.Queue().Waiting() == 0;
    }

signals:
    void Event(const QJsonObject& event);

private:
    struct UnitState {
        std::optional<QJsonObject> status;  // "firmware", "state", "outlets" of the last reading
        qint64 readAt = 0;                  // ms since the epoch
        bool answering = false;
        bool tried = false;
    };

    void absorb(const QJsonObject& result);
    void frame(const device::Traffic& traffic);
    void emitUnit(int unit);
    void emitPower();
    // Detail() without the frames.
    QJsonObject state() const;
    QJsonObject unitJson(int unit) const;
    QJsonObject powerJson() const;

    // Polling: one request at a time, at Poll priority.
    void schedulePoll(int afterMs);
    void pollNext();
    void startRun(device::Plan plan, device::RequestQueue::Priority priority, RunDone done);

    RackEntry entry_;
    device::Timing timing_;
    device::Line line_;

    std::map<int, UnitState> units_;
    std::optional<QJsonArray> currents_, alarms_, thresholds_;
    qint64 powerReadAt_ = 0;

    QTimer pollTimer_;
    bool polling_ = false;  // a poll on the queue
    QList<QStringList> pollRound_;  // the operations of the round still to run
    qint64 roundStartedAt_ = 0;

    device::Plan pushed_;  // what takes the reports a power unit sends unasked
    std::deque<QJsonObject> frames_;
    mutable QByteArray framesJson_;  // frames_ as a compact JSON array; empty when a frame came since
};

}  // namespace serve
