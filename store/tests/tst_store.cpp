// The store on real SQLite files in temporary folders.
#include "Database.h"
#include "HistoryReader.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

using namespace store;

namespace {

constexpr qint64 kMinute = 60000;
// Also floors kT0 to a whole hour: 494722 hours, or 1780999200000 ms, so feeds from kT0 begin at
// second 0 of a minute.
constexpr qint64 kHour = 3600000;
// A minute-aligned moment in 2026.
constexpr qint64 kT0 = 1781000000000LL / kHour * kHour;

// An empty clock is handed on as it is. A failed open gives null and a warning, so callers check
// the pointer before using it.
std::unique_ptr<Database> OpenIn(const QString& dir, std::function<qint64()> clock = {})
{
    QString error;
    auto db = Database::Open(dir, &error, std::move(clock));
    if (!db)
        qWarning("open %s: %s", qPrintable(dir), qPrintable(error));
    return db;
}

// Appends rows and waits until the last one is stored.
void AppendAll(Database& db, const QList<LogEntry>& rows)
{
    // Shared with the callback, which may still run after a timed-out wait has left this function.
    // The last row alone carries one: rows commit in the order queued, so its id means the earlier
    // rows are stored too. An empty list would wait in vain.
    auto last = std::make_shared<qint64>(0);
    for (int i = 0; i < rows.size(); ++i)
        db.Append(rows[i], i + 1 == rows.size() ? std::function<void(qint64)>([last](qint64 id) { *last = id; })
                                                : std::function<void(qint64)>());
    QTRY_VERIFY_WITH_TIMEOUT(*last > 0, 10000);
}

QList<qint64> Ids(const QList<LogEntry>& rows)
{
    QList<qint64> ids;
    for (const LogEntry& e : rows)
        ids.append(e.id);
    return ids;
}

// Readings of one rack every second in [from, to): channel 1 the second
// within its minute, channel 2 never known, channel 3 known on even
// seconds only (then 100), channel 10 a steady 1000.
void FeedSeconds(Database& db, qint64 from, qint64 to)
{
    // The end is left out, so a full minute gives channel 1 the values 0 to 59 once each.
    for (qint64 t = from; t < to; t += 1000) {
        Currents mA;
        mA.fill(-1);
        const int second = int((t / 1000) % 60);
        mA[0] = second;
        if (second % 2 == 0)
            mA[2] = 100;
        mA[9] = 1000;
        db.Record(QStringLiteral("amps"), t, mA);
    }
}

#ifdef __linux__
// A mount namespace of this process's own (as root), so the test can mount a
// small tmpfs and a read-only bind mount that nobody else sees.
bool PrivateMounts(QString* why)
{
    // -1 means not tried yet. One namespace serves the whole process, so later data rows reuse the
    // first answer.
    static int result = -1;
    static QString reason;
    if (result < 0) {
        // The new namespace comes first, or the second call would change the host's own mounts;
        // MS_PRIVATE then keeps the test's mounts from spreading back to it. The && stops at the
        // first failure, which leaves that call's errno for the reason.
        result = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!result)
            reason = QStringLiteral("no mount namespace of our own (%1); run as root").arg(qt_error_string(errno));
    }
    *why = reason;
    return result;
}
#endif

}  // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data fills a table, and
// the slot named without it runs once for each row. logQuery and historySteps keep one database
// for their whole table; the other tests that need a file make a new folder for each run.
class StoreTest : public QObject {
    Q_OBJECT
private slots:
    void logQuery_data();
    void logQuery();
    void logRowRoundTrip();
    void csv_data();
    void csv();
    void answeredStep_data();
    void answeredStep();
    void historySteps_data();
    void historySteps();
    void historyRawHour();
    void foreignFileRefused();
    void settingSurvivesReopen();
    void killedMidFlood();
    void diskTrouble_data();
    void diskTrouble();
};

