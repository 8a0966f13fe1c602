// A row of the venue's event log, and what a reader asks of it. Kinds,
// actions and outcomes are codes (lowercase, '_' between words), worded
// only where they are shown.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace store {

struct LogEntry {
    qint64 id = 0;      // the database's, rising; 0 until stored
    qint64 atMs = 0;    // ms since the epoch (UTC)
    QString kind;       // switch, config, job, alarm, link, server, schedule, notify, log
    QString rack;       // the rack's id; empty for the venue or the server
    int unit = 0;       // a korvel unit's address; 0: none
    int outlet = 0;     // 1..8 an outlet, 9 the screen; 0: none
    QString action;     // on, off, written, raised, cleared, lost, back, started, stopped, skipped, held, released, failed
    QString who;        // the token's name, "schedule", "mqtt"; empty: the server itself
    QString origin;     // the client's address, "schedule"; empty: the server itself
    QString outcome;    // acknowledged, sent (the command asks no reply), no_reply, mismatch, line_lost, busy, cancelled, refused; empty: a fact
    QString detail;     // outlet names, a failure's message; at most kDetailChars
};

// A row's detail is kept to this many characters, the mark included: a
// longer one (a refused command's whole argument, quoted again by its
// failure) is cut and ends in "… (N more characters)". The names a venue
// job's row lists (64 rack ids of up to 32 characters) and a rack's outlet
// names (14 units of 8 names of up to 32) fit whole.
constexpr int kDetailChars = 4000;
// text as a row keeps it. fullLength: the whole text's length when text holds
// only its start (a row stored before the bound, read back); -1: text is whole.
QString CutDetail(const QString& text, qint64 fullLength = -1);

struct LogQuery {
    QString rack;         // empty: every rack
    QString kind;         // empty: every kind
    qint64 sinceMs = 0;   // rows at or after; 0: no bound
    qint64 beforeId = 0;  // rows with a smaller id (the next page); 0: from the newest
    int limit = 100;      // 1..kMaxLimit
    static constexpr int kMaxLimit = 1000;
};

// The rows as CSV (RFC 4180, a header line, UTF-8, times as ISO 8601 UTC).
QByteArray ToCsv(const QList<LogEntry>& rows, bool header = true);

}  // namespace store
