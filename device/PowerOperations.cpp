// power's operations: payloads from SeqCodec, the awaited reply from
// SeqReplies, results with the keys seqctl --json prints.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "ConfigPlans.h"
#include "Keys.h"
#include "Operation.h"
#include "Protocol.h"
#include "ProtocolPlans.h"
#include "Ranges.h"
#include "ResultValues.h"
#include "SeqCodec.h"
#include "SeqReplies.h"
#include "Values.h"

namespace device {

namespace {

namespace sc = power::SeqCodec;

using Slots = std::array<int, sc::kSlots>;
using Take = std::function<void(const QByteArray&, const ResultSink&)>;

// Builds an exchange that must be answered. The awaited shape is derived from the payload itself,
// so request and reply are paired in one place, and the false makes a missing or refused reply end
// the run as a failure.
Exchange Ask(const power::Bytes& payload, const QString& what, Take take = {})
{
    return Exchange{Bytes(sc::Frame(payload)), power::SeqReplies::AnswerTo(payload), what, false, std::move(take)};
}

// With no shape to await, the exchange is over once the frame has left. take then gets an empty
// reply and serves only to make a "sent" result.
Exchange SendOnly(const power::Bytes& payload, const QString& what, Take take = {})
{
    return Exchange{Bytes(sc::Frame(payload)), std::nullopt, what, false, std::move(take)};
}

// Decodes the frame and hands it to ExpectKind, with what naming the request in the message. The
// queue matched the reply by its shape only; here its decoded kind counts. Some callers drop the
// value and want just that check.
template <class Kind>
Kind Expect(const QByteArray& reply, const QString& what)
{
    return ExpectKind<Kind>(sc::Decode(Raw(reply), std::size_t(reply.size())), reply, what);
}

// Wraps one exchange as a whole plan. An empty finish is allowed, as the run tests it before
// calling; the results must then come from the exchange's own take.
Plan Single(Exchange e, std::function<void(const ResultSink&)> finish = {})
{
    Plan plan;
    plan.exchanges.push_back(std::move(e));
    plan.finish = std::move(finish);
    return plan;
}

// Selects one of the tables that share a read and a write path: the payload, the reply's kind, the
// range of values and the wording all follow from it. A new table needs a case in each of those
// places.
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

// Reads one table into *into.
Exchange ReadTable(Table t, std::shared_ptr<QList<int>> into)
{
    const QString what = TableWords(t) + QStringLiteral(" read");
    const power::Bytes payload = t == Table::SwitchOn    ? sc::ReadSwitchOnDelays()
                                 : t == Table::SwitchOff ? sc::ReadSwitchOffDelays()
                                                         : sc::ReadThresholds();
    // The reply is only stored here; the plan's finish reads the same list later and makes the
    // result. Sharing the list by pointer keeps it alive after the function that built the plan
    // has returned. Until the reply is taken it is empty.
    return Ask(payload, what, [t, what, into](const QByteArray& reply, const ResultSink&) {
        switch (t) {
        case Table::SwitchOn: *into = ToList(Expect<sc::SwitchOnDelays>(reply, what).values); return;
        case Table::SwitchOff: *into = ToList(Expect<sc::SwitchOffDelays>(reply, what).values); return;
        case Table::Thresholds: *into = ToList(Expect<sc::Thresholds>(reply, what).values); return;
        }
    });
}

// A table write: the unit says it saved it, or with --no-wait the frame only leaves.
Exchange WriteTable(Table t, const QList<int>& values, bool noWait)
{
    const QString what = TableWords(t) + QStringLiteral(" write");
    const power::Bytes payload = t == Table::SwitchOn    ? sc::WriteSwitchOnDelays(ToArray<Slots>(values))
                                 : t == Table::SwitchOff ? sc::WriteSwitchOffDelays(ToArray<Slots>(values))
                                                         : sc::WriteThresholds(ToArray<Slots>(values));
    // Without waiting there is no reply to decode, so the plan's finish may claim only that the
    // write was sent, not that it was stored.
    if (noWait) {
        return SendOnly(payload, what);
    }
    // No result is made here, as the wording belongs to the plan's finish. A reply that is not
    // TableSaved fails the exchange, and the exchanges after it are then not sent.
    return Ask(payload, what, [what](const QByteArray& reply, const ResultSink&) { Expect<sc::TableSaved>(reply, what); });
}

QList<int> TableValues(const QString& text, Table t)
{
    return t == Table::Thresholds
               ? NumberList(text, seqproto::Range::kSlots, QStringLiteral("thresholds"), seqproto::Range::kThresholdMin, seqproto::Range::kThresholdMax)
               : NumberList(text, seqproto::Range::kSlots, TableWords(t), seqproto::Range::kDelayMin, seqproto::Range::kDelayMax);
}

PowerSlots SlotsOf(const QList<int>& values) { return ToArray<PowerSlots>(values); }

Result CurrentsResult(const sc::ThresholdTable& v)
{
    // The parts of a report stand in the order currents, alarm states, thresholds. Each result
    // fills the part it has read and leaves the other two empty.
    const PowerReport report{SlotsOf(ToList(v)), {}, {}};
    return {ToJson(report), QStringLiteral("currents (mA): %1").arg(Words(v)), report};
}

Result AlarmsResult(const std::array<std::uint8_t, sc::kSlots>& v)
{
    QStringList inAlarm;
    // Slots are counted from 1 for people, so a nonzero v[2] is listed as slot 3. Any nonzero
    // state counts as in alarm; the full row of states is printed as well.
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != 0) {
            inAlarm << QStringLiteral("%1 (%2)").arg(i + 1).arg(QString::fromStdString(sc::AlarmStateText(v[i])));
        }
    }
    const PowerReport report{{}, SlotsOf(ToList(v)), {}};
    return {ToJson(report),
            QStringLiteral("alarm states: %1; in alarm: %2")
                .arg(Words(v), inAlarm.isEmpty() ? QStringLiteral("none") : inAlarm.join(QStringLiteral(", "))),
            report};
}

