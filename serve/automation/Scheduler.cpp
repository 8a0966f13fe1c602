/*
 * Walks the timetable forward from the last instant reported and emits a signal for each entry
 * whose time the clock has passed. Start sets that instant to now and arms the timer; each timeout
 * runs Check, which reports, moves the instant on and arms the timer again. Next and the JSON
 * count from the same instant, so they agree with what Check will find.
 */
#include "Scheduler.h"

#include <QDateTime>
#include <QJsonArray>

#include "ServeKeys.h"

namespace serve {

namespace key = serve::key;

Scheduler::Scheduler(QList<ScheduleEntry> entries, QTimeZone zone, QStringList rackIds, Clock clock, QObject* parent)
    : QObject(parent), entries_(std::move(entries)), zone_(std::move(zone)), rackIds_(std::move(rackIds)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Scheduler::Check);
}

void Scheduler::Start()
{
    checkedMs_ = clock_();
    arm(checkedMs_);
}

void Scheduler::Check()
{
    const qint64 now = clock_();
    if (checkedMs_ < 0 || now < checkedMs_ - kLateMs) {
        // The clock was set back a long way: what comes round again runs again.
        // (A small step back is waited out, so nothing just run runs twice.)
        checkedMs_ = now;
    }
    for (Occurrence o = Next(); o.atMs >= 0 && o.atMs <= now; o = Next()) {
        // Moved on before the signals: the loop would otherwise find the same occurrence again,
        // and a listener asking for Next() gets the one after this.
        checkedMs_ = o.atMs;
        for (const int entry : o.entries) {
            // A hold goes before lateness. Not held, an entry of 08:00 is still due at
            // 08:05:00.000 and missed a millisecond later.
            if (held_) {
                emit Skipped(entry, o.atMs);
            } else if (now - o.atMs > kLateMs) {
                emit Missed(entry, o.atMs);
            } else {
                emit Due(entry, o.atMs);
            }
        }
    }
    // After a small step back the later instant stays: with 08:00 reported and the clock at 07:58,
    // the 08:00 entry is not found again.
    checkedMs_ = qMax(checkedMs_, now);
    arm(now);
}

void Scheduler::arm(qint64 now)
{
    const Occurrence next = Next();
    // An occurrence 90 s away takes a sleep of 60 s, then one of 30 s; with nothing planned the
    // clock is still read each minute.
    const qint64 wait = next.atMs < 0 ? kRecheckMs : qBound<qint64>(0, next.atMs - now, kRecheckMs);
    timer_.start(int(wait));
}

void Scheduler::SetHeld(bool held, const QString& by)
{
    held_ = held;
    heldBy_ = held ? by : QString();
}

QStringList Scheduler::RacksOf(int entry) const
{
    const QStringList& named = entries_.at(entry).racks;
    return named.isEmpty() ? rackIds_ : named;
}

Occurrence Scheduler::Next() const
{
    // Before Start there is no last check, so it counts from the present.
    return NextOccurrence(entries_, checkedMs_ < 0 ? clock_() : checkedMs_, zone_);
}

QJsonObject Scheduler::ToJson() const
{
    QJsonArray entries;
    for (int i = 0; i < entries_.size(); ++i) {
        const ScheduleEntry& e = entries_[i];
        entries.append(QJsonObject{{key::kAt, e.At()},
                                   {key::kDays, QJsonArray::fromStringList(e.DayNames())},
                                   {key::kAction, e.Action()},
                                   {key::kRacks, QJsonArray::fromStringList(RacksOf(i))},
                                   {key::kGroup, e.group.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(e.group)}});
    }
    QJsonValue next = QJsonValue::Null;
    const Occurrence o = Next();
    if (o.atMs >= 0) {
        // Of several entries at one instant, the first in the file stands for them.
        const int first = o.entries.first();
        next = QJsonObject{{key::kAt, QDateTime::fromMSecsSinceEpoch(o.atMs, zone_).toString(Qt::ISODate)},
                           {key::kAction, entries_[first].Action()},
                           {key::kRacks, QJsonArray::fromStringList(RacksOf(first))},
                           {key::kGroup, entries_[first].group.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(entries_[first].group)}};
    }
    return QJsonObject{{key::kTimezone, QString::fromUtf8(zone_.id())},
                       {key::kHeld, held_},
                       {key::kHeldBy, heldBy_},
                       {key::kEntries, entries},
                       {key::kNext, next}};
}

}  // namespace serve