// Twelve rows, i = 1..12: rack amps/lights/"" in turn, kind switch on odd i
// and alarm on even, at kT0 + i s.
void StoreTest::logQuery_data()
{
    QTest::addColumn<QString>("rack");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("sinceRow");  // 0: no bound
    QTest::addColumn<qint64>("beforeId");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<qint64>>("ids");
    using L = QList<qint64>;
    // The file is new, so ids start at 1 and equal i.
    QTest::newRow("all, newest first") << "" << "" << 0 << 0LL << 100 << L{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    QTest::newRow("one rack") << "amps" << "" << 0 << 0LL << 100 << L{10, 7, 4, 1};
    QTest::newRow("one kind") << "" << "alarm" << 0 << 0LL << 100 << L{12, 10, 8, 6, 4, 2};
    // amps has rows 1, 4, 7 and 10; the odd ones are switches.
    QTest::newRow("rack and kind") << "amps" << "switch" << 0 << 0LL << 100 << L{7, 1};
    QTest::newRow("limit") << "" << "" << 0 << 0LL << 3 << L{12, 11, 10};
    // beforeId itself is left out: two rows below 5, newest first.
    QTest::newRow("next page") << "" << "" << 0 << 5LL << 2 << L{4, 3};
    QTest::newRow("next page of a rack") << "amps" << "" << 0 << 7LL << 100 << L{4, 1};
    QTest::newRow("since") << "" << "" << 9 << 0LL << 100 << L{12, 11, 10, 9};
    QTest::newRow("since, one rack") << "amps" << "" << 9 << 0LL << 100 << L{10};
    QTest::newRow("since and before") << "" << "" << 9 << 11LL << 100 << L{10, 9};
    QTest::newRow("nothing matches") << "stage" << "" << 0 << 0LL << 100 << L{};
    QTest::newRow("limit below 1 gives 1") << "" << "" << 0 << 0LL << 0 << L{12};
    QTest::newRow("limit above the most") << "" << "" << 0 << 0LL << 5000 << L{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
}

void StoreTest::logQuery()
{
    QFETCH(QString, rack);
    QFETCH(QString, kind);
    QFETCH(int, sinceRow);
    QFETCH(qint64, beforeId);
    QFETCH(int, limit);
    QFETCH(QList<qint64>, ids);

    // Declared before db so that it is destroyed after it: the database closes before its folder
    // is removed.
    static QTemporaryDir dir;  // one file for every row of the table
    static std::unique_ptr<Database> db;
    if (!db) {
        db = OpenIn(dir.path());
        QVERIFY(db);
        QList<LogEntry> rows;
        const QString racks[] = {QString(), QStringLiteral("amps"), QStringLiteral("lights")};
        for (int i = 1; i <= 12; ++i) {
            LogEntry e;
            e.atMs = kT0 + i * 1000;
            e.rack = racks[i % 3];
            e.kind = i % 2 ? QStringLiteral("switch") : QStringLiteral("alarm");
            rows.append(e);
        }
        AppendAll(*db, rows);
    }
    LogQuery q;
    q.rack = rack;
    q.kind = kind;
    // A row number becomes that row's own time, and the bound includes it: 9 gives kT0 + 9 s and
    // still finds row 9.
    q.sinceMs = sinceRow ? kT0 + sinceRow * 1000 : 0;
    q.beforeId = beforeId;
    q.limit = limit;
    QCOMPARE(Ids(db->Log(q)), ids);
}

void StoreTest::logRowRoundTrip()
{
    QTemporaryDir dir;
    auto db = OpenIn(dir.path());
    QVERIFY(db);
    // The fields get values that differ from one another, so that two swapped columns would show.
    // The 123 ms would be lost by rounding to seconds, and the detail brings non-ASCII text, a
    // comma and quotes.
    LogEntry e;
    e.atMs = kT0 + 123;
    e.kind = QStringLiteral("switch");
    e.rack = QStringLiteral("amps");
    e.unit = 5;
    e.outlet = 3;
    e.action = QStringLiteral("off");
    e.who = QStringLiteral("alice");
    e.origin = QStringLiteral("127.0.0.1");
    e.outcome = QStringLiteral("acknowledged");
    e.detail = QStringLiteral("功放 1, \"left\"");
    AppendAll(*db, {e});
    const QList<LogEntry> rows = db->Log({});
    QCOMPARE(rows.size(), 1);
    const LogEntry& r = rows.first();
    QVERIFY(r.id > 0);
    QCOMPARE(r.atMs, e.atMs);
    QCOMPARE(QStringList({r.kind, r.rack, r.action, r.who, r.origin, r.outcome, r.detail}),
             QStringList({e.kind, e.rack, e.action, e.who, e.origin, e.outcome, e.detail}));
    QCOMPARE(r.unit, 5);
    QCOMPARE(r.outlet, 3);
}

void StoreTest::csv_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QByteArray>("cell");
    QTest::newRow("plain") << "amps up" << QByteArray("amps up");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("quote") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line break") << "one\r\ntwo" << QByteArray("\"one\r\ntwo\"");
    // A leading =, +, - or @ would make a spreadsheet read the cell as a formula; the apostrophe
    // in front keeps it text.
    QTest::newRow("formula") << "=SUM(A1:A9)" << QByteArray("'=SUM(A1:A9)");
    QTest::newRow("plus") << "+1" << QByteArray("'+1");
    QTest::newRow("minus") << "-1" << QByteArray("'-1");
    QTest::newRow("at") << "@cmd" << QByteArray("'@cmd");
    // The apostrophe is part of the cell's content, so it goes inside the quotes.
    QTest::newRow("formula with comma") << "=A1,B1" << QByteArray("\"'=A1,B1\"");
    QTest::newRow("chinese") << "功放 1" << QString("功放 1").toUtf8();
}

