// The venue's event log as the server keeps it: what happened (a switch and
// how it ended, a venue job, an alarm, a line lost and back, the server
// started) turned into store::LogEntry rows in the data folder's database.
// The server and its racks only say what happened; the rows are made here.
//
// A row that answers a request (a switch) is stored before the answer goes:
// what the API acknowledged is in the log. While the log cannot be written
// (a full disk, a read-only folder) the answer goes at once and the store
// keeps the rows to write later; the server goes on switching.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "EventLog.h"
#include "Failure.h"
#include "Operation.h"

namespace store {
class Database;
}

namespace serve {

struct RackEntry;

// The kinds of rows the log holds, each named once here: the log's filter
// takes these, and the API's schema and the page's words are held to them.
enum class LogKind { Switch, Config, Job, Alarm, Link, Server, Schedule, Notify, Log };
QString NameOf(LogKind kind);
// Every kind's name, in the order above.
const QStringList& LogKindNames();

// Who asked and from where: a token's name and the client's address; the
// scheduler is "schedule" from "schedule".
struct Actor {
    QString who;
    QString origin;
};

class Journal : public QObject {
    Q_OBJECT
public:
    // dir: the data folder (made when missing). One that cannot be opened at
    // all is tried again every few seconds; empty: nothing is kept.
    explicit Journal(const QString& dir, QObject* parent = nullptr);
    ~Journal() override;

    // nullptr while no database could be opened.
    store::Database* Store() const { return db_.get(); }
    bool Healthy() const;
    QString Problem() const;
    // {"healthy", "problem"} as GET /api/venue tells it.
    QJsonObject HealthJson() const;

    // The row a switch or a write on a rack makes once it has ended, without
    // its actor and outcome. command: as given, for a write's detail.
    static store::LogEntry Changed(const RackEntry& rack, const device::Change& change, const QString& command);
    static store::LogEntry JobRack(const RackEntry& rack, bool on, int job);
    // An outlet a group's job switched, before it ended.
    static store::LogEntry GroupOutlet(const RackEntry& rack, int unit, int outlet, bool on, const QString& group, int job);
    static store::LogEntry Scan(const QString& rack, const QString& range);
    static store::LogEntry ConfigWritten(const QString& rack, int unit);

    // A planned row that ended (failure: how, or nullptr), stored; done is
    // called once it is, or at once while the log cannot be written.
    // result: the command's object; one that was only sent (no reply is
    // asked for) is logged as sent, not as acknowledged.
    void Ended(store::LogEntry row, const Actor& actor, const device::Failure* failure,
               const std::function<void()>& done = {}, const QJsonObject& result = {});
    // A venue job finished: which racks were switched and which failed;
    // stopped: some were not reached.
    void JobEnded(const Actor& actor, int job, bool on, const QStringList& done, const QStringList& failed,
                  const device::Failure* firstFailure, bool stopped);
    // A group's job finished: how many outlets it switched, how many failed; stopped: some were not reached.
    void GroupJobEnded(const Actor& actor, int job, const QString& group, const QString& action, int done, int failed,
                       const device::Failure* firstFailure, bool stopped);

    // Any other row (the schedule's, a notify target's); its time now when not set.
    void Add(store::LogEntry row, const std::function<void()>& done = {});

    // Facts the server sees of itself and its racks.
    void Alarm(const RackEntry& rack, int slot, bool raised);
    void Link(const QString& rack, bool lost);
    void Server(bool started, const QString& venue);

    // The API's object of a row.
    static QJsonObject Json(const store::LogEntry& entry);
    // The code of how a failure ended a command: no_reply, mismatch, ...
    static QString OutcomeOf(const device::Failure* failure, const QJsonObject& result = {});
    static QString OutcomeOf(device::Failure::Kind kind);

signals:
    // A row is stored (its id set): the live stream tells it.
    void Stored(const store::LogEntry& entry);
    void HealthChanged(bool healthy, const QString& problem);

private:
    void open();
    void setHealth(bool healthy, const QString& problem);

    QString dir_;
    std::unique_ptr<store::Database> db_;
    QString openProblem_;  // why no database could be opened
    bool healthy_ = true;  // as last told (a healthy start tells nothing)
    QString problem_;
    QTimer retry_;
};

}  // namespace serve
