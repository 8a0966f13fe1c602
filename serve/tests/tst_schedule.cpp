// The venue's timetable: when an entry runs next (across weeks and the
// daylight-saving changes of real zones), the Scheduler on a clock of the
// test's own (each occurrence once, held, missed, the clock set back), and
// the venue file's schedule, zone and notify targets checked like the rest.
#include <QtTest>

#include "Failure.h"
#include "Schedule.h"
#include "Scheduler.h"
#include "VenueFile.h"

using serve::Occurrence;
using serve::ScheduleEntry;
using serve::Scheduler;

namespace {

// Lets the JSON in these tests be written without escaped quotes. Every apostrophe is turned into
// a double quote, so the text itself cannot hold one. Fragments work as well as whole documents,
// since nothing is parsed here.
QByteArray J(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

// Takes a time with Z or with an offset, so "2026-01-05T00:00:00+01:00" is 2026-01-04T23:00:00Z.
// Give one or the other: Qt reads a time without either in the machine's own zone, and the
// expected values would then depend on where the test runs.
qint64 Utc(const char* iso)
{
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    Q_ASSERT(t.isValid());
    return t.toMSecsSinceEpoch();
}

// The reverse of Utc, but to the whole second: Qt::ISODate leaves out milliseconds. The result
// ends in Z, which the expected strings rely on.
QString Iso(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

// "08:00" and "daily" | "mon,sat", as the venue file gives them.
ScheduleEntry Entry(const QString& at, const QString& days, bool on = true)
{
    ScheduleEntry e;
    e.minute = serve::ParseTimeOfDay(at).value();
    e.on = on;
    if (days != QLatin1String("daily")) {
        // Cleared before the bits are added. Otherwise the days a new entry starts with would stay
        // set, and "sat" would not mean Saturday alone. For "daily" those starting days are kept.
        e.days = 0;
        for (const QString& d : days.split(QLatin1Char(','))) {
            e.days |= serve::ParseDayBit(d).value();
        }
    }
    return e;
}

// What a Scheduler said, in order: "due 0 2026-01-05T07:00:00Z".
class Heard {
public:
    // The lambdas hold this and the connections have no context object to end them, so a Heard
    // must stay where it was built and the Scheduler must send nothing once it is gone.
    explicit Heard(Scheduler& s)
    {
        QObject::connect(&s, &Scheduler::Due, [this](int e, qint64 at) { add("due", e, at); });
        QObject::connect(&s, &Scheduler::Missed, [this](int e, qint64 at) { add("missed", e, at); });
        QObject::connect(&s, &Scheduler::Skipped, [this](int e, qint64 at) { add("skipped", e, at); });
    }
    // What was heard since the last Take.
    QStringList Take() { return std::exchange(lines_, {}); }

private:
    // All three signals write to the same list, so a comparison also checks the order between
    // kinds. The time is the one the signal carries, not the clock's reading when it came.
    void add(const char* what, int entry, qint64 at)
    {
        lines_ << QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(entry).arg(Iso(at));
    }
    QStringList lines_;
};

}  // namespace

class TestSchedule : public QObject {
    Q_OBJECT

private slots:
    void nextRun_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("days");
        // In milliseconds since the epoch, and exclusive: a run at exactly this instant does not
        // count as the next one.
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("expected");  // UTC
        const QByteArray berlin("Europe/Berlin");
        const QByteArray newYork("America/New_York");
        // 2026-01-05 is a Monday; Berlin is UTC+1 in winter, +2 in summer.
        QTest::newRow("daily, later today") << berlin << "08:00" << "daily" << Utc("2026-01-05T06:00:00Z") << "2026-01-05T07:00:00Z";
        // 08:00 in Berlin is 07:00Z, the very instant asked about, so the answer moves on a day.
        // This lets a caller pass in the last occurrence and get the following one, as sameInstant
        // does.
        QTest::newRow("daily, at the instant: tomorrow") << berlin << "08:00" << "daily" << Utc("2026-01-05T07:00:00Z") << "2026-01-06T07:00:00Z";
        // 23:00Z on Monday is already midnight on Tuesday in Berlin, so the run is 30 minutes away
        // though UTC still says Monday. The weekday has to be taken from the local date.
        QTest::newRow("local day ahead of UTC") << berlin << "00:30" << "tue" << Utc("2026-01-05T23:00:00Z") << "2026-01-05T23:30:00Z";
        // The start is Friday's 08:00 itself, so Friday is used up, Saturday and Sunday are not in
        // the set, and Monday the 12th is next.
        QTest::newRow("weekdays over the weekend") << berlin << "08:00" << "mon,tue,wed,thu,fri" << Utc("2026-01-09T07:00:00Z")
                                                   << "2026-01-12T07:00:00Z";
        QTest::newRow("sunday from monday") << berlin << "20:00" << "sun" << Utc("2026-01-05T00:00:00Z") << "2026-01-11T19:00:00Z";
        // 06:00Z is 07:00 in Berlin, an hour past this Sunday's run. The only matching day is then
        // the same weekday seven days on, so a search that stopped after six days would find
        // nothing.
        QTest::newRow("sunday, passed: a week on") << berlin << "06:00" << "sun" << Utc("2026-01-11T06:00:00Z") << "2026-01-18T05:00:00Z";
        QTest::newRow("last minute of the day") << berlin << "23:59" << "sat" << Utc("2026-01-05T00:00:00Z") << "2026-01-10T22:59:00Z";
        // Berlin, Sunday 29 March 2026: 02:00 becomes 03:00 (01:00 UTC).
        QTest::newRow("spring: before the gap") << berlin << "01:59" << "daily" << Utc("2026-03-28T12:00:00Z") << "2026-03-29T00:59:00Z";
        // 02:30 does not exist on this day. The run is neither dropped nor moved to 03:30
        // (01:30Z), but comes at the first instant after the gap, 03:00 summer time or 01:00Z.
        QTest::newRow("spring: in the gap, at 03:00") << berlin << "02:30" << "daily" << Utc("2026-03-28T12:00:00Z") << "2026-03-29T01:00:00Z";
        // Starts from the moved run itself: that day is done, and 02:30 exists again on the 30th,
        // at UTC+2, so 00:30Z.
        QTest::newRow("spring: gap run, then summer") << berlin << "02:30" << "daily" << Utc("2026-03-29T01:00:00Z") << "2026-03-30T00:30:00Z";
        // The same instant as the moved 02:30 run above, so entries for 02:30 and 03:00 fall
        // together on this day.
        QTest::newRow("spring: 03:00 itself") << berlin << "03:00" << "sun" << Utc("2026-03-28T12:00:00Z") << "2026-03-29T01:00:00Z";
        // Shows why a run cannot be found by adding minutes to local midnight. Midnight is 23:00Z,
        // and eight hours later is 07:00Z, which is 09:00 by the changed clock; 08:00 is 06:00Z.
        QTest::newRow("spring: the day's morning") << berlin << "08:00" << "sun" << Utc("2026-03-28T12:00:00Z") << "2026-03-29T06:00:00Z";
        // Berlin, Sunday 25 October 2026: 03:00 becomes 02:00 (01:00 UTC); 02:00..02:59 twice.
        QTest::newRow("autumn: twice, the first") << berlin << "02:30" << "daily" << Utc("2026-10-24T12:00:00Z") << "2026-10-25T00:30:00Z";
        // 02:30 comes at 00:30Z (UTC+2) and again at 01:30Z (UTC+1). After the first, the second
        // is passed over and the next run is the following day's, so a daily entry runs once on
        // the long day too.
        QTest::newRow("autumn: not the second") << berlin << "02:30" << "daily" << Utc("2026-10-25T00:30:00Z") << "2026-10-26T01:30:00Z";
        // 03:00 comes only once, in winter time. Three hours added to local midnight (22:00Z)
        // would give 01:00Z, the second 02:00.
        QTest::newRow("autumn: after the change") << berlin << "03:00" << "sun" << Utc("2026-10-24T12:00:00Z") << "2026-10-25T02:00:00Z";
        // From one Saturday's 08:00 to the next is 169 hours here, not 168: 06:00Z in summer time,
        // 07:00Z in winter time.
        QTest::newRow("autumn: a week on in winter") << berlin << "08:00" << "sat" << Utc("2026-10-24T06:00:00Z") << "2026-10-31T07:00:00Z";
        // New York, Sunday 8 March 2026: 02:00 becomes 03:00 (07:00 UTC); Sunday 1 November: 01:00..01:59 twice.
        QTest::newRow("New York: in the gap") << newYork << "02:15" << "daily" << Utc("2026-03-07T12:00:00Z") << "2026-03-08T07:00:00Z";
        // The first 01:30 is still at UTC-4, so 05:30Z; the second, at UTC-5, would be 06:30Z. A
        // zone behind UTC checks the opposite sign of offset from Berlin.
        QTest::newRow("New York: twice, the first") << newYork << "01:30" << "sun" << Utc("2026-10-31T12:00:00Z") << "2026-11-01T05:30:00Z";
        QTest::newRow("New York: not the second") << newYork << "01:30" << "daily" << Utc("2026-11-01T05:30:00Z") << "2026-11-02T06:30:00Z";
    }
    void nextRun()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, at);
        QFETCH(QString, days);
        QFETCH(qint64, after);
        QFETCH(QString, expected);
        const QTimeZone tz(zone);
        // Stops here with a plain cause if the machine's time zone data lacks the zone, rather
        // than at a puzzling wrong time below.
        QVERIFY(tz.isValid());
        QCOMPARE(Iso(serve::NextRun(Entry(at, days), after, tz)), expected);
    }

    // Entries at one instant all run, in the file's order; an earlier one alone.
    void sameInstant()
    {
        const QTimeZone tz("Europe/Berlin");
        const QList<ScheduleEntry> entries = {Entry("08:00", "daily"), Entry("09:00", "daily"), Entry("08:00", "sat", false),
                                              Entry("08:00", "mon")};
        // From Friday, the next 08:00 is Saturday's. Entries 0 (daily) and 2 (Saturday) share it;
        // entry 3 is for Monday and stays out. The numbers are positions in the list.
        const Occurrence saturday = serve::NextOccurrence(entries, Utc("2026-01-09T12:00:00Z"), tz);
        QCOMPARE(Iso(saturday.atMs), QStringLiteral("2026-01-10T07:00:00Z"));
        QCOMPARE(saturday.entries, (QList<int>{0, 2}));
        // Feeding the last instant back in moves past both 08:00 entries at once, to the 09:00
        // one.
        const Occurrence later = serve::NextOccurrence(entries, saturday.atMs, tz);
        QCOMPARE(Iso(later.atMs), QStringLiteral("2026-01-10T08:00:00Z"));
        QCOMPARE(later.entries, QList<int>{1});
        // With no entries there is no next time, and -1 says so; a caller must check for it before
        // using atMs as a time.
        QCOMPARE(serve::NextOccurrence({}, saturday.atMs, tz).atMs, qint64(-1));
    }

    // A week in Berlin on the test's clock, a minute at a time: each occurrence once;
    // held, they pass as skipped; a jump over them, missed; the clock set back a little
    // runs nothing twice, a long way back runs again what comes round.
    void week()
    {
        // The Scheduler's clock reads this variable by reference, so assigning to it moves the
        // Scheduler's time. It has to be declared before the Scheduler that reads it.
        qint64 now = Utc("2026-01-05T00:00:00+01:00");  // Monday, midnight in Berlin
        // Nothing in this test runs the event loop, so no timer can fire and the Scheduler acts
        // only where Check is called.
        Scheduler s({Entry("08:00", "daily"), Entry("23:00", "mon,tue,wed,thu,fri", false), Entry("08:00", "sat", false)},
                    QTimeZone("Europe/Berlin"), {QStringLiteral("amps")}, [&now] { return now; });
        Heard heard(s);
        s.Start();
        // Moves the clock first and checks after, so the starting instant itself is not checked;
        // the last step is cut short to land exactly on the end. It only goes forward: with the
        // clock already at or past the end it does nothing, which is why the jumps below assign
        // now directly.
        const auto stepTo = [&](const char* iso) {
            for (const qint64 end = Utc(iso); now < end;) {
                now = qMin(now + 60 * 1000, end);
                s.Check();
            }
        };

        stepTo("2026-01-07T12:00:00+01:00");  // to Wednesday noon
        // Wednesday's 23:00 is still ahead at noon, so entry 0 is heard three times and entry 1
        // twice.
        QCOMPARE(heard.Take(), (QStringList{"due 0 2026-01-05T07:00:00Z", "due 1 2026-01-05T22:00:00Z",
                                            "due 0 2026-01-06T07:00:00Z", "due 1 2026-01-06T22:00:00Z",
                                            "due 0 2026-01-07T07:00:00Z"}));

        s.SetHeld(true, QStringLiteral("alice"));
        stepTo("2026-01-08T12:00:00+01:00");
        // Each time that passes while held is reported at its own instant, and the hold remains
        // until it is lifted.
        QCOMPARE(heard.Take(), (QStringList{"skipped 1 2026-01-07T22:00:00Z", "skipped 0 2026-01-08T07:00:00Z"}));
        QCOMPARE(s.ToJson().value(QStringLiteral("held_by")).toString(), QStringLiteral("alice"));
        s.SetHeld(false, QStringLiteral("alice"));
        stepTo("2026-01-09T12:00:00+01:00");
        // Lifting the hold does not bring back what was skipped: only Thursday's 23:00 and
        // Friday's 08:00, both after the release, are due.
        QCOMPARE(heard.Take(), (QStringList{"due 1 2026-01-08T22:00:00Z", "due 0 2026-01-09T07:00:00Z"}));

        // Asleep from Friday noon to Saturday 09:00: the evening and the morning are missed.
        now = Utc("2026-01-10T09:00:00+01:00");
        s.Check();
        // One Check reports everything the jump passed over, by time and then, at 07:00Z, by
        // position in the list (0 before 2). Saturday's 08:00 is an hour late here and is missed,
        // while the three minutes below still run, so the limit lies between the two.
        QCOMPARE(heard.Take(), (QStringList{"missed 1 2026-01-09T22:00:00Z", "missed 0 2026-01-10T07:00:00Z",
                                            "missed 2 2026-01-10T07:00:00Z"}));
        // Woken three minutes after Sunday's: still run.
        now = Utc("2026-01-11T08:03:00+01:00");
        s.Check();
        // The signal carries the planned 08:00 (07:00Z), not the 08:03 at which it was noticed.
        QCOMPARE(heard.Take(), QStringList{"due 0 2026-01-11T07:00:00Z"});
        // Set back four minutes over it: not run again.
        now = Utc("2026-01-11T07:59:00+01:00");
        stepTo("2026-01-11T08:10:00+01:00");
        // The clock passes 08:00 a second time with nothing heard. The first Check after the
        // change sees 08:00, three minutes behind the last one at 08:03.
        QCOMPARE(heard.Take(), QStringList{});
        // Set back a day: Saturday's morning comes round again.
        now = Utc("2026-01-10T07:00:00+01:00");
        stepTo("2026-01-10T08:01:00+01:00");
        // From Sunday 08:10 the clock goes back more than a day, far enough for the Scheduler to
        // start afresh from there. Both Saturday entries, reported as missed the first time, are
        // now due.
        QCOMPARE(heard.Take(), (QStringList{"due 0 2026-01-10T07:00:00Z", "due 2 2026-01-10T07:00:00Z"}));
    }

    // On the system's timer: an occurrence a second away is due within moments.
    void timerFires()
    {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        // The test's clock shows 07:59:59 Berlin when the test starts, and runs on.
        const qint64 shift = Utc("2026-01-05T07:59:59+01:00") - start;
        // The shift is copied into the clock, which then runs at the system's pace, one second
        // short of 08:00 at the start.
        Scheduler s({Entry("08:00", "daily")}, QTimeZone("Europe/Berlin"), {QStringLiteral("amps")},
                    [shift] { return QDateTime::currentMSecsSinceEpoch() + shift; });
        Heard heard(s);
        s.Start();
        QStringList lines;
        // Check is never called here: qWaitFor runs the event loop, and the Scheduler's own timer
        // has to do the work. Take empties the list on each poll, so the lines are gathered
        // outside. The 30 seconds are only a limit for a loaded machine.
        QVERIFY(QTest::qWaitFor([&] { lines += heard.Take(); return !lines.isEmpty(); }, 30000));
        QCOMPARE(lines, QStringList{"due 0 2026-01-05T07:00:00Z"});
    }

    // GET /api/schedule's object: entries as the file gave them (every rack when none
    // named), next in the zone's own offset.
    void json_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QByteArray>("next");
        // QJsonObject writes its keys in sorted order, so the expected text must list them as
        // action, at, group, racks to match. On a Saturday the weekday entry is out, leaving
        // Sunday's 07:00.
        QTest::newRow("Berlin, winter saturday") << QByteArray("Europe/Berlin") << Utc("2026-01-10T12:00:00Z")
                                                 << J("{'action':'on','at':'2026-01-11T07:00:00+01:00','group':null,'racks':['stage','amps']}");
        // 12:00Z is 14:00 in Berlin, so the same evening's 22:00 comes before the next morning's
        // 07:00, and the next action is the "off" for amps alone.
        QTest::newRow("Berlin, summer monday") << QByteArray("Europe/Berlin") << Utc("2026-07-06T12:00:00Z")
                                               << J("{'action':'off','at':'2026-07-06T22:00:00+02:00','group':null,'racks':['amps']}");
        QTest::newRow("Shanghai, saturday") << QByteArray("Asia/Shanghai") << Utc("2026-12-19T12:00:00Z")
                                            << J("{'action':'on','at':'2026-12-20T07:00:00+08:00','group':null,'racks':['stage','amps']}");
    }
    void json()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, now);
        QFETCH(QByteArray, next);
        ScheduleEntry off = Entry("22:00", "mon,tue,wed,thu,fri", false);
        // This entry names its rack, while the 07:00 one leaves the list empty and must be shown
        // with both racks passed to the Scheduler.
        off.racks = QStringList{QStringLiteral("amps")};
        // The clock is a copied value and stands still, so "next" depends on the row alone.
        Scheduler s({Entry("07:00", "daily"), off}, QTimeZone(zone), {QStringLiteral("stage"), QStringLiteral("amps")},
                    [now] { return now; });
        s.Start();
        const QJsonObject o = s.ToJson();
        QCOMPARE(o.value(QStringLiteral("timezone")).toString(), QString::fromLatin1(zone));
        QCOMPARE(o.value(QStringLiteral("held")).toBool(), false);
        QCOMPARE(QJsonDocument(o.value(QStringLiteral("next")).toObject()).toJson(QJsonDocument::Compact), next);
        const QJsonArray entries = o.value(QStringLiteral("entries")).toArray();
        QCOMPARE(QJsonDocument(entries).toJson(QJsonDocument::Compact),
                 J("[{'action':'on','at':'07:00','days':['mon','tue','wed','thu','fri','sat','sun'],'group':null,'racks':['stage','amps']},"
                   "{'action':'off','at':'22:00','days':['mon','tue','wed','thu','fri'],'group':null,'racks':['amps']}]"));
    }

    void venueFile()
    {
        const serve::VenueFile v = serve::ParseVenueFile(
            J("{'format':1,'name':'Hall','timezone':'America/New_York',"
              "'racks':[{'id':'stage','port':'COM3','protocol':'power'},{'id':'amps','port':'COM4','protocol':'power'}],"
              "'schedule':[{'at':'07:05','days':['sun','mon'],'action':'off','racks':['amps','stage']},"
              "{'at':'23:59','days':'daily','action':'on'}],"
              "'notify':[{'url':'http://10.0.0.5:9000/hook','events':['alarm','lost']}]}"),
            QStringLiteral("hall.json"));
        QCOMPARE(v.timeZone.id(), QByteArray("America/New_York"));
        QCOMPARE(v.schedule.size(), 2);
        QCOMPARE(v.schedule[0].At(), QStringLiteral("07:05"));
        // The file says sun, mon. The days are kept as bits, so the file's order is lost and the
        // names come back from Monday on.
        QCOMPARE(v.schedule[0].DayNames(), (QStringList{"mon", "sun"}));
        QCOMPARE(v.schedule[0].on, false);
        QCOMPARE(v.schedule[0].racks, (QStringList{"stage", "amps"}));  // the venue's order
        QCOMPARE(v.schedule[1].days, ScheduleEntry::kEveryDay);
        // An entry that names no racks keeps an empty list after parsing; the full list appears
        // only in the Scheduler's JSON, as the json test shows.
        QCOMPARE(v.schedule[1].racks, QStringList{});
        QCOMPARE(v.notify.size(), 1);
        QCOMPARE(v.notify[0].url, QUrl(QStringLiteral("http://10.0.0.5:9000/hook")));
        QCOMPARE(v.notify[0].events, (QStringList{"alarm", "lost"}));

        const serve::VenueFile plain = serve::ParseVenueFile(J("{'format':1,'name':'Hall','racks':[{'id':'a','port':'COM3','protocol':'power'}]}"),
                                                             QStringLiteral("hall.json"));
        // Without a timezone key the machine's own zone is used, so the test compares with that
        // and not with a fixed name.
        QCOMPARE(plain.timeZone, QTimeZone::systemTimeZone());
        QVERIFY(plain.schedule.isEmpty() && plain.notify.isEmpty());
    }

    void venueFileErrors_data()
    {
        // The part of the venue file that follows its racks. The second column is how the message
        // must go on after "hall.json: ", beginning with the path of the offending key.
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<QString>("names");
        // Each helper wraps a single item in its list, which is why the paths in the messages have
        // index 0.
        const auto at = [](const char* entry) { return J("'schedule':[") + J(entry) + "]"; };
        const auto notify = [](const char* target) { return J("'notify':[") + J(target) + "]"; };
        QTest::newRow("at 24:00") << at("{'at':'24:00','days':'daily','action':'on'}") << "schedule[0].at: expected HH:MM";
        QTest::newRow("at 8:0") << at("{'at':'8:0','days':'daily','action':'on'}") << "schedule[0].at: expected HH:MM";
        QTest::newRow("at as a number") << at("{'at':800,'days':'daily','action':'on'}") << "schedule[0].at";
        QTest::newRow("no at") << at("{'days':'daily','action':'on'}") << "schedule[0].at: missing";
        QTest::newRow("unknown day") << at("{'at':'08:00','days':['mon','funday'],'action':'on'}") << "schedule[0].days: \"funday\" is not one of";
        QTest::newRow("no days") << at("{'at':'08:00','days':[],'action':'on'}") << "schedule[0].days: expected a non-empty list";
        QTest::newRow("days as a word") << at("{'at':'08:00','days':'weekdays','action':'on'}") << "schedule[0].days: expected \"daily\"";
        QTest::newRow("day twice") << at("{'at':'08:00','days':['mon','mon'],'action':'on'}") << "schedule[0].days: \"mon\" given twice";
        QTest::newRow("unknown action") << at("{'at':'08:00','days':'daily','action':'toggle'}") << "schedule[0].action: expected \"on\" or \"off\"";
        QTest::newRow("unknown rack") << at("{'at':'08:00','days':'daily','action':'on','racks':['amps','lights']}")
                                      << "schedule[0].racks: \"lights\" is not one of";
        QTest::newRow("unknown group") << at("{'at':'08:00','days':'daily','action':'on','group':'lights'}")
                                       << "schedule[0].group: no group \"lights\"";
        // The group "lights" does not exist either, so this row also fixes the order of the
        // checks: giving both is refused before the group is looked up.
        QTest::newRow("group and racks") << at("{'at':'08:00','days':'daily','action':'on','group':'lights','racks':['amps']}")
                                         << "schedule[0].group: a group or racks, not both";
        QTest::newRow("entry as text") << J("'schedule':['08:00']") << "schedule[0]: expected an object";
        QTest::newRow("schedule as object") << J("'schedule':{}") << "schedule: expected a list";
        QTest::newRow("unknown timezone") << J("'timezone':'Mars/Olympus'") << "timezone: expected an IANA time zone";
        QTest::newRow("ftp url") << notify("{'url':'ftp://host/x','events':['alarm']}") << "notify[0].url: expected http://";
        // Three slashes leave the host empty, though the scheme and path are well formed.
        QTest::newRow("url without host") << notify("{'url':'http:///hook','events':['alarm']}") << "notify[0].url";
        QTest::newRow("url not a url") << notify("{'url':'http://exa mple/','events':['alarm']}") << "notify[0].url";
        QTest::newRow("unknown event") << notify("{'url':'http://host/x','events':['alarm','fire']}") << "notify[0].events: \"fire\" is not one of alarm";
        QTest::newRow("no events") << notify("{'url':'http://host/x','events':[]}") << "notify[0].events: expected a non-empty list";
    }
    void venueFileErrors()
    {
        QFETCH(QByteArray, rest);
        QFETCH(QString, names);
        // Everything before the row's part is a valid venue file, so only that part can cause the
        // refusal. The comma and the closing brace are added here; a row must not bring its own.
        const QByteArray json = J("{'format':1,'name':'Hall','racks':[{'id':'amps','port':'COM3','protocol':'power'}],") + rest + "}";
        try {
            serve::ParseVenueFile(json, QStringLiteral("hall.json"));
            // Reached only if the parser threw nothing. An exception of another type is not caught
            // below, so it fails the test as well.
            QFAIL("accepted");
        } catch (const device::Failure& f) {
            QCOMPARE(f.kind(), device::Failure::Kind::BadArguments);
            // Only the start is compared, so a row may stop at the path, such as "schedule[0].at",
            // where the rest of the wording does not matter.
            QVERIFY2(f.message().startsWith(QStringLiteral("hall.json: ") + names), qPrintable(f.message()));
        }
    }
};

// Runs on a QCoreApplication, with no display needed; timerFires depends on its event loop. The
// .moc include must follow because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
