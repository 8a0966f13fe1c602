// A venue file's schedule, its clock and its notify targets:
//
//   "timezone": "Europe/Berlin",
//   "schedule": [{"at": "08:00", "days": ["mon", "tue"] | "daily", "action": "on", "racks": ["amps"]}],
//   "notify": [{"url": "http://10.0.0.5:9000/hook", "events": ["alarm", "lost"]}]
//
// Read from the sections the venue keeps as given, checked like the rest of
// the file: a problem is a BadArguments Failure naming the file and the key.
#pragma once

#include <QList>
#include <QTimeZone>

#include "NotifyTarget.h"
#include "Schedule.h"

namespace serve {

struct Venue;

struct AutomationSections {
    QTimeZone timeZone = QTimeZone::systemTimeZone();  // the schedule's clock
    QList<ScheduleEntry> schedule;
    QList<NotifyTarget> notify;
};

// "timezone", "schedule" and "notify" of venue, in that order.
AutomationSections ReadAutomationSections(const Venue& venue);

}  // namespace serve
