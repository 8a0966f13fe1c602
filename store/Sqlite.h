// Thin ownership of SQLite's C handles: a connection and its prepared
// statements, closed when they go out of scope. The store's own code says
// what to store; this file only spares it the C bookkeeping.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <unordered_map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace store::sql {

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* text);  // check ok() afterwards
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, const QString& value);
    Statement& bindNull(int index);
    // True while a row is there; false when done or failed (see code()).
    bool step();
    int code() const { return code_; }  // the last step's result code
    void reset();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = 0;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens read-write, creating the file when `create`; false with the
    // reason in error() when it cannot.
    bool open(const QString& file, bool create);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs statements without results; false with error() set.
    bool exec(const char* text);
    // A statement prepared once and kept for this connection's life (reset
    // before it is handed out); nullptr with error() set.
    Statement* cached(const char* text);

    qint64 lastInsertId() const;
    int changes() const;
    int errorCode() const;     // the last failure's extended code (SQLITE_FULL, ...)
    QString error() const;     // its words, as SQLite gives them
    sqlite3* handle() const { return db_; }
    // Takes a failed call's code and words as the connection's last failure.
    void noteFailure(int code);

private:
    sqlite3* db_ = nullptr;
    int code_ = 0;
    QString error_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

}  // namespace store::sql