// --- the operations -----------------------------------------------------------

// system on|off, screen up|down: the unit's answer carries nothing to check,
// so these end once the frame has left.
Plan Switch(const Operation& self, const QStringList& args, const QString& yes, const QString& no,
            const power::Bytes& yesPayload, const power::Bytes& noPayload)
{
    // The size is tested first, which is what makes at(0) valid. The words are compared exactly,
    // so "ON" is refused.
    if (args.size() != 1 || (args.at(0) != yes && args.at(0) != no)) {
        throw Misused(self, QStringLiteral("expected %1 or %2").arg(yes, no));
    }
    // Built from the operation's own name, giving "system on" or "screen up". A caller that makes
    // its own Operation must therefore fill in the name.
    const QString what = self.name + QLatin1Char(' ') + args.at(0);
    return Single(SendOnly(args.at(0) == yes ? yesPayload : noPayload, what, [what](const QByteArray&, const ResultSink& results) {
        results({QJsonObject{{key::kSent, true}}, what + QStringLiteral(": sent")});
    }));
}

// The options are ignored: the frame is never waited on, so --no-wait would change nothing. Screen
// does the same.
Plan System(const Operation& self, const QStringList& args, const Options&)
{
    return Switch(self, args, QStringLiteral("on"), QStringLiteral("off"), sc::SystemOn(), sc::SystemOff());
}

Plan Screen(const Operation& self, const QStringList& args, const Options&)
{
    return Switch(self, args, QStringLiteral("up"), QStringLiteral("down"), sc::ScreenUp(), sc::ScreenDown());
}

