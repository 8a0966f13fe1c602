// korvel's operations: frames from BusCodec, the awaited reply from
// BusReplies, results with the keys seqctl --json prints.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <memory>

#include "BusCodec.h"
#include "BusReplies.h"
#include "ConfigPlans.h"
#include "Keys.h"
#include "Operation.h"
#include "Protocol.h"
#include "ProtocolPlans.h"
#include "Ranges.h"
#include "ResultValues.h"
#include "Values.h"

namespace device {

namespace {

namespace bc = korvel::BusCodec;
using Seconds = std::array<std::uint8_t, bc::kOutlets>;

// A request whose reply is awaited by its shape.
Exchange Ask(const korvel::Bytes& frame, const QString& what,
             std::function<void(const QByteArray&, const ResultSink&)> take = {})
{
    // The awaited reply is derived from the frame itself, so a caller cannot pair a request with
    // another request's reply. With an empty take the exchange yields no result of its own.
    return Exchange{Bytes(frame), korvel::BusReplies::AnswerTo(frame), what, false, std::move(take)};
}

// A request that is done once its frame has left.
Exchange SendOnly(const korvel::Bytes& frame, const QString& what,
                  std::function<void(const QByteArray&, const ResultSink&)> take = {})
{
    // The missing reply matcher is what ends this exchange once the frame is out. Nothing tells
    // whether a unit acted on it, so results built on it say sent, not stored or acknowledged.
    return Exchange{Bytes(frame), std::nullopt, what, false, std::move(take)};
}

// Decodes a reply and returns it as the one report type the caller names. Handlers that need a
// value from a reply get it through here, so they work on typed fields and not on raw bytes.
template <class Kind>
Kind Expect(const QByteArray& reply, const QString& what)
{
    return ExpectKind<Kind>(bc::Decode(Raw(reply), std::size_t(reply.size())), reply, what);
}

// Unit 0 stands for a command not aimed at one unit and leaves the unit key out.
// Acknowledged(true, 3, "unit 3 close outlet 2") gives acknowledged true, unit 3 and the text
// "unit 3 close outlet 2: acknowledged"; with false the key and the last word become sent.
Result Acknowledged(bool acknowledged, int unit, const QString& what)
{
    QJsonObject o{{acknowledged ? key::kAcknowledged : key::kSent, true}};
    if (unit > 0) {
        o.insert(key::kUnit, unit);
    }
    return {o, QStringLiteral("%1: %2").arg(what, acknowledged ? QStringLiteral("acknowledged") : QStringLiteral("sent"))};
}

// A command whose reply is at most an acknowledgement: awaited, or with
// --no-wait only sent.
Plan Acknowledge(const korvel::Bytes& frame, int unit, const QString& what, const Options& options)
{
    const bool wait = !options.noWait;
    // Captures by value, since the handler runs after this function has returned. It ignores the
    // bytes: when a reply is awaited, the matched reply is itself the acknowledgement.
    const auto take = [=](const QByteArray&, const ResultSink& results) { results(Acknowledged(wait, unit, what)); };
    return Plan{{wait ? Ask(frame, what, take) : SendOnly(frame, what, take)}, {}, {}, {}};
}

// Codes 0 to 3 index the table, so 2 gives "switching on"; -1 or 4 gives "unknown" instead of
// reading outside the array. A word added to the table needs the bound 4 raised with it.
QString UnitStateWords(int code)
{
    static const char* const words[] = {"standby", "on", "switching on", "switching off"};
    return code >= 0 && code < 4 ? QString::fromLatin1(words[code]) : QStringLiteral("unknown");
}

// A code other than 0 or 1 is reported as unknown rather than taken for open, which would claim
// that the outlet is unpowered.
QString OutletWords(int code)
{
    return code == 0 ? QStringLiteral("open") : code == 1 ? QStringLiteral("closed") : QStringLiteral("unknown");
}

// Makes one reading in three forms: JSON, a line of text and the KorvelStatus value. The unit
// state's number is printed beside its words, so a code that UnitStateWords calls unknown still
// shows.
Result StatusResult(const bc::StatusReport& r)
{
    KorvelStatus s{r.address, QString::fromStdString(bc::VersionText(r.version)), r.unitState, {}};
    QStringList outlets;
    // Outlets count from 1 in the text and from 0 in the arrays: code 1 at index 0 starts its
    // entry with "1 closed". The same index fills s.outlets, which must hold at least as many
    // entries as the report.
    for (std::size_t i = 0; i < r.outlets.size(); ++i) {
        s.outlets[i] = r.outlets[i];
        outlets << QStringLiteral("%1 %2 (%3)").arg(i + 1).arg(OutletWords(r.outlets[i]),
                                                              QString::fromStdString(bc::OutletStateText(r.outlets[i])));
    }
    return {ToJson(s),
            QStringLiteral("unit %1: firmware %2, state %3 %4 (%5), outlets %6")
                .arg(r.address).arg(s.firmware).arg(r.unitState).arg(UnitStateWords(r.unitState),
                     QString::fromStdString(bc::UnitStateText(r.unitState)), outlets.join(QStringLiteral(", "))),
            s};
}

QString StatusWhat(int unit) { return QStringLiteral("unit %1 status query").arg(unit); }

// Shared by status, scan and export, which differ in what use does with the report. The handler
// holds copies of what and use because it runs after this function has returned.
Exchange StatusQuery(int unit, std::function<void(const bc::StatusReport&, const ResultSink&)> use)
{
    const QString what = StatusWhat(unit);
    return Ask(bc::QueryStatus(unit), what, [what, use](const QByteArray& reply, const ResultSink& results) {
        use(Expect<bc::StatusReport>(reply, what), results);
    });
}

QString TableWords(bool on) { return on ? QStringLiteral("power-on timing") : QStringLiteral("power-off timing"); }
// Besides naming the table in JSON, this is the word KorvelDevicePlan passes as an argument, so it
// has to stay one that OnOff accepts.
QString TableKey(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// Reads one timing table into *into.
Exchange ReadTiming(int unit, bool on, std::shared_ptr<Seconds> into)
{
    // The handler emits no result. It fills *into for the plan's closing step, and the shared
    // pointer keeps that storage alive until then. The report type follows the table asked for, so
    // a power-off report is not accepted for a power-on query.
    const QString what = QStringLiteral("unit %1 %2 query").arg(unit).arg(TableWords(on));
    return Ask(on ? bc::QueryPowerOnTiming(unit) : bc::QueryPowerOffTiming(unit), what,
               [what, on, into](const QByteArray& reply, const ResultSink&) {
                   *into = on ? Expect<bc::PowerOnTimingReport>(reply, what).t
                              : Expect<bc::PowerOffTimingReport>(reply, what).t;
               });
}

// Writes one timing table: the unit says it stored it, or with --no-wait the frame only leaves.
Exchange WriteTiming(int unit, bool on, const QList<int>& values, bool noWait)
{
    const QString what = QStringLiteral("unit %1 %2 setting").arg(unit).arg(TableWords(on));
    const bc::Timing t = ToArray<bc::Timing>(values);
    const korvel::Bytes frame = on ? bc::SetPowerOnTiming(unit, t) : bc::SetPowerOffTiming(unit, t);
    if (noWait) {
        return SendOnly(frame, what);
    }
    // Expect is called for its check alone and its value is dropped: the reply must say that this
    // very table was stored. No result is emitted here, so the plan's closing step has to report
    // the write.
    return Ask(frame, what, [what, on](const QByteArray& reply, const ResultSink&) {
        if (on) {
            Expect<bc::PowerOnTimingStored>(reply, what);
        } else {
            Expect<bc::PowerOffTimingStored>(reply, what);
        }
    });
}

// Takes a unit address in 1..255, the same bounds that scan uses by default.
int Unit(const QString& text) { return Number(text, QStringLiteral("unit"), seqproto::Range::kUnitMin, seqproto::Range::kUnitMax); }
// The second parameter names the argument in a refusal; Link passes two different names so that
// its two outlets can be told apart.
int Outlet(const QString& text, const QString& what = QStringLiteral("outlet"))
{
    return Number(text, what, seqproto::Range::kOutletMin, seqproto::Range::kOutletMax);
}
// "on" or "off" (true for on); a BadArguments Failure otherwise.
bool OnOff(const Operation& self, const QString& word)
{
    // The comparison is exact: "On" or "1" is refused, not quietly read as off.
    if (word != QLatin1String("on") && word != QLatin1String("off")) {
        throw Misused(self, QStringLiteral("expected on or off, not \"%1\"").arg(word));
    }
    return word == QLatin1String("on");
}
// The lower bounds differ. 0 is a valid power-on value, meaning the outlet is not powered, while
// power-off starts at 1, so a list holding a 0 fits only the power-on table.
QList<int> TimingValues(const QString& text, bool on)
{
    return on ? NumberList(text, seqproto::Range::kOutlets, TableWords(on), seqproto::Range::kPowerOnMin, seqproto::Range::kPowerOnMax)
              : NumberList(text, seqproto::Range::kOutlets, TableWords(on), seqproto::Range::kPowerOffMin, seqproto::Range::kPowerOffMax);
}

// --- the operations -----------------------------------------------------------

Plan Address(const Operation& self, const QStringList& args, const Options& options)
{
    // Without arguments the address is read. The reply is the whole result, so --no-wait is
    // refused.
    if (args.isEmpty()) {
        RefuseNoWait(options, self.name);
        const QString what = QStringLiteral("address query");
        return Plan{{Ask(bc::QueryAddress(), what, [what](const QByteArray& reply, const ResultSink& results) {
                        const auto r = Expect<bc::AddressReport>(reply, what);
                        results({QJsonObject{{key::kAddress, r.address}}, QStringLiteral("address %1").arg(r.address)});
                    })},
                    {}, {}, {}};
    }
    // Only "set A" is left. "address 5" fails on the count, so a forgotten "set" neither reads nor
    // changes an address.
    if (args.size() != 2 || args.at(0) != QLatin1String("set")) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    const int address = Number(args.at(1), QStringLiteral("address"), seqproto::Range::kUnitMin, seqproto::Range::kUnitMax);
    const QString what = QStringLiteral("address setting");
    // Only the unit's reply earns the key stored; a frame that merely left is reported as sent.
    if (options.noWait) {
        return Plan{{SendOnly(bc::SetAddress(address), what, [address](const QByteArray&, const ResultSink& results) {
                        results({QJsonObject{{key::kSent, true}}, QStringLiteral("address %1: sent").arg(address)});
                    })},
                    {}, {}, {}};
    }
    return Plan{{Ask(bc::SetAddress(address), what, [what, address](const QByteArray& reply, const ResultSink& results) {
                    Expect<bc::AddressStored>(reply, what);
                    results({QJsonObject{{key::kStored, true}}, QStringLiteral("address %1 stored").arg(address)});
                })},
                {}, {}, {}};
}

Plan Device(const Operation& self, const QStringList& args, const Options& options)
{
    if (args.size() != 1) {
        throw Misused(self, QStringLiteral("expected on or off"));
    }
    const bool on = OnOff(self, args.at(0));
    // The frame names no unit, so 0 is passed and the result carries no unit key.
    return Acknowledge(on ? bc::DeviceOn() : bc::DeviceOff(), 0, QStringLiteral("device %1").arg(TableKey(on)), options);
}

Plan StatusOf(int unit)
{
    return Plan{{StatusQuery(unit, [](const bc::StatusReport& r, const ResultSink& results) { results(StatusResult(r)); })},
                {}, {}, {}};
}

Plan OutletOperation(const Operation& self, const QStringList& args, const Options& options)
{
    // value() gives an empty string when the list is too short, where at() would assert, so the
    // verb can be read before the count is checked.
    const QString verb = args.value(1);
    if (args.size() != 3 || (verb != QLatin1String("close") && verb != QLatin1String("open") && verb != QLatin1String("cycle"))) {
        throw Misused(self, QStringLiteral("expected UNIT close|open|cycle K"));
    }
    const int unit = Unit(args.at(0));
    const int outlet = Outlet(args.at(2));
    // Builds a one-exchange plan for either direction. It captures by reference and so may be used
    // only within this call; the plan it returns holds copies.
    const auto acknowledge = [&](bool close) {
        const QString what = QStringLiteral("unit %1 %2 outlet %3").arg(unit).arg(close ? "close" : "open").arg(outlet);
        return Acknowledge(close ? bc::CloseOutlet(unit, outlet) : bc::OpenOutlet(unit, outlet), unit, what, options);
    };
    // Each half is the single exchange of its own plan. Both follow the same options, so with
    // --no-wait neither awaits a reply, and the last argument tells Cycle which case it has.
    if (verb == QLatin1String("cycle")) {
        // Open, the off-time, close: a closed outlet is a powered one.
        return OffTime::Cycle(acknowledge(false).exchanges.front(), acknowledge(true).exchanges.front(), options.offSeconds,
                              unit, outlet, QStringLiteral("unit %1 outlet %2").arg(unit).arg(outlet), !options.noWait);
    }
    return acknowledge(verb == QLatin1String("close"));
}

// The outlet to open comes before the one to close, in the words and in the frame: "2 1 4" makes
// unit 2 open outlet 1 and close outlet 4. One frame carries both, so one acknowledgement covers
// the pair.
Plan Link(const Operation& self, const QStringList& args, const Options& options)
{
    if (args.size() != 3) {
        throw Misused(self, QStringLiteral("expected UNIT OPEN CLOSE"));
    }
    const int unit = Unit(args.at(0));
    const int open = Outlet(args.at(1), QStringLiteral("outlet to open"));
    const int close = Outlet(args.at(2), QStringLiteral("outlet to close"));
    const QString what = QStringLiteral("unit %1 linked switch (open %2, close %3)").arg(unit).arg(open).arg(close);
    return Acknowledge(bc::LinkedSwitch(unit, open, close), unit, what, options);
}

Plan Status(const Operation& self, const QStringList& args, const Options& options)
{
    if (args.size() != 1) {
        throw Misused(self, QStringLiteral("expected UNIT"));
    }
    // A query has no result without its reply, so --no-wait is refused here.
    RefuseNoWait(options, self.name);
    return StatusOf(Unit(args.at(0)));
}

Plan Timing(const Operation& self, const QStringList& args, const Options& options)
{
    // Two forms pass: "3 on" reads and "3 on set 1,2,3,4,5,6,7,8" writes. "3 on set" is refused,
    // so a write that lacks its values does not turn into a read.
    if (args.size() != 2 && !(args.size() == 4 && args.at(2) == QLatin1String("set"))) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    const int unit = Unit(args.at(0));
    const bool on = OnOff(self, args.at(1));
    if (args.size() == 2) {
        RefuseNoWait(options, QStringLiteral("a timing query"));
        // Filled by the handler in ReadTiming and read by the closing step; shared because both
        // run after this function has returned.
        auto t = std::make_shared<Seconds>();
        return Plan{{ReadTiming(unit, on, t)}, {}, {}, [unit, on, t](const ResultSink& results) {
                        results({QJsonObject{{key::kUnit, unit}, {key::kTable, TableKey(on)}, {key::kSeconds, Array(*t)}},
                                 QStringLiteral("unit %1 %2 (s): %3").arg(unit).arg(TableWords(on), Words(*t))});
                    }};
    }
    const QList<int> values = TimingValues(args.at(3), on);
    // WriteTiming emits nothing itself, so the closing step makes the result. This flag must
    // follow the same option as the write, or the result would say stored for a frame that was
    // only sent.
    const bool stored = !options.noWait;
    return Plan{{WriteTiming(unit, on, values, options.noWait)}, {}, {}, [unit, on, stored](const ResultSink& results) {
                    results({QJsonObject{{key::kUnit, unit}, {key::kTable, TableKey(on)}, {stored ? key::kStored : key::kSent, true}},
                             QStringLiteral("unit %1 %2 %3").arg(unit).arg(TableWords(on),
                                  stored ? QStringLiteral("stored") : QStringLiteral("sent"))});
                }};
}

// Queues one status query per address, so 5-7 gives three exchanges. Each unit that answers yields
// its own status result, and the closing step adds the summary.
Plan Scan(const Operation& self, const QStringList& args, const Options& options)
{
    if (args.size() > 1) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    RefuseNoWait(options, self.name);
    const auto [from, to] = args.isEmpty() ? std::pair<int, int>{seqproto::Range::kUnitMin, seqproto::Range::kUnitMax}
                                           : NumberRange(args.at(0), QStringLiteral("scan range"), seqproto::Range::kUnitMin, seqproto::Range::kUnitMax);
    auto found = std::make_shared<QList<int>>();
    Plan plan;
    for (int unit = from; unit <= to; ++unit) {
        Exchange e = StatusQuery(unit, [found](const bc::StatusReport& r, const ResultSink& results) {
            results(StatusResult(r));
            // Lists the address the unit reports, not the one that was asked.
            found->append(r.address);
        });
        e.mayGoUnanswered = true;  // most addresses hold no unit
        plan.exchanges.push_back(std::move(e));
    }
    // from and to are structured bindings, copied by name because C++17 does not let a lambda
    // capture them directly.
    plan.finish = [from = from, to = to, found](const ResultSink& results) {
        QStringList words;
        for (const int unit : *found) {
            words << QString::number(unit);
        }
        // Both ends count: 5-7 gives 7 - 5 + 1 = 3. If units 5 and 7 answer, the text is "scanned
        // 3 addresses (5-7), found 5 7"; if none does, it ends in "found none".
        const int scanned = to - from + 1;
        results({QJsonObject{{key::kScanned, scanned}, {key::kFound, Array(*found)}},
                 QStringLiteral("scanned %1 address%2 (%3-%4), found %5")
                     .arg(scanned).arg(scanned == 1 ? "" : "es").arg(from).arg(to)
                     .arg(words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char(' ')))});
    };
    return plan;
}

Plan Export(const Operation& self, const QStringList& args, const Options& options)
{
    if (args.size() != 1) {
        throw Misused(self, QStringLiteral("expected UNIT"));
    }
    RefuseNoWait(options, self.name);
    const int unit = Unit(args.at(0));
    // Three queries fill these values and none of them emits a result, so the document appears
    // once, in the closing step, when all its parts are there.
    auto firmware = std::make_shared<QString>();
    auto on = std::make_shared<Seconds>();
    auto off = std::make_shared<Seconds>();
    return Plan{{StatusQuery(unit, [firmware](const bc::StatusReport& r, const ResultSink&) {
                     *firmware = QString::fromStdString(bc::VersionText(r.version));
                 }),
                 ReadTiming(unit, true, on), ReadTiming(unit, false, off)},
                {}, {},
                [unit, firmware, on, off](const ResultSink& results) {
                    KorvelConfig c;
                    c.unit = unit;
                    c.powerOn = ToList(*on);
                    c.powerOff = ToList(*off);
                    // The firmware comes from the status query and is added beside the
                    // configuration. It is informative only: ImportKorvelConfig writes the two
                    // tables and nothing else.
                    QJsonObject o = ToJson(c);
                    o.insert(key::kFirmware, *firmware);
                    // The file itself, in both forms.
                    results({o, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))});
                }};
}