void StoreTest::csv()
{
    QFETCH(QString, detail);
    QFETCH(QByteArray, cell);
    LogEntry e;
    e.id = 7;
    e.atMs = QDateTime(QDate(2026, 12, 17), QTime(8, 0, 0, 5), Qt::UTC).toMSecsSinceEpoch();
    e.kind = QStringLiteral("switch");
    e.rack = QStringLiteral("amps");
    // unit is left alone and expected as an empty cell, the gap before the 3 below.
    e.outlet = 3;
    e.action = QStringLiteral("off");
    e.detail = detail;
    const QByteArray csv = ToCsv({e});
    // The first three bytes are the UTF-8 byte order mark, by which spreadsheets know the
    // encoding.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF" "id,at,kind,rack,unit,outlet,action,who,origin,outcome,detail\r\n"));
    QCOMPARE(csv.mid(csv.indexOf("\r\n") + 2), "7,2026-12-17T08:00:00.005Z,switch,amps,,3,off,,,," + cell + "\r\n");
    // Without the header the byte order mark goes too, so the output can follow earlier rows.
    QCOMPARE(ToCsv({e}, false), "7,2026-12-17T08:00:00.005Z,switch,amps,,3,off,,,," + cell + "\r\n");
}

void StoreTest::answeredStep_data()
{
    QTest::addColumn<qint64>("fromAgo");  // ms before now
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<qint64>("answered");
    QTest::newRow("seconds inside the raw hour") << kHour << kHour << 10000LL << 10000LL;
    QTest::newRow("seconds before it widen to a minute") << 2 * kHour << kHour << 10000LL << kMinute;
    // 90 s is rounded up to 120 s, as minute rows cannot be split.
    QTest::newRow("odd step outside: whole minutes") << 2 * kHour << kHour << 90000LL << 2 * kMinute;
    QTest::newRow("below a second") << 10000LL << 10000LL << 10LL << 1000LL;
    // 365 days are 525600 minutes; over 2000 steps that is 262.8, rounded up to 263.
    QTest::newRow("a year in minutes: at most 2000 steps") << 365 * 24 * kHour << 365 * 24 * kHour << kMinute
                                                           << 263 * kMinute;
    // 5 minutes would make 10080 / 5 = 2016 steps, over the 2000; 6 minutes make 1680.
    QTest::newRow("a week at 5 minutes") << 7 * 24 * kHour << 7 * 24 * kHour << 5 * kMinute << 6 * kMinute;
}

void StoreTest::answeredStep()
{
    QFETCH(qint64, fromAgo);
    QFETCH(qint64, span);
    QFETCH(qint64, step);
    QFETCH(qint64, answered);
    const qint64 now = kT0 + 400 * 24 * kHour;
    HistoryQuery q{QStringLiteral("amps"), now - fromAgo, now - fromAgo + span, step};
    QCOMPARE(AnsweredStep(q, now), answered);
}

// Ten minutes of readings at kT0, ten more five hours later, read long
// after (minute rows only).
void StoreTest::historySteps_data()
{
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QList<qint64>>("starts");  // channel 1's steps, from kT0
    QTest::addColumn<int>("mean1");
    // Minutes 0 to 9 and 300 to 309: twenty starts, as many as historySteps() waits for.
    QList<qint64> minutes;
    for (int block : {0, 5})
        for (int m = 0; m < 10; ++m)
            minutes.append(block * kHour + m * kMinute);
    // The seconds 0 to 59 average 29.5, stored as 30 in each minute row; wider steps average those
    // 30s.
    QTest::newRow("minutes") << kMinute << minutes << 30;
    // The hours 1 to 4 have no readings and give no points, rather than zeros.
    QTest::newRow("hours: a gap between") << kHour << QList<qint64>{0, 5 * kHour} << 30;
    QTest::newRow("a day: one step from the first") << 24 * kHour << QList<qint64>{0} << 30;
}