// Turns "K on", "K off" or "K cycle" into one exchange, or two for a cycle. Each exchange reports
// its own result and a cycle adds a closing one, so "3 cycle" yields three lines: outlet 3 off,
// outlet 3 on, and outlet 3 cycled.
Plan OutletOperation(const Operation& self, const QStringList& args, const Options& options)
{
    // value() gives an empty string when the word is missing, so the verb can be read before the
    // count of words is checked.
    const QString verb = args.value(1);
    if (args.size() != 2 || (verb != QLatin1String("on") && verb != QLatin1String("off") && verb != QLatin1String("cycle"))) {
        throw Misused(self, QStringLiteral("expected K on|off|cycle"));
    }
    const int outlet = Number(args.at(0), QStringLiteral("outlet"), seqproto::Range::kPowerOutletMin, seqproto::Range::kPowerOutletMax);
    // Captures by reference, which holds because it is called only before this function returns.
    // The handlers made inside it run later and so copy what they use.
    const auto switchTo = [&](bool on) {
        const QString what = QStringLiteral("outlet %1 %2").arg(outlet).arg(on ? "on" : "off");
        const power::Bytes payload = sc::OutletSwitch(outlet, on);
        if (options.noWait) {
            return SendOnly(payload, what, [what](const QByteArray&, const ResultSink& results) {
                results({QJsonObject{{key::kSent, true}}, what + QStringLiteral(": sent")});
            });
        }
        return Ask(payload, what, [what](const QByteArray& reply, const ResultSink& results) {
            // Checked before the result is made, so "acknowledged" is not reported for a reply of
            // another kind.
            Expect<sc::OperationDone>(reply, what);
            results({QJsonObject{{key::kAcknowledged, true}}, what + QStringLiteral(": acknowledged")});
        });
    };
    if (verb == QLatin1String("cycle")) {
        // Unit 0 keeps the unit out of the result, as this sequencer has no address. An off-time
        // of 0 becomes the default inside Cycle, which also checks the range while nothing has
        // been sent yet.
        return OffTime::Cycle(switchTo(false), switchTo(true), options.offSeconds, 0, outlet,
                              QStringLiteral("outlet %1").arg(outlet), !options.noWait);
    }
    return Single(switchTo(verb == QLatin1String("on")));
}

// delays on|off [set ...] and thresholds [set ...]
Plan TableOperation(const Operation& self, const QStringList& rest, const Options& options, Table t)
{
    // Two forms pass: no words at all, which reads, and "set" with one word of values, which
    // writes. The values must be a single word: "set 1, 2" arrives as three words and is refused.
    if (!rest.isEmpty() && !(rest.size() == 2 && rest.at(0) == QLatin1String("set"))) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    // For thresholds this also says "off", but it is not used there: both results below leave the
    // table's name out for that case.
    const QString table = t == Table::SwitchOn ? QStringLiteral("on") : QStringLiteral("off");
    const QString unitWord = t == Table::Thresholds ? QStringLiteral("mA") : QStringLiteral("s");
    if (rest.isEmpty()) {
        RefuseNoWait(options, QStringLiteral("a table read"));
        // Filled by the exchange's take and read by finish. The run calls finish only after the
        // read has succeeded, so the list is complete by then.
        auto values = std::make_shared<QList<int>>();
        return Single(ReadTable(t, values), [t, table, unitWord, values](const ResultSink& results) {
            const QString line = QStringLiteral("%1 (%2): %3").arg(TableWords(t), unitWord, Words(*values));
            if (t == Table::Thresholds) {
                const PowerReport report{{}, {}, SlotsOf(*values)};
                // Only the thresholds travel on as a reading besides the object and the line;
                // delays have no part in a PowerReport.
                results({ToJson(report), line, report});
                return;
            }
            results({QJsonObject{{key::kTable, table}, {key::kSeconds, Array(*values)}}, line});
        });
    }
    // Parsed while the plan is being prepared, so that a bad list throws before any frame is sent.
    const QList<int> values = TableValues(rest.at(1), t);
    const bool stored = !options.noWait;
    // finish runs only if the exchange did not fail, so "stored" rests on the unit's own reply;
    // with --no-wait the result says "sent" instead.
    return Single(WriteTable(t, values, options.noWait), [t, table, stored](const ResultSink& results) {
        QJsonObject o{{stored ? key::kStored : key::kSent, true}};
        if (t != Table::Thresholds) {
            o.insert(key::kTable, table);
        }
        results({o, QStringLiteral("%1 %2").arg(TableWords(t), stored ? QStringLiteral("stored") : QStringLiteral("sent"))});
    });
}

Plan Delays(const Operation& self, const QStringList& args, const Options& options)
{
    if (args.isEmpty() || (args.at(0) != QLatin1String("on") && args.at(0) != QLatin1String("off"))) {
        throw Misused(self, QStringLiteral("expected on or off"));
    }
    // The first word picks the table and is cut off, so "on set 1,2,.." reaches TableOperation as
    // "set 1,2,..", the same form that thresholds use.
    return TableOperation(self, args.mid(1), options, args.at(0) == QLatin1String("on") ? Table::SwitchOn : Table::SwitchOff);
}

