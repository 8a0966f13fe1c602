// seqctl's power commands: payloads from SeqCodec, the awaited reply from
// SeqReplies, results as the contract names them.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <csignal>

#include "CommandTable.h"
#include "ConfigFile.h"
#include "Exchanger.h"
#include "Output.h"
#include "ResultValues.h"
#include "SeqCodec.h"
#include "SeqReplies.h"
#include "Values.h"

namespace seqctl {

namespace {

namespace sc = power::SeqCodec;

using Slots = std::array<int, sc::kSlots>;

// Frames the payload, waits in Line::Ask for a reply that fits the matcher AnswerTo derives from
// that same payload, then decodes it and has ExpectKind pick out Kind. The compiler does not tie
// Kind to the payload, so the caller must name the reply type that belongs to the request.
template <class Kind>
Kind AskFor(Session& s, const power::Bytes& payload, const QString& what)
{
    const QByteArray reply = s.line.Ask(sc::Frame(payload), power::SeqReplies::AnswerTo(payload), what);
    return ExpectKind<Kind>(sc::Decode(Raw(reply), std::size_t(reply.size())), reply, what);
}

// A table write; true when the unit said it saved it, false when --no-wait only sent it.
bool Store(Session& s, const power::Bytes& payload, const QString& what)
{
    // With --no-wait the frame leaves through Send and no reply is looked at, so the false
    // returned here says nothing about whether the unit took the table.
    if (s.inv.noWait) {
        s.line.Send(sc::Frame(payload), what);
        return false;
    }
    AskFor<sc::TableSaved>(s, payload, what);
    return true;
}

// Selects the codec calls, the wording, the value range and the JSON shape of a table. The
// switches below handle Thresholds after their last case, so a new enumerator without its own case
// would be treated as thresholds.
enum class Table { SwitchOn, SwitchOff, Thresholds };

QString TableWords(Table t)
{
    switch (t) {
    case Table::SwitchOn: return QStringLiteral("switch-on delays");
    case Table::SwitchOff: return QStringLiteral("switch-off delays");
    case Table::Thresholds: break;
    }
    return QStringLiteral("thresholds");
}

// The three replies are distinct types; ToList brings their values to one list type, so that
// printing, export and verification need not know which table they hold.
QList<int> ReadTable(Session& s, Table t)
{
    const QString what = TableWords(t) + QStringLiteral(" read");
    switch (t) {
    case Table::SwitchOn: return ToList(AskFor<sc::SwitchOnDelays>(s, sc::ReadSwitchOnDelays(), what).values);
    case Table::SwitchOff: return ToList(AskFor<sc::SwitchOffDelays>(s, sc::ReadSwitchOffDelays(), what).values);
    case Table::Thresholds: break;
    }
    return ToList(AskFor<sc::Thresholds>(s, sc::ReadThresholds(), what).values);
}

// Values must hold one number for each of the kSlots slots, because ToArray fills a fixed-size
// array from them. The result is Store's: true once saved, false when only sent.
bool WriteTable(Session& s, Table t, const QList<int>& values)
{
    const QString what = TableWords(t) + QStringLiteral(" write");
    switch (t) {
    case Table::SwitchOn: return Store(s, sc::WriteSwitchOnDelays(ToArray<Slots>(values)), what);
    case Table::SwitchOff: return Store(s, sc::WriteSwitchOffDelays(ToArray<Slots>(values)), what);
    case Table::Thresholds: break;
    }
    return Store(s, sc::WriteThresholds(ToArray<Slots>(values)), what);
}

// Asks for exactly kSlots numbers and picks the range by table: 256 is refused as a delay, which
// ends at 255 s, but passes as a threshold, which may go up to 65535 mA.
QList<int> TableValues(const QString& text, Table t)
{
    return t == Table::Thresholds
               ? NumberList(text, int(sc::kSlots), QStringLiteral("thresholds"), Range::kThresholdMin, Range::kThresholdMax)
               : NumberList(text, int(sc::kSlots), TableWords(t), Range::kSecondsMin, Range::kSecondsMax);
}

void PrintCurrents(const Output& out, const sc::ThresholdTable& v)
{
    out.Result(QJsonObject{{"currents", Array(v)}}, QStringLiteral("currents (mA): %1").arg(Words(v)));
}

// The JSON object carries the raw state of every slot, while the readable line also lists the
// slots in alarm, counted from 1. If only index 2 is non-zero, that list has one entry, starting
// with 3.
void PrintAlarms(const Output& out, const std::array<std::uint8_t, sc::kSlots>& v)
{
    QStringList inAlarm;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Zero is the normal state; every other value is listed, with AlarmStateText supplying the
        // words.
        if (v[i] != 0) {
            inAlarm << QStringLiteral("%1 (%2)").arg(i + 1).arg(QString::fromStdString(sc::AlarmStateText(v[i])));
        }
    }
    out.Result(QJsonObject{{"alarms", Array(v)}},
               QStringLiteral("alarm states: %1; in alarm: %2")
                   .arg(Words(v), inAlarm.isEmpty() ? QStringLiteral("none") : inAlarm.join(QStringLiteral(", "))));
}

// --- the commands -------------------------------------------------------------

// system on|off, screen up|down: the unit's answer carries nothing to check,
// so these end once the frame has left.
Job Switch(const Command& self, const QStringList& args, const QString& yes, const QString& no,
           const power::Bytes& yesPayload, const power::Bytes& noPayload)
{
    // The size is tested first, so at(0) is reached only when there is exactly one argument.
    if (args.size() != 1 || (args.at(0) != yes && args.at(0) != no)) {
        throw Misused(self, QStringLiteral("expected %1 or %2").arg(yes, no));
    }
    // The check above leaves only two possible words, so whatever is not yes must be no.
    const power::Bytes payload = args.at(0) == yes ? yesPayload : noPayload;
    const QString what = self.name + QLatin1Char(' ') + args.at(0);
    // The job runs later, with a session, so it holds copies of the payload and the wording
    // instead of references to self or args.
    return [payload, what](Session& s) {
        s.line.Send(sc::Frame(payload), what);
        s.out.Result(QJsonObject{{"sent", true}}, what + QStringLiteral(": sent"));
    };
}

Job System(const Command& self, const QStringList& args, const Invocation&)
{
    return Switch(self, args, QStringLiteral("on"), QStringLiteral("off"), sc::SystemOn(), sc::SystemOff());
}

Job Screen(const Command& self, const QStringList& args, const Invocation&)
{
    return Switch(self, args, QStringLiteral("up"), QStringLiteral("down"), sc::ScreenUp(), sc::ScreenDown());
}

Job OutletCommand(const Command& self, const QStringList& args, const Invocation&)
{
    // The form is checked before the number: "outlet 9 up" gets the usage message, while "outlet 9
    // on" gets the range message from Number, as outlets run from 1 to 8.
    if (args.size() != 2 || (args.at(1) != QLatin1String("on") && args.at(1) != QLatin1String("off"))) {
        throw Misused(self, QStringLiteral("expected K on|off"));
    }
    const int outlet = Number(args.at(0), QStringLiteral("outlet"), Range::kOutletMin, Range::kOutletMax);
    const bool on = args.at(1) == QLatin1String("on");
    return [outlet, on](Session& s) {
        const QString what = QStringLiteral("outlet %1 %2").arg(outlet).arg(on ? "on" : "off");
        const power::Bytes payload = sc::OutletSwitch(outlet, on);
        // The two paths report different keys, so a script can tell a frame that merely left
        // ("sent") from one the unit confirmed ("acknowledged").
        if (s.inv.noWait) {
            s.line.Send(sc::Frame(payload), what);
            s.out.Result(QJsonObject{{"sent", true}}, what + QStringLiteral(": sent"));
            return;
        }
        AskFor<sc::OperationDone>(s, payload, what);
        s.out.Result(QJsonObject{{"acknowledged", true}}, what + QStringLiteral(": acknowledged"));
    };
}

// delays on|off [set ...] and thresholds [set ...]
Job TableCommand(const Command& self, const QStringList& rest, const Invocation& inv, Table t)
{
    // The list must be a single word after "set". With a space in it, as in "set 1, 2", rest has
    // three entries and is refused.
    if (!rest.isEmpty() && !(rest.size() == 2 && rest.at(0) == QLatin1String("set"))) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    // For thresholds this comes out as "off", but neither the read nor the write result below
    // includes the key in that case.
    const QString key = t == Table::SwitchOn ? QStringLiteral("on") : QStringLiteral("off");
    const QString unitWord = t == Table::Thresholds ? QStringLiteral("mA") : QStringLiteral("s");
    if (rest.isEmpty()) {
        // A read has nothing to print without its reply, so --no-wait is refused while the job is
        // still being prepared.
        RefuseNoWait(inv, QStringLiteral("a table read"));
        return [t, key, unitWord](Session& s) {
            const QList<int> values = ReadTable(s, t);
            const QJsonObject o = t == Table::Thresholds ? QJsonObject{{"thresholds", Array(values)}}
                                                         : QJsonObject{{"table", key}, {"seconds", Array(values)}};
            s.out.Result(o, QStringLiteral("%1 (%2): %3").arg(TableWords(t), unitWord, Words(values)));
        };
    }
    // Parsed here and not inside the job, so that a bad list throws before there is a session to
    // send anything on.
    const QList<int> values = TableValues(rest.at(1), t);
    return [t, key, values](Session& s) {
        const bool stored = WriteTable(s, t, values);
        // The key follows what really happened: "delays off set ..." gives stored and table "off"
        // after the unit's confirmation, but sent and table "off" with --no-wait.
        QJsonObject o{{stored ? "stored" : "sent", true}};
        if (t != Table::Thresholds) {
            o.insert(QStringLiteral("table"), key);
        }
        s.out.Result(o, QStringLiteral("%1 %2").arg(TableWords(t), stored ? QStringLiteral("stored") : QStringLiteral("sent")));
    };
}

Job Delays(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (args.isEmpty() || (args.at(0) != QLatin1String("on") && args.at(0) != QLatin1String("off"))) {
        throw Misused(self, QStringLiteral("expected on or off"));
    }
    // Dropping the on or off word leaves the same argument shape that thresholds has, nothing or
    // "set" and a list, so TableCommand can serve both.
    return TableCommand(self, args.mid(1), inv, args.at(0) == QLatin1String("on") ? Table::SwitchOn : Table::SwitchOff);
}

Job Thresholds(const Command& self, const QStringList& args, const Invocation& inv)
{
    return TableCommand(self, args, inv, Table::Thresholds);
}

Job Currents(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (!args.isEmpty()) {
        throw Misused(self, QStringLiteral("takes no arguments"));
    }
    RefuseNoWait(inv, self.name);
    // Sends one request and prints one reply. Watch prints through the same function, so both
    // commands give currents the same form.
    return [](Session& s) {
        PrintCurrents(s.out, AskFor<sc::Currents>(s, sc::ReadCurrents(), QStringLiteral("currents read")).values);
    };
}

Job Alarms(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (!args.isEmpty()) {
        throw Misused(self, QStringLiteral("takes no arguments"));
    }
    RefuseNoWait(inv, self.name);
    return [](Session& s) {
        PrintAlarms(s.out, AskFor<sc::AlarmStates>(s, sc::ReadAlarmStates(), QStringLiteral("alarm states read")).values);
    };
}

// Shared between the signal handler, which sets it, and the stop check that Watch hands to Listen.
// It is atomic because the handler can run at any moment.
std::atomic<bool> interrupted{false};

// Does nothing but set the flag: printing or leaving the loop from inside a signal handler would
// not be allowed, so the stop check picks the flag up later.
extern "C" void OnInterrupt(int)
{
    interrupted = true;
}

Job Watch(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (!args.isEmpty()) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    RefuseNoWait(inv, self.name);
    return [](Session& s) {
        // Ctrl-C ends the watch like --count does: exit 0 after the last report.
        interrupted = false;
        // Installed only after the flag is cleared; in the other order, a Ctrl-C arriving between
        // the two steps would be wiped out.
        std::signal(SIGINT, OnInterrupt);
        int reports = 0;
        const int wanted = s.inv.count;
        // Listens for both kinds of report with the matchers that also serve the matching read
        // requests, though no request is sent here. The matcher index goes unused, since the
        // decoded type already tells which report came.
        s.line.Listen(
            {power::SeqReplies::AnswerTo(sc::ReadCurrents()), power::SeqReplies::AnswerTo(sc::ReadAlarmStates())},
            [&](std::size_t, const QByteArray& reply) {
                const sc::Reply r = sc::Decode(Raw(reply), std::size_t(reply.size()));
                if (const auto* c = std::get_if<sc::Currents>(&r)) {
                    PrintCurrents(s.out, c->values);
                } else if (const auto* a = std::get_if<sc::AlarmStates>(&r)) {
                    PrintAlarms(s.out, a->values);
                }
                // Currents and alarm reports share one count. With --count 3 the callback returns
                // true after the first and second and false after the third; a count of 0 sets no
                // limit, leaving Ctrl-C to end the watch.
                ++reports;
                return wanted == 0 || reports < wanted;
            },
            [] { return interrupted.load(); });
        // Gives Ctrl-C its default effect back once nothing polls the flag any more.
        std::signal(SIGINT, SIG_DFL);
    };
}

Job Export(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (!args.isEmpty()) {
        throw Misused(self, QStringLiteral("takes no arguments"));
    }
    RefuseNoWait(inv, self.name);
    // Reads the three tables one after the other and prints only when all are in hand, so an
    // exception from any read leaves no partial configuration on standard output.
    return [](Session& s) {
        PowerConfig c;
        c.switchOn = ReadTable(s, Table::SwitchOn);
        c.switchOff = ReadTable(s, Table::SwitchOff);
        c.thresholds = ReadTable(s, Table::Thresholds);
        const QJsonObject o = ToJson(c);
        s.out.Result(o, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));  // the file itself, in both modes
    };
}