void StoreTest::historySteps()
{
    QFETCH(qint64, step);
    QFETCH(QList<qint64>, starts);
    QFETCH(int, mean1);
    static QTemporaryDir dir;
    static std::unique_ptr<Database> db;
    // Two days on, both blocks lie far outside the raw hour, and for this fixed clock the last
    // minute is already over.
    const qint64 now = kT0 + 48 * kHour;
    if (!db) {
        // now is captured by value, since the static database outlives this call.
        db = OpenIn(dir.path(), [now] { return now; });
        QVERIFY(db);
        // The 600 readings of each block stay well within the writer's queue of 10000, so none is
        // dropped. The second block's first reading closes this block's last minute.
        FeedSeconds(*db, kT0, kT0 + 10 * kMinute);
        FeedSeconds(*db, kT0 + 5 * kHour, kT0 + 5 * kHour + 10 * kMinute);
        // Every minute closed: the last one once the clock says it is over.
        QTRY_COMPARE_WITH_TIMEOUT(
            db->History({QStringLiteral("amps"), kT0, kT0 + 24 * kHour, kMinute}).channels[0].size(), 20, 20000);
    }
    const HistorySeries s = db->History({QStringLiteral("amps"), kT0, kT0 + 24 * kHour, step});
    QCOMPARE(s.stepMs, step);
    QList<qint64> got;
    for (const HistoryPoint& p : s.channels[0]) {
        got.append(p.atMs - kT0);
        QCOMPARE(p.min, 0);
        QCOMPARE(p.max, 59);
        QCOMPARE(p.mean, mean1);
    }
    QCOMPARE(got, starts);
    QVERIFY2(s.channels[1].isEmpty(), "a channel never known has no points");
    // Known on half the seconds: those alone make the step.
    QCOMPARE(s.channels[2].size(), starts.size());
    // 100 and not 50: an unknown second counts as nothing, not as zero.
    QCOMPARE(s.channels[2].first().mean, 100);
    QCOMPARE(s.channels[9].size(), starts.size());
    QCOMPARE(s.channels[9].first().max, 1000);
}

void StoreTest::historyRawHour()
{
    QTemporaryDir dir;
    // Atomic because the clock is also read on the writer's thread; declared before db, which uses
    // it until it is destroyed.
    std::atomic<qint64> now{kT0 + 30 * kMinute};
    auto db = OpenIn(dir.path(), [&now] { return now.load(); });
    QVERIFY(db);
    // The last five minutes, read at 10 s steps from raw readings.
    const qint64 from = now - 5 * kMinute;
    FeedSeconds(*db, from, now);
    HistorySeries s;
    // Asked again until the commits have arrived: 300 s in steps of 10 s are 30 points, counted on
    // channel 10, which is known every second. The 30th may appear with only its first readings
    // in, so the last step is checked by its minimum.
    QTRY_COMPARE_WITH_TIMEOUT((s = db->History({QStringLiteral("amps"), from, now, 10000})).channels[9].size(), 30, 10000);
    QCOMPARE(s.stepMs, 10000);
    const HistoryPoint first = s.channels[0].first();
    QCOMPARE(first.atMs, from);
    QCOMPARE(first.min, 0);
    QCOMPARE(first.max, 9);
    QCOMPARE(first.mean, 5);  // 4.5 rounded away from zero
    QCOMPARE(s.channels[0].last().min, 50);
    QCOMPARE(s.channels[2].first().mean, 100);
    QVERIFY(s.channels[1].isEmpty());
}

void StoreTest::foreignFileRefused()
{
    QTemporaryDir dir;
    QFile foreign(Database::FileIn(dir.path()));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    // Not a SQLite header, and at the very path the store opens: Open() has to refuse the file
    // instead of taking it over.
    foreign.write(QByteArray(8192, 'x'));
    foreign.close();
    QString error;
    QVERIFY(!Database::Open(dir.path(), &error));
    QVERIFY2(error.contains(QStringLiteral("venue.db")), qPrintable(error));
}

