// One rack of a venue: its line (which keeps the port open and puts one
// request on it at a time), what was last read from its units, the polling
// that keeps that fresh, and the line's last frames with their meaning.
//
// Every change (a reading, a unit that stopped answering, the line lost or
// back) is told through Event as a JSON object carrying the rack's id and a
// kind (EventKind): unit, power, link; a frame through Frame, kind traffic, with
// its bytes, so that its meaning can be worded in any reader's language.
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

#include "Failure.h"
#include "Line.h"
#include "Operation.h"
#include "OperationRun.h"
#include "Protocol.h"
#include "Readings.h"
#include "RequestQueue.h"
#include "Venue.h"
#include "Words.h"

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

    // The rack of this id among racks; nullptr when none is.
    static Rack* Find(const QList<Rack*>& racks, const QString& id);

    const RackEntry& Entry() const { return entry_; }
    const device::OperationTable& Operations() const;

    // Opens the line (a missing port is "lost" and tried again every second)
    // and starts polling.
    void Start();
    void Close();
    // "open", "opening", "lost", "closed"
    QString LinkState() const;
    bool IsOpen() const { return line_.state() == device::Line::State::Open; }
    // What running on a line that is not open fails with (LineLost, naming the
    // rack and its link state).
    device::Failure NotOpen() const;

    // As GET /api/venue lists it.
    QJsonObject Summary() const;
    // The outlets' names: korvel, {"UNIT": [8 names]}; power, [10 names].
    QJsonValue NamesJson() const;
    // With the last known state and the last frames.
    QJsonObject Detail() const;
    // The same as compact JSON, as GET /api/racks/ID sends it. The frames'
    // part is made once each time a frame comes, not on every read: it is
    // most of the text, and a rack is read far more often than its line moves.
    // Without words the frames' meaning is the codec's own line (as seqctl
    // --verbose prints it), with words it is worded in their language.
    QByteArray DetailJson(const words::Catalogue* words = nullptr) const;
    // A frame's meaning in a language.
    QString Meaning(const QByteArray& bytes, bool request, const words::Catalogue& words) const;

    // Runs an operator's plan ahead of the polls; done is called once, when
    // it has finished (maybe before Run returns: a full queue). Its results
    // update the rack's state as they come. The run, to watch or stop; it is
    // let go once it has finished.
    using RunDone = std::function<void(const device::OperationRun& run)>;
    QPointer<device::OperationRun> Run(device::Plan plan, RunDone done);

    // Nothing on the line, waiting, or in the middle of a polling round.
    bool Idle() const
    {
        const bool pollDue = pollTimer_.isActive() && pollTimer_.remainingTime() == 0;
        return !polling_ && !pollDue && pollRound_.empty() && !line_.Queue().Busy() && line_.Queue().Waiting() == 0;
    }

    // What the rack knows of its units, as read.
    const device::LineReadings& Readings() const { return readings_; }

    // The runs the rack has made on its line (polls, commands, scans), and
    // those that failed by their failure's kind; since the rack was made.
    struct Tally {
        quint64 runs = 0;
        std::map<device::Failure::Kind, quint64> failed;
    };
    const Tally& Runs() const { return tally_; }

    // The thresholds last read (power).
    const std::optional<device::PowerSlots>& Thresholds() const { return readings_.Thresholds(); }

signals:
    void Event(const QJsonObject& event);
    // A power sequencer's currents were read (mA); atMs: ms since the epoch.
    void CurrentsRead(qint64 atMs, const device::PowerSlots& mA);
    // A power sequencer's alarm slot (1..10) went from normal to alarm or back.
    void AlarmChanged(int slot, bool raised);
    // The line was lost (once, until it is open again), or is back.
    void LinkChanged(bool lost);
    // request: bytes sent (or made while no port was open), not received.
    void Frame(const QJsonObject& event, const QByteArray& bytes, bool request);

private:
    struct Kept {
        QJsonObject json;  // as scripts read it
        QByteArray bytes;
        bool request;
    };

    void absorb(const device::Result& result);
    // Tells what a reading changed.
    void tell(device::LineReadings::Change change);
    void frame(const device::Traffic& traffic);
    // Detail() without the frames.
    QJsonObject state() const;

    // Polling: one request at a time, at Poll priority.
    void schedulePoll(int afterMs);
    void pollNext();
    device::OperationRun* startRun(device::Plan plan, device::RequestQueue::Priority priority, RunDone done);

    RackEntry entry_;
    device::Timing timing_;
    device::Line line_;

    device::LineReadings readings_;
    Tally tally_;
    device::PowerSlots alarms_{};  // as last read: a slot going 0 -> 1 is an alarm raised
    bool lost_ = false;            // the line was lost and has not opened again

    QTimer pollTimer_;
    bool polling_ = false;  // a poll on the queue
    std::deque<device::PollStep> pollRound_;  // the readings of the round still to take
    qint64 roundStartedAt_ = 0;

    device::Plan pushed_;  // what takes the reports a power unit sends unasked
    std::deque<Kept> frames_;
    // frames_ as compact JSON arrays, by the words of their meaning (nullptr:
    // the codec's line); emptied when a frame comes.
    mutable std::map<const words::Catalogue*, QByteArray> framesJson_;
};

}  // namespace serve
