#include "Database.h"

#include "HistoryReader.h"
#include "Schema.h"
#include "Sqlite.h"
#include "Writer.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <mutex>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#endif

namespace store {

struct Database::Impl {
    QString file;
    Clock clock;
    std::unique_ptr<Writer> writer;
    // Health as this object's thread has been told it.
    bool healthy = false;
    QString problem;
    // Reads: their own connection and kept statements, one reader at a time.
    mutable std::mutex readLock;
    mutable sql::Connection reader;
    // What the writer told and this thread has not yet taken.
    std::mutex newsLock;
    Writer::Stored storedNews;
    std::vector<std::pair<bool, QString>> healthNews;

    sql::Connection* readConnection() const
    {
        if (!reader.isOpen()) {
            if (!reader.open(file, false))
                return nullptr;
            reader.exec("PRAGMA query_only=1");
        }
        return &reader;
    }
};

Database::Database() : impl_(std::make_unique<Impl>()) {}

Database::~Database()
{
    impl_->writer.reset();  // its last commit first
}

QString Database::FileIn(const QString& dir) { return QDir(dir).filePath(QStringLiteral("venue.db")); }

#ifdef Q_OS_UNIX
namespace {

// Who owns path itself (a link, not what it points to); -1: not there.
qint64 OwnerOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_uid) : -1;
}

QStringList OwnFiles(const QString& dir)
{
    const QString file = Database::FileIn(dir);
    return {dir, file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")};
}

}  // namespace
#endif

QString Database::NotOurs(const QString& dir)
{
#ifdef Q_OS_UNIX
    const qint64 me = qint64(::geteuid());
    QStringList paths = OwnFiles(dir);
    // A folder given as a link: the link and the folder it leads to.
    const QString target = QFileInfo(dir).canonicalFilePath();
    if (!target.isEmpty() && target != dir)
        paths.insert(1, target);
    for (const QString& path : std::as_const(paths)) {
        const qint64 owner = OwnerOf(path);
        if (owner >= 0 && owner != me)
            return QStringLiteral("%1 belongs to another user (uid %2), not to this one (uid %3): refused, its rows could be forged")
                .arg(QDir::toNativeSeparators(path))
                .arg(owner)
                .arg(me);
    }
#else
    Q_UNUSED(dir)
#endif
    return {};
}

void Database::MakePrivate(const QString& dir)
{
#ifdef Q_OS_UNIX
    // The folder 0700 and the file 0600, made so before SQLite opens it: its
    // -wal and -shm take the database file's mode, whatever the umask.
    const QByteArray file = QFile::encodeName(FileIn(dir));
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    for (const QString& path : OwnFiles(dir).mid(2))
        ::chmod(QFile::encodeName(path).constData(), 0600);
#else
    Q_UNUSED(dir)
#endif
}

std::unique_ptr<Database> Database::Open(const QString& dir, QString* error, std::function<qint64()> clock)
{
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1").arg(dir);
        return nullptr;
    }
    const QString notOurs = NotOurs(dir);
    if (!notOurs.isEmpty()) {
        if (error)
            *error = notOurs;
        return nullptr;
    }
    MakePrivate(dir);
    std::unique_ptr<Database> db(new Database);
    Impl& d = *db->impl_;
    d.file = FileIn(dir);
    d.clock = clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); };

    // The writer's news crosses to this object's thread under newsLock (a
    // lock both threads' tools can see), with a wake-up that carries nothing;
    // none arrives once the writer is gone (it stops before the object does).
    Database* raw = db.get();
    Writer::Events events;
    events.stored = [raw](Writer::Stored stored) {
        {
            std::lock_guard<std::mutex> lock(raw->impl_->newsLock);
            for (auto& s : stored)
                raw->impl_->storedNews.push_back(std::move(s));
        }
        QMetaObject::invokeMethod(raw, "takeNews", Qt::QueuedConnection);
    };
    events.health = [raw](bool healthy, QString problem) {
        {
            std::lock_guard<std::mutex> lock(raw->impl_->newsLock);
            raw->impl_->healthNews.push_back({healthy, std::move(problem)});
        }
        QMetaObject::invokeMethod(raw, "takeNews", Qt::QueuedConnection);
    };
    d.writer = std::make_unique<Writer>(d.file, d.clock, std::move(events));
    switch (d.writer->open()) {
    case schema::Prepared::NotOurs:
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(d.file), d.writer->problem());
        return nullptr;
    case schema::Prepared::Failed:
        d.healthy = false;
        d.problem = d.writer->problem();
        break;
    case schema::Prepared::Ready:
        d.healthy = true;
        break;
    }
    d.writer->start();
    return db;
}