void StoreTest::settingSurvivesReopen()
{
    QTemporaryDir dir;
    {
        auto db = OpenIn(dir.path());
        QVERIFY(db);
        QCOMPARE(db->Setting(QStringLiteral("schedule.held")), QString());
        db->SetSetting(QStringLiteral("schedule.held"), QStringLiteral("alice"));
        LogEntry e;
        e.atMs = QDateTime::currentMSecsSinceEpoch();  // not 1970: the year's retention would drop it
        e.kind = QStringLiteral("schedule");
        e.action = QStringLiteral("held");
        db->Append(e);
    }  // closed at once: what was queued is committed on the way out
    auto db = OpenIn(dir.path());
    QVERIFY(db);
    QCOMPARE(db->Setting(QStringLiteral("schedule.held")), QStringLiteral("alice"));
    QCOMPARE(db->Log({}).size(), 1);
    // Reading a setting leaves no snapshot behind: what is written next is read.
    LogEntry later;
    later.atMs = QDateTime::currentMSecsSinceEpoch();
    later.kind = QStringLiteral("schedule");
    later.action = QStringLiteral("released");
    qint64 id = -1;
    db->Append(later, [&id](qint64 stored) { id = stored; });
    QTRY_VERIFY(id > 0);
    QCOMPARE(db->Log({}).first().id, id);
}

void StoreTest::killedMidFlood()
{
    QTemporaryDir dir;
    QProcess flood;
    flood.start(QStringLiteral(STORE_FLOOD), {dir.path()});
    QVERIFY(flood.waitForStarted());
    QByteArray out;
    // The expression runs at each poll, and each run adds just the output that is new since the
    // last.
    QTRY_VERIFY_WITH_TIMEOUT((out += flood.readAllStandardOutput()).count('\n') >= 5000, 60000);
    // No destructor runs, so there is no last commit: what the file holds was committed during the
    // flood.
    flood.kill();  // SIGKILL
    QVERIFY(flood.waitForFinished());
    QCOMPARE(flood.exitStatus(), QProcess::CrashExit);
    out += flood.readAllStandardOutput();
    // The piece 123 of a cut 12345 would pass for another row's id. With no newline at all
    // lastIndexOf() gives -1 and the text becomes empty.
    out.truncate(out.lastIndexOf('\n') + 1);  // a line cut short was never whole

    sqlite3* db = nullptr;
    // Opened with SQLite itself, so the check does not rest on the store's code; read-write, as
    // recovering after a kill may have to write to the file.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(Database::FileIn(dir.path())).constData(), &db, SQLITE_OPEN_READWRITE,
                             nullptr),
             SQLITE_OK);
    auto text = [db](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        QString value = sqlite3_step(s) == SQLITE_ROW
            ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) : QString();
        sqlite3_finalize(s);
        return value;
    };
    QCOMPARE(text("PRAGMA integrity_check"), QStringLiteral("ok"));
    QSet<qint64> inFile;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM log", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        inFile.insert(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    // The text ends in a newline, so the last piece is empty: 5000 lines split into 5001 pieces.
    const QList<QByteArray> printed = out.split('\n');
    int missing = 0;
    for (const QByteArray& line : printed)
        if (!line.isEmpty() && !inFile.contains(line.toLongLong()))
            ++missing;
    QCOMPARE(missing, 0);
    // At least, not equal: rows committed just before the kill may not have been printed.
    QVERIFY(inFile.size() >= printed.size() - 1);
}

void StoreTest::diskTrouble_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("rows");
    // kDetailChars - 2 leaves room for the two digits of rows 10 to 99, so the number at the end
    // is not cut off.
    QTest::addColumn<int>("detailChars");
    // Rows as long as a row's detail is kept (the row's number ends it).
    QTest::newRow("disk full (a 1 MiB tmpfs filled)") << "full" << 100 << kDetailChars - 2;
    // More than the writer keeps: the oldest go, counted.
    QTest::newRow("folder read-only (a read-only bind mount), rows beyond the bound")
        << "readonly" << 10005 << 10;
}