Plan Thresholds(const Operation& self, const QStringList& args, const Options& options)
{
    return TableOperation(self, args, options, Table::Thresholds);
}

// self serves only to word a refusal and is not kept in the plan, so the Operation need not
// outlive this call. Alarms is built the same way.
Plan Currents(const Operation& self, const QStringList& args, const Options& options)
{
    if (!args.isEmpty()) {
        throw Misused(self, QStringLiteral("takes no arguments"));
    }
    RefuseNoWait(options, self.name);
    const QString what = QStringLiteral("currents read");
    return Single(Ask(sc::ReadCurrents(), what, [what](const QByteArray& reply, const ResultSink& results) {
        results(CurrentsResult(Expect<sc::Currents>(reply, what).values));
    }));
}

Plan Alarms(const Operation& self, const QStringList& args, const Options& options)
{
    if (!args.isEmpty()) {
        throw Misused(self, QStringLiteral("takes no arguments"));
    }
    RefuseNoWait(options, self.name);
    const QString what = QStringLiteral("alarm states read");
    return Single(Ask(sc::ReadAlarmStates(), what, [what](const QByteArray& reply, const ResultSink& results) {
        results(AlarmsResult(Expect<sc::AlarmStates>(reply, what).values));
    }));
}

Plan Watch(const Operation& self, const QStringList& args, const Options& options)
{
    if (!args.isEmpty()) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    RefuseNoWait(options, self.name);
    // The number of reports comes from the options, not from the words, so "watch 5" is refused
    // above while --count 5 arrives here as count.
    return PowerReportPlan(options.count);
}

Plan Export(const Operation& self, const QStringList& args, const Options& options)
{
    if (!args.isEmpty()) {
        throw Misused(self, QStringLiteral("takes no arguments"));
    }
    RefuseNoWait(options, self.name);
    return ExportPowerConfig();
}

// Gives the first difference as a message, or an empty string when the lists agree. With 5 written
// and 4 read at index 2 it says that slot 3 holds 4 and 5 was written. value() keeps a shorter
// read list from being overrun.
QString Mismatch(Table t, const QList<int>& written, const QList<int>& read)
{
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (read.value(i) != written.at(i)) {
            return QStringLiteral("verification failed: %1 slot %2 holds %3, %4 was written")
                .arg(TableWords(t)).arg(i + 1).arg(read.value(i)).arg(written.at(i));
        }
    }
    return {};
}

Plan Import(const Operation& self, const QStringList& args, const Options& options)
{
    if (args.size() != 1) {
        throw Misused(self, QStringLiteral("expected FILE"));
    }
    RefuseNoWait(options, self.name);
    // The file is read now, while the plan is being prepared, so one that cannot be used stops the
    // import before the first table is written.
    return ImportPowerConfig(ReadPowerConfig(args.at(0)), options.verify);
}

}  // namespace

// Builds a plan with no exchanges, so a run goes straight to listening. It sends nothing itself,
// and its finish stays empty because a listening plan never gets there.
Plan PowerReportPlan(int count)
{
    Plan plan;
    // The reports the sequencer sends unasked have the shapes of the replies to these reads.
    plan.listen = {power::SeqReplies::AnswerTo(sc::ReadCurrents()), power::SeqReplies::AnswerTo(sc::ReadAlarmStates())};
    // Held by pointer so that copies of heard share one count, and because a lambda that is not
    // mutable cannot change a captured int.
    auto reports = std::make_shared<int>(0);
    plan.heard = [reports, count](const QByteArray& reply, const ResultSink& results) {
        const sc::Reply r = sc::Decode(Raw(reply), std::size_t(reply.size()));
        if (const auto* c = std::get_if<sc::Currents>(&r)) {
            results(CurrentsResult(c->values));
        } else if (const auto* a = std::get_if<sc::AlarmStates>(&r)) {
            results(AlarmsResult(a->values));
        }
        ++*reports;
        // False ends the run. With count 2 the first report gives 1 < 2 and goes on, the second
        // gives 2 < 2 and stops; 0 goes on until the run is stopped. Currents and alarm states
        // share this one count.
        return count == 0 || *reports < count;
    };
    return plan;
}