// The first slot where what the unit holds differs from what was written.
QString Mismatch(int unit, bool on, const QList<int>& written, const Seconds& read)
{
    // Slots are reported from 1: index 1 holding 6 where 5 was written gives "slot 2 holds 6, 5
    // was written". An empty string means the tables agree. The written list must have an entry
    // for each slot, since at() needs a valid index.
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i] != written.at(qsizetype(i))) {
            return QStringLiteral("verification failed: unit %1 %2 slot %3 holds %4, %5 was written")
                .arg(unit).arg(TableWords(on)).arg(i + 1).arg(read[i]).arg(written.at(qsizetype(i)));
        }
    }
    return {};
}

}  // namespace

// Writes both timing tables of a configuration to a unit; with verify, reads
// them back and fails naming the first slot that differs.
Plan ImportKorvelConfig(int unit, const KorvelConfig& c, bool verify)
{
    auto on = std::make_shared<Seconds>();
    auto off = std::make_shared<Seconds>();
    // The unit parameter decides where the tables go, not c.unit, so a file exported from one unit
    // can be written to another. Both writes wait for the unit's stored reply.
    Plan plan{{WriteTiming(unit, true, c.powerOn, false), WriteTiming(unit, false, c.powerOff, false)}, {}, {}, {}};
    if (verify) {
        // Reading starts after both writes, so the comparison sees what the unit holds once all
        // writing is done.
        plan.exchanges.push_back(ReadTiming(unit, true, on));
        plan.exchanges.push_back(ReadTiming(unit, false, off));
    }
    plan.finish = [unit, c, verify, on, off](const ResultSink& results) {
        QString mismatch;
        if (verify) {
            mismatch = Mismatch(unit, true, c.powerOn, *on);
            // The power-off table is compared only if the power-on table agrees, so the failure
            // names a single slot.
            if (mismatch.isEmpty()) {
                mismatch = Mismatch(unit, false, c.powerOff, *off);
            }
        }
        const bool verified = verify && mismatch.isEmpty();
        // The result goes out before the failure below is thrown, so a front end learns that the
        // tables were written even when verification fails. verified is also false when no
        // verification was asked for; the text tells the two cases apart.
        results({QJsonObject{{key::kUnit, unit}, {key::kWritten, true}, {key::kVerified, verified}},
                 QStringLiteral("unit %1: both timing tables written%2").arg(unit)
                     .arg(!verify ? QString() : verified ? QStringLiteral(" and verified") : QStringLiteral(", verification failed"))});
        if (!mismatch.isEmpty()) {
            throw Failure(Failure::Kind::Mismatch, mismatch);
        }
    };
    return plan;
}