void StoreTest::diskTrouble()
{
#ifndef __linux__
    QSKIP("mount namespaces are Linux's");
#else
    QFETCH(QString, how);
    QFETCH(int, rows);
    QFETCH(int, detailChars);
    // The 10000 has to match Writer::kMaxWaiting; 10005 rows drop 5.
    const int dropped = std::max(0, rows - 10000);
    QString why;
    // Before the database is opened: threads started later inherit this thread's namespace, while
    // ones already running would not see the mounts.
    if (!PrivateMounts(&why))
        QSKIP(qPrintable(why));
    QTemporaryDir base;
    const QString disk = base.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    const QByteArray diskPath = QFile::encodeName(disk);
    const QString filler = QDir(disk).filePath(QStringLiteral("filler"));
    const QString real = base.filePath(QStringLiteral("real"));
    std::unique_ptr<Database> db;
    const int before = 20;
    if (how == "full") {
        QCOMPARE(mount("tmpfs", diskPath.constData(), "tmpfs", 0, "size=1m"), 0);
        db = OpenIn(disk);
        QVERIFY(db);
        QVERIFY(db->Healthy());
        LogEntry e;
        e.atMs = QDateTime::currentMSecsSinceEpoch();
        AppendAll(*db, QList<LogEntry>(before, e));
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers, so a full disk may show in flush() and not in write(); either one ends
        // the loop.
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    } else {
        QVERIFY(QDir().mkpath(real));
        QCOMPARE(mount(QFile::encodeName(real).constData(), diskPath.constData(), nullptr, MS_BIND, nullptr), 0);
        // The read-only flag is ignored while binding, so it takes a remount of the bind.
        QCOMPARE(mount(nullptr, diskPath.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
        db = OpenIn(disk);
        QVERIFY2(db, "a folder that cannot be written still opens");
        QVERIFY(!db->Healthy());
    }
    // Watched from here, after the open: the full disk gives one change to unhealthy, while the
    // read-only folder is unhealthy already.
    QSignalSpy health(db.get(), &Database::HealthChanged);

    // Rows that cannot be written: told so, kept.
    QHash<int, qint64> told;  // row -> ids it was told, in order
    QList<int> toldZero;
    for (int i = 0; i < rows; ++i) {
        LogEntry e;
        e.atMs = QDateTime::currentMSecsSinceEpoch();  // older ones age out
        e.kind = QStringLiteral("switch");
        e.detail = QString(detailChars, QChar('a' + i % 26)) + QString::number(i);
        db->Append(e, [&told, &toldZero, i](qint64 id) {
            if (id == 0)
                toldZero.append(i);
            else
                told.insert(i, id);
        });
    }
    // Rows dropped before a try are never told; every other one hears 0.
    QTRY_COMPARE_WITH_TIMEOUT(toldZero.size(), rows - dropped, 10000);
    QVERIFY(told.isEmpty());
    QVERIFY(!db->Healthy());
    QVERIFY(!db->Problem().isEmpty());
    QCOMPARE(db->Waiting(), rows - dropped);
    QCOMPARE(db->Dropped(), dropped);
    if (how == "full") {
        // One signal, though the writer tries again every two seconds: a failure after a failure
        // is no change.
        QCOMPARE(health.size(), 1);
        QCOMPARE(health.first().at(0).toBool(), false);
        QVERIFY(QFile::remove(filler));
    } else {
        // The same remount without MS_RDONLY makes the bind writable; the writer picks that up by
        // reopening the file.
        QCOMPARE(mount(nullptr, diskPath.constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0);
    }

    // Space or writability back: the rows written, each told its id.
    QTRY_VERIFY_WITH_TIMEOUT(db->Healthy(), 15000);
    QCOMPARE(health.last().at(0).toBool(), true);
    QCOMPARE(health.last().at(1).toString(), QString());
    // With 10005 rows, rows 5 to 10004 get 10000 ids in a row, so below row 5's id has to be row
    // 10004's less 9999.
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), rows - dropped, 10000);
    QCOMPARE(db->Waiting(), 0);
    // The newest kept, in order.
    QCOMPARE(told.value(dropped), told.value(rows - 1) - (rows - dropped - 1));
    const QList<LogEntry> newest = db->Log({QString(), QStringLiteral("switch"), 0, 0, 1});
    QCOMPARE(newest.size(), 1);
    QCOMPARE(newest.first().id, told.value(rows - 1));
    QVERIFY(newest.first().detail.endsWith(QString::number(rows - 1)));
    // The database closes its files before the unmount, and the unmount comes before base is
    // destroyed: a folder with a mount on it cannot be removed.
    db.reset();
    QCOMPARE(umount2(diskPath.constData(), MNT_DETACH), 0);
#endif
}

QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