Plan PowerReadPlan(PowerReading reading)
{
    // A nameless operation is enough here: with no arguments and default options, none of the
    // refusals that would show its name or usage can be thrown.
    static const Operation self{{}, {}, {}, {}};
    switch (reading) {
    case PowerReading::Currents: return Currents(self, {}, Options{});
    case PowerReading::Alarms: return Alarms(self, {}, Options{});
    case PowerReading::Thresholds: break;
    }
    return Thresholds(self, {}, Options{});
}

Plan PowerSystemPlan(bool on)
{
    // Unlike in PowerReadPlan, the name is needed, because Switch builds the request's and the
    // result's wording from it: "system on: sent".
    static const Operation self{QStringLiteral("system"), {}, {}, System};
    return System(self, {on ? QStringLiteral("on") : QStringLiteral("off")}, Options{});
}

// Reads the three tables one after another and makes a single result at the end. Each list is
// shared between the exchange that fills it and finish.
Plan ExportPowerConfig()
{
    auto on = std::make_shared<QList<int>>();
    auto off = std::make_shared<QList<int>>();
    auto thresholds = std::make_shared<QList<int>>();
    Plan plan{{ReadTable(Table::SwitchOn, on), ReadTable(Table::SwitchOff, off), ReadTable(Table::Thresholds, thresholds)},
              {}, {}, {}};
    // A read that fails ends the run before this, so a configuration with a table missing is never
    // printed.
    plan.finish = [on, off, thresholds](const ResultSink& results) {
        const QJsonObject o = ToJson(PowerConfig{*on, *off, *thresholds});
        // The file itself, in both forms; the thresholds it holds are a reading too.
        results({o, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)), PowerReport{{}, {}, SlotsOf(*thresholds)}});
    };
    return plan;
}

// Writes the tables in the order on, off, thresholds and, if asked, reads them back in the same
// order after all the writes: exchanges 0 to 2 write and 3 to 5 read. A write that fails stops the
// rest, but tables already stored stay changed on the unit.
Plan ImportPowerConfig(const PowerConfig& c, bool verify)
{
    const std::pair<Table, QList<int>> tables[] = {
        {Table::SwitchOn, c.switchOn}, {Table::SwitchOff, c.switchOff}, {Table::Thresholds, c.thresholds}};
    Plan plan;
    for (const auto& [t, values] : tables) {
        // Always waits for the unit's reply, as Import refuses --no-wait; the plan's result can
        // then say "written".
        plan.exchanges.push_back(WriteTable(t, values, false));
    }
    auto read = std::make_shared<std::array<QList<int>, 3>>();
    if (verify) {
        for (std::size_t i = 0; i < 3; ++i) {
            // The pointer aims at one list but shares ownership of the whole array, so the array
            // lives as long as an exchange or finish still holds it. Index i must mean the same
            // table here as in finish.
            plan.exchanges.push_back(ReadTable(tables[i].first, std::shared_ptr<QList<int>>(read, &(*read)[i])));
        }
    }
    // c is copied, since the caller's configuration may be gone by the time the replies are in.
    plan.finish = [c, verify, read](const ResultSink& results) {
        const std::pair<Table, QList<int>> written[] = {
            {Table::SwitchOn, c.switchOn}, {Table::SwitchOff, c.switchOff}, {Table::Thresholds, c.thresholds}};
        QString mismatch;
        if (verify) {
            for (std::size_t i = 0; i < 3 && mismatch.isEmpty(); ++i) {
                mismatch = Mismatch(written[i].first, written[i].second, (*read)[i]);
            }
        }
        const bool verified = verify && mismatch.isEmpty();
        // Reported before the throw below, so that a failed verification still tells that the
        // tables were written. The verified key is false both when no check was asked for and when
        // it failed; the line of text tells the two apart.
        results({QJsonObject{{key::kWritten, true}, {key::kVerified, verified}},
                 QStringLiteral("delay tables and thresholds written%1")
                     .arg(!verify ? QString() : verified ? QStringLiteral(" and verified") : QStringLiteral(", verification failed"))});
        if (!mismatch.isEmpty()) {
            throw Failure(Failure::Kind::Mismatch, mismatch);
        }
    };
    return plan;
}