// Returns the first difference, or an empty string when there is none, which Import takes as
// success. If index 2 was written as 5 and reads back as 7, the message says slot 3 holds 7, 5 was
// written.
QString Mismatch(Table t, const QList<int>& written, const QList<int>& read)
{
    for (qsizetype i = 0; i < written.size(); ++i) {
        // Unlike at(), value() gives 0 for an index past the end, so a shorter list read back is
        // not accessed out of bounds.
        if (read.value(i) != written.at(i)) {
            return QStringLiteral("verification failed: %1 slot %2 holds %3, %4 was written")
                .arg(TableWords(t)).arg(i + 1).arg(read.value(i)).arg(written.at(i));
        }
    }
    return {};
}

Job Import(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (args.size() != 1) {
        throw Misused(self, QStringLiteral("expected FILE"));
    }
    // Refusing --no-wait also means that WriteTable below takes the waiting path for each table,
    // so its return value needs no check.
    RefuseNoWait(inv, self.name);
    // The file is read while the job is being prepared, so a failure here comes before the first
    // table is written.
    const PowerConfig c = ReadPowerConfig(args.at(0));
    return [c](Session& s) {
        const std::pair<Table, QList<int>> tables[] = {
            {Table::SwitchOn, c.switchOn}, {Table::SwitchOff, c.switchOff}, {Table::Thresholds, c.thresholds}};
        // Each table is a separate write. An exception part way ends the job with the earlier
        // tables already saved in the unit.
        for (const auto& [t, values] : tables) {
            WriteTable(s, t, values);
        }
        QString mismatch;
        // Reading back starts only after all three writes and stops at the first table that
        // differs. Without --verify, mismatch stays empty and nothing is read.
        if (s.inv.verify) {
            for (const auto& [t, values] : tables) {
                mismatch = Mismatch(t, values, ReadTable(s, t));
                if (!mismatch.isEmpty()) {
                    break;
                }
            }
        }
        // False both when verification failed and when it was not asked for; the readable line and
        // the exception below tell the two apart.
        const bool verified = s.inv.verify && mismatch.isEmpty();
        s.out.Result(QJsonObject{{"written", true}, {"verified", verified}},
                     QStringLiteral("delay tables and thresholds written%1")
                         .arg(!s.inv.verify ? QString() : verified ? QStringLiteral(" and verified") : QStringLiteral(", verification failed")));
        // Thrown after the result is printed, because the tables were written even so: a script
        // sees written true and verified false, then the failure naming the slot.
        if (!mismatch.isEmpty()) {
            throw NoAnswer(mismatch);
        }
    };
}

}  // namespace

