/*
 * Wraps SQLite's C interface in two owners: a Statement finalizes its prepared statement, a
 * Connection closes its handle and keeps statements by their text for reuse. A caller takes one
 * from cached(), binds, steps while step() is true and reads columns on each row. Connections open
 * with NOMUTEX, so callers must keep each to one thread at a time, as Database does with its read
 * lock.
 */
#include "Sqlite.h"

#include <sqlite3.h>

#include <QFile>

namespace store::sql {

Statement::Statement(sqlite3* db, const char* text)
{
    code_ = sqlite3_prepare_v3(db, text, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (code_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_), code_(other.code_)
{
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        code_ = other.code_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement& Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this returns.
    sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step()
{
    // False means the rows have ended or the step failed; code_ tells which.
    code_ = sqlite3_step(stmt_);
    return code_ == SQLITE_ROW;
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    // sqlite3_reset() keeps bound values, so they are cleared apart; a parameter left unbound then
    // reads as NULL.
    sqlite3_clear_bindings(stmt_);
    code_ = SQLITE_OK;
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

qint64 Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

QString Statement::text(int column) const
{
    // The text is fetched before its size: the call may convert the value, and the byte count must
    // be that of the UTF-8.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, column));
}

Connection::~Connection() { close(); }

bool Connection::open(const QString& file, bool create)
{
    close();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails: it holds the message and
        // must still be closed.
        code_ = db_ ? sqlite3_extended_errcode(db_) : rc;
        error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // A busy reader or checkpoint is waited for rather than failed.
    sqlite3_busy_timeout(db_, 5000);
    code_ = SQLITE_OK;
    error_.clear();
    return true;
}

void Connection::close()
{
    cache_.clear();  // statements before their connection
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
}

// Codes are compared by their low byte, the primary code, as extended ones add detail above it.
// When Prepare() refuses a newer schema, no SQLite call has failed, so the general words for the
// given code are used.
void Connection::noteFailure(int code)
{
    // The connection's own words when they are about this failure.
    if (db_ && (sqlite3_errcode(db_) & 0xff) == (code & 0xff)) {
        code_ = sqlite3_extended_errcode(db_);
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    } else {
        code_ = code;
        error_ = QString::fromUtf8(sqlite3_errstr(code));
    }
}

bool Connection::exec(const char* text)
{
    if (!db_)
        return false;
    // Runs the statements in text in turn and stops at the first failure, which can leave a
    // transaction open: Prepare() rolls back for that.
    const int rc = sqlite3_exec(db_, text, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        noteFailure(rc);
        return false;
    }
    return true;
}

Statement* Connection::cached(const char* text)
{
    if (!db_)
        return nullptr;
    auto found = cache_.find(text);
    if (found != cache_.end()) {
        // Callers with the same text share one statement, so taking it again ends any earlier use.
        found->second->reset();
        return found->second.get();
    }
    auto made = std::make_unique<Statement>(db_, text);
    if (!made->ok()) {
        noteFailure(made->code());
        return nullptr;
    }
    return cache_.emplace(text, std::move(made)).first->second.get();
}

qint64 Connection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

int Connection::errorCode() const { return code_; }

QString Connection::error() const { return error_; }

}  // namespace store::sql