namespace {

// --- what each operation changes, from its words as its forms lay them out;
// anything but an exact read form counts as the change it would make.

Change SystemChange(const QStringList& args)  // on|off
{
    // The word is passed on unchecked: "system of" is told as the action "of", and preparing the
    // plan refuses it. Outlet 0 stands for all outlets.
    return Switching(args.value(0), 0, 0);
}

Change ScreenChange(const QStringList& args)  // up|down; the screen is slot 9
{
    // One past the eight outlets gives slot 9, so the screen is not mistaken for 0, which means
    // every outlet.
    return Switching(args.value(0), 0, seqproto::Range::kOutlets + 1);
}

Change OutletChange(const QStringList& args)  // K on|off|cycle
{
    // The number comes first and the verb second: "5 cycle" becomes action "cycle" on outlet 5.
    // For "x on" the outlet is 0 until the plan refuses it.
    return Switching(args.value(1), 0, NumberAt(args, 0));
}

Change DelaysChange(const QStringList& args)  // on|off [set v1,..,v10]
{
    // A single word is the read form, and a default Change is one that only reads. No words, or
    // more than one, count as a write.
    return args.size() == 1 ? Change{} : Writing(0);
}

Change ThresholdsChange(const QStringList& args)  // [set v1,..,v10]
{
    return args.isEmpty() ? Change{} : Writing(0);
}

Change ImportChange(const QStringList&)
{
    return Writing(0);
}

}  // namespace

const OperationTable& PowerOperations()
{
    // Built once, on first use, and kept until the program ends, so the pointers that Find() gives
    // stay valid in a Command. Each entry lists name, usage, summary, prepare and changes. An
    // operation that only reads must name NoChange, as one left without changes counts as a write.
    static const OperationTable table{
        Protocol::Power,
        QStringLiteral("one unaddressed sequencer"),
        {
            {QStringLiteral("system"), {QStringLiteral("system on|off")},
             QStringLiteral("runs the switch-on / switch-off sequence (sent, not acknowledged)"), System, SystemChange},
            {QStringLiteral("screen"), {QStringLiteral("screen up|down")},
             QStringLiteral("moves the projection screen (sent, not acknowledged)"), Screen, ScreenChange},
            {QStringLiteral("outlet"), {QStringLiteral("outlet K on|off"), QStringLiteral("outlet K cycle [--off-seconds N]")},
             QStringLiteral("switches outlet K (1..8), or cycles it: off, N s (%1..%2, default %3), on")
                 .arg(OffTime::kMinSeconds).arg(OffTime::kMaxSeconds).arg(OffTime::kDefaultSeconds), OutletOperation, OutletChange},
            {QStringLiteral("delays"), {QStringLiteral("delays on|off"), QStringLiteral("delays on|off set v1,..,v10")},
             QStringLiteral("reads or writes the switch-on / switch-off delays (10 slots, 0..255 s)"), Delays, DelaysChange},
            {QStringLiteral("thresholds"), {QStringLiteral("thresholds"), QStringLiteral("thresholds set v1,..,v10")},
             QStringLiteral("reads or writes the current alarm thresholds (10 slots, 0..65535 mA)"), Thresholds, ThresholdsChange},
            {QStringLiteral("currents"), {QStringLiteral("currents")}, QStringLiteral("reads the currents (mA)"), Currents, NoChange},
            {QStringLiteral("alarms"), {QStringLiteral("alarms")}, QStringLiteral("reads the alarm states (0 normal, 1 alarm)"), Alarms, NoChange},
            {QStringLiteral("watch"), {QStringLiteral("watch [--count N]")},
             QStringLiteral("prints the currents and alarm states the unit reports, until N reports or Ctrl-C"), Watch, NoChange},
            {QStringLiteral("export"), {QStringLiteral("export")},
             QStringLiteral("reads both delay tables and the thresholds as a configuration file"), Export, NoChange},
            {QStringLiteral("import"), {QStringLiteral("import FILE [--verify]")},
             QStringLiteral("writes a configuration file's tables; --verify reads them back"), Import, ImportChange},
        }};
    return table;
}

}  // namespace device
