#include "Schedule.h"

#include <QDateTime>
#include <QRegularExpression>

#include <array>

namespace serve {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;
const std::array<QLatin1String, 7> kDays = {QLatin1String("mon"), QLatin1String("tue"), QLatin1String("wed"),
                                            QLatin1String("thu"), QLatin1String("fri"), QLatin1String("sat"),
                                            QLatin1String("sun")};

bool HasOffset(const QTimeZone& zone, qint64 utcMs, int offsetSeconds)
{
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC)) == offsetSeconds;
}

// The first instant at which the zone's clocks show minute on date; when
// they skip it, the first later minute they show.
qint64 FirstInstant(const QDate& date, int minute, const QTimeZone& zone)
{
    // The local time read as if it were UTC; the zone's offsets either side
    // of it are the only ones it can have (no zone changes twice in two days).
    const qint64 wall = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + minute * kMinuteMs;
    const int earlier = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(wall - kDayMs, Qt::UTC));
    const int later = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(wall + kDayMs, Qt::UTC));
    for (qint64 shown = wall; shown < wall + kDayMs; shown += kMinuteMs) {
        // The larger offset gives the earlier instant: of a time shown twice, the first.
        const int first = qMax(earlier, later);
        const int second = qMin(earlier, later);
        if (HasOffset(zone, shown - first * 1000LL, first)) {
            return shown - first * 1000LL;
        }
        if (HasOffset(zone, shown - second * 1000LL, second)) {
            return shown - second * 1000LL;
        }
    }
    return wall - earlier * 1000LL;  // not reached with real zones
}

}  // namespace

QString ScheduleEntry::At() const
{
    return QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QStringList ScheduleEntry::DayNames() const
{
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        if (days & (1 << i)) {
            names << kDays[i];
        }
    }
    return names;
}

QString ScheduleEntry::Action() const
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

bool ScheduleEntry::RunsOn(int dayOfWeek) const
{
    return dayOfWeek >= 1 && dayOfWeek <= 7 && (days & (1 << (dayOfWeek - 1))) != 0;
}

std::optional<int> ParseTimeOfDay(const QString& text)
{
    static const QRegularExpression kTime(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch m = kTime.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return m.captured(1).toInt() * 60 + m.captured(2).toInt();
}

std::optional<int> ParseDayBit(const QString& name)
{
    for (int i = 0; i < 7; ++i) {
        if (name == kDays[i]) {
            return 1 << i;
        }
    }
    return std::nullopt;
}

qint64 NextRun(const ScheduleEntry& entry, qint64 afterMs, const QTimeZone& zone)
{
    if ((entry.days & ScheduleEntry::kEveryDay) == 0) {
        return -1;
    }
    // From the day before (the zone's date may be behind the instant's) to a week and a bit on.
    const QDate today = QDateTime::fromMSecsSinceEpoch(afterMs, zone).date();
    for (QDate day = today.addDays(-1); day <= today.addDays(8); day = day.addDays(1)) {
        if (!entry.RunsOn(day.dayOfWeek())) {
            continue;
        }
        const qint64 at = FirstInstant(day, entry.minute, zone);
        if (at > afterMs) {
            return at;
        }
    }
    return -1;
}

Occurrence NextOccurrence(const QList<ScheduleEntry>& entries, qint64 afterMs, const QTimeZone& zone)
{
    Occurrence next;
    for (int i = 0; i < entries.size(); ++i) {
        const qint64 at = NextRun(entries[i], afterMs, zone);
        if (at < 0 || (next.atMs >= 0 && at > next.atMs)) {
            continue;
        }
        if (at != next.atMs) {
            next.atMs = at;
            next.entries.clear();
        }
        next.entries << i;
    }
    return next;
}

}  // namespace serve
