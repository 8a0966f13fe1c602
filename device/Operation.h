// What a front end can ask of a unit, described once for every front end:
// an operation's name, its forms, what it does, and how its arguments become
// a plan: the requests that go on the line, the replies they await, and the
// results made of those replies, each a JSON object (the keys seqctl --json
// prints) and a line of English for people.
//
// Preparing a plan checks every argument (and reads any file named) before
// anything is sent, throwing a BadArguments Failure.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "Failure.h"
#include "Readings.h"
#include "ReplyScan.h"

namespace device {

// One result of an operation: the object seqctl --json prints, the line it
// prints for people, and the reading it carries, if any.
struct Result {
    QJsonObject object;
    QString line;
    Reading reading;
};

// Where an operation's results go, as they are made.
using ResultSink = std::function<void(const Result&)>;

// One request of a plan and what is done with its reply.
struct Exchange {
    QByteArray request;                          // the frame as it goes on the line
    std::optional<seqproto::ReplyShape> awaits;  // none: done once the frame has left
    QString what;                                // names the request in messages
    bool mayGoUnanswered = false;                // no reply (or a wrong one) is not a failure
    // The whole reply (empty for one that awaits nothing); may add results,
    // may throw a Failure (a reply of the wrong kind).
    std::function<void(const QByteArray& reply, const ResultSink& results)> take;
    // Before the request goes, the line is left to others this long (an
    // outlet cycle's off-time), timed by the run, not by the line.
    int pauseMs = 0;
};

struct Plan {
    std::vector<Exchange> exchanges;  // in order, each after the one before
    // Replies the unit sends unasked, listened for once the exchanges are
    // done, until heard returns false or the run is stopped.
    std::vector<seqproto::ReplyShape> listen;
    std::function<bool(const QByteArray& reply, const ResultSink& results)> heard;
    // After the last exchange (not for a listening plan); may add results and
    // then throw (a verification that failed).
    std::function<void(const ResultSink& results)> finish;

    bool Listens() const { return !listen.empty(); }
};

// An outlet cycle's off-time: the outlet goes off, stays off this long (so a
// hung device resets), then goes on. Its range and default for every front
// end; 0 in Options: the default.
struct OffTime {
    static constexpr int kMinSeconds = 1;
    static constexpr int kMaxSeconds = 300;
    static constexpr int kDefaultSeconds = 5;

    // --off-seconds N (or a venue's or a request's value named what),
    // checked against the range: a BadArguments Failure naming it otherwise.
    static int Seconds(const QString& text, const QString& what = QStringLiteral("--off-seconds"));
    // A cycle: off, then after the off-time on, each acknowledged (or, with
    // --no-wait, only sent). what: "unit 5 outlet 1", "outlet 3".
    static Plan Cycle(Exchange off, Exchange on, int seconds, int unit, int outlet, const QString& what, bool acknowledged);
};

// What the options of a front end add to an operation's arguments.
struct Options {
    bool noWait = false;  // switching and storing commands: done once the frame has left
    bool verify = false;  // import: read the tables back and compare
    int count = 0;        // watch: reports to take, 0 = until stopped
    int offSeconds = 0;   // an outlet cycle's off-time, 0 = OffTime's default
};

// What running an operation does to a unit; it decides who may run it:
// reading is anyone's, switching an operator's, writing (an address, a
// timing, delay or threshold table) an admin's.
enum class Effect { Reads, Switches, Writes };

// "read", "switch", "write": the names the API gives the effects.
QString NameOf(Effect effect);

// What an operation changes on a unit, told by the operation from its own
// words before they are checked, so that a refused switch is still known
// (and logged) as the switch it was meant to be. Numbers that are no numbers
// are 0 here; preparing the plan refuses them.
struct Change {
    Effect effect = Effect::Reads;
    QString action;  // a switch: "on", "off", "up", "down", "cycle"; a write: "written"
    int unit = 0;    // 0: every unit, or the one unaddressed unit
    int outlet = 0;  // 0: every outlet; a power sequencer's screen is slot 9
    int opened = 0;  // a linked switch: the outlet opened before `outlet` closes
};

// The changes the operations tell.
Change NoChange(const QStringList& args);  // an operation that only reads
Change Switching(const QString& action, int unit, int outlet);
Change Writing(int unit);
// The number at args[i]; 0 when it is none (the plan refuses it).
int NumberAt(const QStringList& args, int i);

struct Operation {
    QString name;       // first word: "status"
    QStringList usage;  // its forms: "timing UNIT on|off", "timing UNIT on|off set t1,..,t8"
    QString summary;    // what it does
    std::function<Plan(const Operation& self, const QStringList& args, const Options& options)> prepare;
    // What these arguments (the words after the name) would change.
    std::function<Change(const QStringList& args)> changes;
};

// A command as a value: an operation of a protocol's table, its words and
// the options a front end adds.
struct Command {
    const Operation* operation = nullptr;
    QStringList args;  // the words after the operation's name
    Options options;

    // What it would change (an operation that tells nothing counts as a write).
    Change Changes() const;
    // "outlet 5 close 3", as the log shows it.
    QString Text() const;
};

enum class Protocol;  // Protocol.h

struct OperationTable {
    Protocol protocol;
    QString about;     // one line
    QList<Operation> operations;

    const Operation* Find(const QString& name) const;
};

const OperationTable& KorvelOperations();
const OperationTable& PowerOperations();
// An outlet cycle of a protocol as a command: a korvel unit's outlet, or a
// power sequencer's (unit ignored); offSeconds 0: the default.
Command CycleCommand(Protocol protocol, int unit, int outlet, int offSeconds);
// A BadArguments Failure that shows the operation's forms.
Failure Misused(const Operation& operation, const QString& what);
// --no-wait is for operations that only switch or store (their reply is an
// acknowledgement at most); anything that reads refuses it.
void RefuseNoWait(const Options& options, const QString& operation);

}  // namespace device
