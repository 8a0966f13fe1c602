// A venue's timetable: entries that switch the venue (or some of its racks)
// on or off at a local time of day on some weekdays, and when the next one
// runs. Local times are the venue's zone's: a time that does not exist on a
// day (the clocks go forward over it) runs at the first minute that does; a
// time that exists twice (the clocks go back over it) runs once, the first
// time. Pure functions, so the daylight-saving edges can be tested apart
// from any clock.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace serve {

struct ScheduleEntry {
    static constexpr int kEveryDay = 0x7f;

    int minute = 0;         // of the local day, 0..1439
    int days = kEveryDay;   // bit 0 Monday .. bit 6 Sunday
    bool on = true;
    QStringList racks;      // rack ids in venue order; empty: every rack
    QString group;          // a group of the venue file switched instead (racks: its members'); empty: none

    QString At() const;           // "08:00"
    QStringList DayNames() const; // ["mon", ...], Monday first
    QString Action() const;       // "on" | "off"
    bool RunsOn(int dayOfWeek) const;  // Qt's 1 (Monday) .. 7
};

// "HH:MM", 00:00 to 23:59, two digits each: the minute of the day.
std::optional<int> ParseTimeOfDay(const QString& text);
// "mon" .. "sun": the entry's day bit.
std::optional<int> ParseDayBit(const QString& name);

// The first run of entry strictly after afterMs (ms since the epoch).
qint64 NextRun(const ScheduleEntry& entry, qint64 afterMs, const QTimeZone& zone);

// The first instant strictly after afterMs at which any entry runs, and
// every entry that runs then, in the order given; atMs -1 when none does.
struct Occurrence {
    qint64 atMs = -1;
    QList<int> entries;
};
Occurrence NextOccurrence(const QList<ScheduleEntry>& entries, qint64 afterMs, const QTimeZone& zone);

}  // namespace serve