// Builds the table once, on the first call, and returns a reference that stays valid until the
// program ends. Each entry joins a command's name, its usage forms and its summary to the function
// that checks the arguments and returns the job. The limits in the summaries are plain text, so a
// change to Range or kSlots has to be repeated here.
const CommandTable& PowerCommands()
{
    static const CommandTable table{
        QStringLiteral("power"),
        QStringLiteral("one unaddressed sequencer"),
        {
            {QStringLiteral("system"), {QStringLiteral("system on|off")},
             QStringLiteral("runs the switch-on / switch-off sequence (sent, not acknowledged)"), System},
            {QStringLiteral("screen"), {QStringLiteral("screen up|down")},
             QStringLiteral("moves the projection screen (sent, not acknowledged)"), Screen},
            {QStringLiteral("outlet"), {QStringLiteral("outlet K on|off")}, QStringLiteral("switches outlet K (1..8)"), OutletCommand},
            {QStringLiteral("delays"), {QStringLiteral("delays on|off"), QStringLiteral("delays on|off set v1,..,v10")},
             QStringLiteral("reads or writes the switch-on / switch-off delays (10 slots, 0..255 s)"), Delays},
            {QStringLiteral("thresholds"), {QStringLiteral("thresholds"), QStringLiteral("thresholds set v1,..,v10")},
             QStringLiteral("reads or writes the current alarm thresholds (10 slots, 0..65535 mA)"), Thresholds},
            {QStringLiteral("currents"), {QStringLiteral("currents")}, QStringLiteral("reads the currents (mA)"), Currents},
            {QStringLiteral("alarms"), {QStringLiteral("alarms")}, QStringLiteral("reads the alarm states (0 normal, 1 alarm)"), Alarms},
            {QStringLiteral("watch"), {QStringLiteral("watch [--count N]")},
             QStringLiteral("prints the currents and alarm states the unit reports, until N reports or Ctrl-C"), Watch},
            {QStringLiteral("export"), {QStringLiteral("export")},
             QStringLiteral("reads both delay tables and the thresholds as a configuration file"), Export},
            {QStringLiteral("import"), {QStringLiteral("import FILE [--verify]")},
             QStringLiteral("writes a configuration file's tables; --verify reads them back"), Import},
        }};
    return table;
}

}  // namespace seqctl
