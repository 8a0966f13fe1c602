#include "Schema.h"

#include <sqlite3.h>

namespace store::schema {
namespace {

// The log's id only rises (AUTOINCREMENT): a reader's paging cursor never
// meets a reused id once old rows are dropped. The indexes serve the newest
// rows of one rack and/or kind, and retention by age.
// Readings: raw rows (NULL: not known) for the last hour; per minute and
// channel lo/mean/hi and the number of readings behind them (nN), so wider
// steps weigh each minute by what it saw.
constexpr const char* kTables = R"(
CREATE TABLE IF NOT EXISTS log(
  id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL,
  kind TEXT NOT NULL, rack TEXT NOT NULL, unit INTEGER NOT NULL, outlet INTEGER NOT NULL,
  action TEXT NOT NULL, who TEXT NOT NULL, origin TEXT NOT NULL, outcome TEXT NOT NULL,
  detail TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS log_rack ON log(rack, id);
CREATE INDEX IF NOT EXISTS log_kind ON log(kind, id);
CREATE INDEX IF NOT EXISTS log_rack_kind ON log(rack, kind, id);
CREATE INDEX IF NOT EXISTS log_at ON log(at);
CREATE TABLE IF NOT EXISTS raw(
  rack TEXT NOT NULL, at INTEGER NOT NULL,
  c1, c2, c3, c4, c5, c6, c7, c8, c9, c10,
  PRIMARY KEY(rack, at)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS raw_at ON raw(at);
CREATE TABLE IF NOT EXISTS minute(
  rack TEXT NOT NULL, at INTEGER NOT NULL,
  lo1, mean1, hi1, n1, lo2, mean2, hi2, n2, lo3, mean3, hi3, n3, lo4, mean4, hi4, n4,
  lo5, mean5, hi5, n5, lo6, mean6, hi6, n6, lo7, mean7, hi7, n7, lo8, mean8, hi8, n8,
  lo9, mean9, hi9, n9, lo10, mean10, hi10, n10,
  PRIMARY KEY(rack, at)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS minute_at ON minute(at);
CREATE TABLE IF NOT EXISTS setting(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
)";

}  // namespace

Prepared Prepare(sql::Connection& db)
{
    // A file that is not SQLite's fails its first read.
    sql::Statement version(db.handle(), "PRAGMA user_version");
    if (!version.ok() || !version.step()) {
        const int code = version.ok() ? version.code() : sqlite3_errcode(db.handle());
        db.noteFailure(code);
        return (code & 0xff) == SQLITE_NOTADB ? Prepared::NotOurs : Prepared::Failed;
    }
    const qint64 found = version.integer(0);
    version = {};
    if (found > kVersion) {
        db.noteFailure(SQLITE_ERROR);
        return Prepared::NotOurs;
    }
    // WAL lets readers go on beside the writer; NORMAL loses no committed
    // transaction when the program dies, only when the machine does.
    sql::Statement wal(db.handle(), "PRAGMA journal_mode=WAL");
    if (!wal.ok() || !wal.step() || wal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        db.noteFailure(wal.ok() ? (wal.code() == SQLITE_ROW ? SQLITE_READONLY : wal.code()) : SQLITE_ERROR);
        return Prepared::Failed;
    }
    wal = {};
    // The WAL file is cut back to this after a checkpoint: a burst of
    // writes does not leave the file large for good.
    // The writer touches only the newest pages of each table: a small page
    // cache serves it, and keeps a long-running server's memory flat.
    if (!db.exec("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=4194304; PRAGMA cache_size=-256"))
        return Prepared::Failed;
    if (found == kVersion)
        return Prepared::Ready;
    const QByteArray make = QByteArray("BEGIN IMMEDIATE;") + kTables + "PRAGMA user_version=" + QByteArray::number(kVersion)
        + ";COMMIT;";
    if (!db.exec(make.constData())) {
        db.exec("ROLLBACK");
        return Prepared::Failed;
    }
    return Prepared::Ready;
}

}  // namespace store::schema