Plan KorvelStatusPlan(int unit)
{
    return StatusOf(unit);
}

Plan KorvelDevicePlan(bool on)
{
    // Takes the path of the typed command, turning the flag into a word that OnOff turns back, so
    // both make the same frame. The operation object serves only the wording of a refusal.
    static const Operation self{QStringLiteral("device"), {}, {}, Device};
    return Device(self, {TableKey(on)}, Options{});
}

// export's plan for a unit (the configuration file as its result).
Plan ExportKorvelConfig(int unit)
{
    static const Operation self{QStringLiteral("export"), {}, {}, Export};
    // The number is passed as text so that it goes through Unit like a typed address.
    return Export(self, {QString::number(unit)}, Options{});
}

namespace {

Plan Import(const Operation& self, const QStringList& args, const Options& options)
{
    if (args.size() != 2) {
        throw Misused(self, QStringLiteral("expected UNIT FILE"));
    }
    RefuseNoWait(options, self.name);
    const int unit = Unit(args.at(0));
    // The file is read while the plan is being built, so a failure to read it comes before any
    // frame is sent.
    return ImportKorvelConfig(unit, ReadKorvelConfig(args.at(1)), options.verify);
}

}  // namespace

namespace {

// --- what each operation changes, from its words as its forms lay them out;
// anything but an exact read form counts as the change it would make.

Change AddressChange(const QStringList& args)
{
    // Any word at all counts as a write, even one that Address would refuse. The 0 says that no
    // particular unit is named.
    return args.isEmpty() ? Change{} : Writing(0);
}

Change DeviceChange(const QStringList& args)
{
    // The word is passed on as it stands; the zeros say that no single unit or outlet is meant.
    return Switching(args.value(0), 0, 0);
}

Change OutletChange(const QStringList& args)  // UNIT close|open|cycle K
{
    // Seen from the load, close is "on" and open is "off". An unknown or absent verb also ends as
    // "off", so it still counts as a change.
    const QString verb = args.value(1);
    const QString action = verb == QLatin1String("close") ? QStringLiteral("on")
                         : verb == QLatin1String("cycle") ? QStringLiteral("cycle")
                                                          : QStringLiteral("off");
    return Switching(action, NumberAt(args, 0), NumberAt(args, 2));
}

Change LinkChange(const QStringList& args)  // UNIT OPEN CLOSE: OPEN goes off, then CLOSE on
{
    // For "2 1 4" the change is unit 2 with outlet 4 going on, and opened is 1. The indexes must
    // keep to the order in which Link reads its words.
    Change c = Switching(QStringLiteral("on"), NumberAt(args, 0), NumberAt(args, 2));
    c.opened = NumberAt(args, 1);
    return c;
}

Change TimingChange(const QStringList& args)  // UNIT on|off [set t1,..,t8]
{
    // Only the count decides, so "3 on set" is taken for a write although Timing refuses it.
    return args.size() == 2 ? Change{} : Writing(NumberAt(args, 0));
}

Change ImportChange(const QStringList& args)  // UNIT FILE
{
    // The unit is the one on the command line, as in Import, not the one in the file.
    return Writing(NumberAt(args, 0));
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. Each row ends with the function that makes the plan and the one that tells what it
// would change. These two must agree: a writing operation paired with NoChange would pass for a
// read.
const OperationTable& KorvelOperations()
{
    static const OperationTable table{
        Protocol::Korvel,
        QStringLiteral("addressed units (1..255) on one bus"),
        {
            {QStringLiteral("address"), {QStringLiteral("address"), QStringLiteral("address set A")},
             QStringLiteral("reads the address of the unit that answers address queries, or gives it address A"), Address, AddressChange},
            {QStringLiteral("device"), {QStringLiteral("device on|off")},
             QStringLiteral("starts the power-on / power-off sequence of every unit"), Device, DeviceChange},
            {QStringLiteral("outlet"), {QStringLiteral("outlet UNIT close|open K"), QStringLiteral("outlet UNIT cycle K [--off-seconds N]")},
             QStringLiteral("closes or opens outlet K (1..8) of a unit, or cycles it: opens it, waits N s (%1..%2, default %3), closes it")
                 .arg(OffTime::kMinSeconds).arg(OffTime::kMaxSeconds).arg(OffTime::kDefaultSeconds),
             OutletOperation, OutletChange},
            {QStringLiteral("link"), {QStringLiteral("link UNIT OPEN CLOSE")},
             QStringLiteral("linked switch: opens outlet OPEN, then closes outlet CLOSE"), Link, LinkChange},
            {QStringLiteral("status"), {QStringLiteral("status UNIT")},
             QStringLiteral("reads a unit's firmware, state and outlet states"), Status, NoChange},
            {QStringLiteral("timing"), {QStringLiteral("timing UNIT on|off"), QStringLiteral("timing UNIT on|off set t1,..,t8")},
             QStringLiteral("reads or sets power-on (0..255 s, 0 = not powered) or power-off (1..255 s) timing"), Timing, TimingChange},
            {QStringLiteral("scan"), {QStringLiteral("scan [FROM-TO]")},
             QStringLiteral("asks every address (default 1-255) for its status; lists the units that answered"), Scan, NoChange},
            {QStringLiteral("export"), {QStringLiteral("export UNIT")},
             QStringLiteral("reads a unit's status and both timing tables as a configuration file"), Export, NoChange},
            {QStringLiteral("import"), {QStringLiteral("import UNIT FILE [--verify]")},
             QStringLiteral("writes a configuration file's timing tables to a unit (any unit); --verify reads them back"), Import, ImportChange},
        }};
    return table;
}

}  // namespace device