void Database::takeNews()
{
    Writer::Stored stored;
    std::vector<std::pair<bool, QString>> health;
    {
        std::lock_guard<std::mutex> lock(impl_->newsLock);
        stored.swap(impl_->storedNews);
        health.swap(impl_->healthNews);
    }
    for (const auto& [callback, id] : stored)
        callback(id);
    for (const auto& [healthy, problem] : health) {
        impl_->healthy = healthy;
        impl_->problem = problem;
        emit HealthChanged(healthy, problem);
    }
}

void Database::Append(LogEntry entry, std::function<void(qint64 id)> stored)
{
    Job job;
    job.kind = Job::Kind::Log;
    job.entry = std::move(entry);
    job.entry.detail = CutDetail(job.entry.detail);
    job.stored = std::move(stored);
    impl_->writer->push(std::move(job));
}

QList<LogEntry> Database::Log(const LogQuery& query) const
{
    QList<LogEntry> rows;
    std::lock_guard<std::mutex> lock(impl_->readLock);
    sql::Connection* db = impl_->readConnection();
    if (!db)
        return rows;
    // One statement per combination of filters, each served by its index.
    // A detail stored whole before the bound is read only as far as it is shown.
    QByteArray sql = "SELECT id, at, kind, rack, unit, outlet, action, who, origin, outcome, substr(detail, 1, ?6), length(detail) "
                     "FROM log WHERE id < ?1";
    if (!query.rack.isEmpty())
        sql += " AND rack = ?2";
    if (!query.kind.isEmpty())
        sql += " AND kind = ?3";
    // The first row at or after `since` bounds the ids to look at (rows
    // come in time order), its time filters the rest.
    if (query.sinceMs > 0)
        sql += " AND at >= ?4 AND id >= coalesce((SELECT min(id) FROM log WHERE at >= ?4), 9223372036854775807)";
    sql += " ORDER BY id DESC LIMIT ?5";
    sql::Statement* s = db->cached(sql.constData());
    if (!s)
        return rows;
    s->bind(1, query.beforeId > 0 ? query.beforeId : std::numeric_limits<qint64>::max());
    if (!query.rack.isEmpty())
        s->bind(2, query.rack);
    if (!query.kind.isEmpty())
        s->bind(3, query.kind);
    if (query.sinceMs > 0)
        s->bind(4, query.sinceMs);
    s->bind(5, qint64(qBound(1, query.limit, LogQuery::kMaxLimit)));
    s->bind(6, qint64(kDetailChars));
    while (s->step()) {
        LogEntry e;
        e.id = s->integer(0);
        e.atMs = s->integer(1);
        e.kind = s->text(2);
        e.rack = s->text(3);
        e.unit = int(s->integer(4));
        e.outlet = int(s->integer(5));
        e.action = s->text(6);
        e.who = s->text(7);
        e.origin = s->text(8);
        e.outcome = s->text(9);
        e.detail = CutDetail(s->text(10), s->integer(11));
        rows.append(std::move(e));
    }
    return rows;
}

void Database::Record(const QString& rack, qint64 atMs, const Currents& mA)
{
    Job job;
    job.kind = Job::Kind::Reading;
    job.rack = rack;
    job.atMs = atMs;
    job.mA = mA;
    impl_->writer->push(std::move(job));
}

HistorySeries Database::History(const HistoryQuery& query) const
{
    std::lock_guard<std::mutex> lock(impl_->readLock);
    sql::Connection* db = impl_->readConnection();
    if (!db) {
        HistorySeries empty;
        empty.fromMs = query.fromMs;
        empty.toMs = query.toMs;
        empty.stepMs = AnsweredStep(query, impl_->clock());
        return empty;
    }
    return ReadHistory(*db, query, impl_->clock());
}

QString Database::Setting(const QString& key) const
{
    std::lock_guard<std::mutex> lock(impl_->readLock);
    sql::Connection* db = impl_->readConnection();
    sql::Statement* s = db ? db->cached("SELECT value FROM setting WHERE key = ?1") : nullptr;
    if (!s)
        return {};
    s->bind(1, key);
    const QString value = s->step() ? s->text(0) : QString();
    // A statement left on its row keeps the connection's read snapshot: every
    // later read would see the file as it was now.
    s->reset();
    return value;
}

void Database::SetSetting(const QString& key, const QString& value)
{
    Job job;
    job.kind = Job::Kind::Setting;
    job.key = key;
    job.value = value;
    impl_->writer->push(std::move(job));
}

bool Database::Healthy() const { return impl_->healthy; }

QString Database::Problem() const { return impl_->problem; }

int Database::Waiting() const { return impl_->writer->waiting(); }

qint64 Database::Dropped() const { return impl_->writer->dropped(); }

}  // namespace store
