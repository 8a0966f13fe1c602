// The venue's timetable kept: says when an entry is due, once per
// occurrence, on the venue's clock. The clock is read, not trusted to run
// smoothly: the timer never sleeps longer than a minute, so a clock set
// forward or back is noticed soon, and an occurrence found more than a few
// minutes late (the machine was asleep, the clock jumped over it) is
// reported as missed, not run late. Held, nothing is due: occurrences pass
// as skipped.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>

#include <functional>

#include "Schedule.h"

namespace serve {

class Scheduler : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;  // ms since the epoch

    // An occurrence found later than this after its instant is missed.
    static constexpr qint64 kLateMs = 5 * 60 * 1000;
    // The longest the timer sleeps before reading the clock again.
    static constexpr qint64 kRecheckMs = 60 * 1000;

    // rackIds: the venue's racks, in order (an entry naming none switches them all).
    // No clock: the system's.
    Scheduler(QList<ScheduleEntry> entries, QTimeZone zone, QStringList rackIds, Clock clock = {},
              QObject* parent = nullptr);

    // Occurrences after now from here on; the timer runs.
    void Start();
    // Reads the clock and reports every occurrence up to now (the timer's
    // work; a test with its own clock calls it after moving the clock).
    void Check();

    void SetHeld(bool held, const QString& by);
    bool Held() const { return held_; }
    QString HeldBy() const { return heldBy_; }

    const QList<ScheduleEntry>& Entries() const { return entries_; }
    // The racks an entry switches (every rack when it names none).
    QStringList RacksOf(int entry) const;
    // The next occurrence after the last check.
    Occurrence Next() const;
    // {"timezone", "held", "held_by", "entries": [...], "next": {"at", "action", "racks"} | null}
    QJsonObject ToJson() const;

signals:
    // Run entry now; atMs is the instant it was planned for.
    void Due(int entry, qint64 atMs);
    // Not run: found more than kLateMs after its instant.
    void Missed(int entry, qint64 atMs);
    // Not run: the schedule was held.
    void Skipped(int entry, qint64 atMs);

private:
    void arm(qint64 now);

    QList<ScheduleEntry> entries_;
    QTimeZone zone_;
    QStringList rackIds_;
    Clock clock_;
    qint64 checkedMs_ = -1;  // every occurrence up to this instant is reported
    bool held_ = false;
    QString heldBy_;
    QTimer timer_;
};

}  // namespace serve
