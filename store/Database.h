// The venue's memory: one SQLite file (WAL) in the data folder holding the
// event log, the power racks' current history and a few settings (the
// schedule's hold).
//
// Writes never wait on the disk in the caller's thread: they are queued to a
// writer thread that commits whatever has gathered in one transaction (group
// commit) and tells the caller, on the caller's thread, once a row is stored.
// When the disk is full or the folder read-only, the writer keeps what it
// could not write (bounded, the oldest dropped and counted), says so through
// HealthChanged, and tries again every few seconds until it can.
//
// Reads (the log, the history, a setting) run on the caller's thread on a
// connection of their own; WAL lets them go on beside the writer.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

#include "EventLog.h"
#include "History.h"

namespace store {

class Database : public QObject {
    Q_OBJECT
public:
    // The file in dir (made when missing): "venue.db".
    static QString FileIn(const QString& dir);

    // Why dir may not hold this server's database: the folder, or venue.db,
    // venue.db-wal or venue.db-shm in it (a link included), belongs to another
    // user, whose rows could be forged and whose links lead anywhere; empty:
    // none (or not there yet). Always empty where files have no owner's id (Windows).
    static QString NotOurs(const QString& dir);

    // Opens (or creates) the file and starts the writer. The folder is made
    // 0700 and the files 0600, whatever the umask; one that NotOurs refuses
    // is not opened. A database that
    // cannot be opened at all (no folder, not an SQLite file, a newer
    // schema) leaves *error set and returns nullptr; one that cannot be
    // written to opens unhealthy and keeps trying.
    // clock: ms since the epoch, for retention and the raw hour (tests and
    // benchmarks feed their own time); empty: the system's.
    static std::unique_ptr<Database> Open(const QString& dir, QString* error,
                                          std::function<qint64()> clock = {});
    ~Database() override;  // commits what is queued, then closes

    // --- the event log --------------------------------------------------
    // stored(id) on this object's thread once the row is committed (id > 0),
    // or with 0 when it could not be written now (it stays queued).
    void Append(LogEntry entry, std::function<void(qint64 id)> stored = {});
    // Newest first.
    QList<LogEntry> Log(const LogQuery& query) const;

    // --- current history ------------------------------------------------
    // One reading of a power rack's ten currents (mA; -1: not known).
    void Record(const QString& rack, qint64 atMs, const Currents& mA);
    HistorySeries History(const HistoryQuery& query) const;

    // --- settings -------------------------------------------------------
    QString Setting(const QString& key) const;
    void SetSetting(const QString& key, const QString& value);

    // --- health ---------------------------------------------------------
    bool Healthy() const;
    // Why not, in the system's words ("database or disk is full"); empty when healthy.
    QString Problem() const;
    // Rows waiting to be written, and dropped (the oldest first, beyond
    // 10,000 waiting) since the database opened.
    int Waiting() const;
    qint64 Dropped() const;

signals:
    void HealthChanged(bool healthy, const QString& problem);

private:
    // The folder and the files this user's alone, as far as the folder can be
    // written now (a read-only one opens all the same, unhealthy).
    static void MakePrivate(const QString& dir);
    Database();
    // Runs what the writer told: stored callbacks, health changes.
    Q_INVOKABLE void takeNews();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace store
