// seqctl's korvel commands: frames from BusCodec, the awaited reply from
// BusReplies, results as the contract names them.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BusCodec.h"
#include "BusReplies.h"
#include "CommandTable.h"
#include "ConfigFile.h"
#include "Exchanger.h"
#include "Output.h"
#include "ResultValues.h"
#include "Values.h"

namespace seqctl {

namespace {

namespace bc = korvel::BusCodec;

// Waits for a reply, unlike the Exchanger's own Send. The awaited shape is worked out from the
// frame itself, so a caller gives just the frame and the words for messages. Silence after the
// last try leaves as an exception out of Ask.
QByteArray Send(Session& s, const korvel::Bytes& frame, const QString& what)
{
    return s.line.Ask(frame, korvel::BusReplies::AnswerTo(frame), what);
}

// The reply to the frame, decoded as the kind it must be.
template <class Kind>
Kind AskFor(Session& s, const korvel::Bytes& frame, const QString& what)
{
    const QByteArray reply = Send(s, frame, what);
    return ExpectKind<Kind>(bc::Decode(Raw(reply), std::size_t(reply.size())), reply, what);
}

// Sends a command whose reply is at most an acknowledgement; true when one
// came, false when --no-wait only sent it.
bool Acknowledge(Session& s, const korvel::Bytes& frame, const QString& what)
{
    // With --no-wait the frame has left and nothing is known of the unit; otherwise a reply of the
    // awaited shape has come, since Ask throws without one. The reply's content is not looked at.
    if (s.inv.noWait) {
        s.line.Send(frame, what);
        return false;
    }
    Send(s, frame, what);
    return true;
}

// A unit of 0 stands for a command that addresses no single unit, and the key is then left out of
// the object. For unit 5 the object holds "acknowledged" or "sent", set to true, and "unit" with
// 5.
void PrintAcknowledged(Session& s, bool acknowledged, int unit, const QString& what)
{
    QJsonObject o{{acknowledged ? "acknowledged" : "sent", true}};
    QString line = QStringLiteral("%1: %2").arg(what, acknowledged ? QStringLiteral("acknowledged") : QStringLiteral("sent"));
    if (unit > 0) {
        o.insert(QStringLiteral("unit"), unit);
    }
    s.out.Result(o, line);
}

// The code is the index into the words: 2 gives "switching on". The range check keeps a code
// outside 0..3 from reading past the array.
QString UnitStateWords(int code)
{
    static const char* const words[] = {"standby", "on", "switching on", "switching off"};
    return code >= 0 && code < 4 ? QString::fromLatin1(words[code]) : QStringLiteral("unknown");
}

QString OutletWords(int code)
{
    return code == 0 ? QStringLiteral("open") : code == 1 ? QStringLiteral("closed") : QStringLiteral("unknown");
}

// Shared by status and scan, so both print a unit in the same form. The JSON object carries the
// bare state codes; the text line adds the words for them and numbers the outlets from 1.
void PrintStatus(Session& s, const bc::StatusReport& r)
{
    QStringList outlets;
    for (std::size_t i = 0; i < r.outlets.size(); ++i) {
        outlets << QStringLiteral("%1 %2 (%3)").arg(i + 1).arg(OutletWords(r.outlets[i]),
                                                              QString::fromStdString(bc::OutletStateText(r.outlets[i])));
    }
    const QString firmware = QString::fromStdString(bc::VersionText(r.version));
    s.out.Result(QJsonObject{{"unit", r.address}, {"firmware", firmware}, {"state", r.unitState},
                             {"outlets", Array(r.outlets)}},
                 QStringLiteral("unit %1: firmware %2, state %3 %4 (%5), outlets %6")
                     .arg(r.address).arg(firmware).arg(r.unitState).arg(UnitStateWords(r.unitState),
                          QString::fromStdString(bc::UnitStateText(r.unitState)), outlets.join(QStringLiteral(", "))));
}

QString TableWords(bool on) { return on ? QStringLiteral("power-on timing") : QStringLiteral("power-off timing"); }
QString TableKey(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// The two tables have their own query frames and report types, so the choice is made with
// branches; both give one array of kOutlets seconds. Timing, Export and the check after an import
// read through here.
std::array<std::uint8_t, bc::kOutlets> ReadTiming(Session& s, int unit, bool on)
{
    const QString what = QStringLiteral("unit %1 %2 query").arg(unit).arg(TableWords(on));
    if (on) {
        return AskFor<bc::PowerOnTimingReport>(s, bc::QueryPowerOnTiming(unit), what).t;
    }
    return AskFor<bc::PowerOffTimingReport>(s, bc::QueryPowerOffTiming(unit), what).t;
}

// Writes one timing table; true when the unit said it stored it.
bool WriteTiming(Session& s, int unit, bool on, const QList<int>& values)
{
    const QString what = QStringLiteral("unit %1 %2 setting").arg(unit).arg(TableWords(on));
    const bc::Timing t = ToArray<bc::Timing>(values);
    if (s.inv.noWait) {
        s.line.Send(on ? bc::SetPowerOnTiming(unit, t) : bc::SetPowerOffTiming(unit, t), what);
        return false;
    }
    // The report's content is not needed: its arrival as the right kind is the proof of storage,
    // and without a reply AskFor throws before true is returned.
    if (on) {
        AskFor<bc::PowerOnTimingStored>(s, bc::SetPowerOnTiming(unit, t), what);
    } else {
        AskFor<bc::PowerOffTimingStored>(s, bc::SetPowerOffTiming(unit, t), what);
    }
    return true;
}

int Unit(const QString& text) { return Number(text, QStringLiteral("unit"), Range::kUnitMin, Range::kUnitMax); }
// The parameter what names the argument in the error message; the link command has two outlets and
// tells them apart with it.
int Outlet(const QString& text, const QString& what = QStringLiteral("outlet"))
{
    return Number(text, what, Range::kOutletMin, Range::kOutletMax);
}
// "on" or "off" (true for on); a BadInput Failure otherwise.
bool OnOff(const Command& self, const QString& word)
{
    if (word != QLatin1String("on") && word != QLatin1String("off")) {
        throw Misused(self, QStringLiteral("expected on or off, not \"%1\"").arg(word));
    }
    return word == QLatin1String("on");
}
// The lower limit depends on the table: a power-on time may be 0, for an outlet that is not
// powered, while a power-off time starts at 1.
QList<int> TimingValues(const QString& text, bool on)
{
    return NumberList(text, int(bc::kOutlets), on ? QStringLiteral("power-on timing") : QStringLiteral("power-off timing"),
                      on ? Range::kSecondsMin : Range::kPowerOffMin, Range::kSecondsMax);
}

// --- the commands -------------------------------------------------------------

Job Address(const Command& self, const QStringList& args, const Invocation& inv)
{
    // The commands share one pattern: arguments are checked while the job is built, and the
    // returned function does the traffic once it is given a session. A bad argument is thus
    // refused before the command has sent a frame. Captures are copies, as the function runs after
    // this call has returned.
    if (args.isEmpty()) {
        RefuseNoWait(inv, self.name);
        return [](Session& s) {
            const auto r = AskFor<bc::AddressReport>(s, bc::QueryAddress(), QStringLiteral("address query"));
            s.out.Result(QJsonObject{{"address", r.address}}, QStringLiteral("address %1").arg(r.address));
        };
    }
    if (args.size() != 2 || args.at(0) != QLatin1String("set")) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    const int address = Number(args.at(1), QStringLiteral("address"), Range::kUnitMin, Range::kUnitMax);
    return [address](Session& s) {
        const QString what = QStringLiteral("address setting");
        if (s.inv.noWait) {
            s.line.Send(bc::SetAddress(address), what);
            s.out.Result(QJsonObject{{"sent", true}}, QStringLiteral("address %1: sent").arg(address));
            return;
        }
        AskFor<bc::AddressStored>(s, bc::SetAddress(address), what);
        s.out.Result(QJsonObject{{"stored", true}}, QStringLiteral("address %1 stored").arg(address));
    };
}

// Takes no unit, as the sequence is started on every unit; PrintAcknowledged gets 0 and leaves the
// unit out.
Job Device(const Command& self, const QStringList& args, const Invocation&)
{
    if (args.size() != 1) {
        throw Misused(self, QStringLiteral("expected on or off"));
    }
    const bool on = OnOff(self, args.at(0));
    return [on](Session& s) {
        const QString what = QStringLiteral("device %1").arg(TableKey(on));
        PrintAcknowledged(s, Acknowledge(s, on ? bc::DeviceOn() : bc::DeviceOff(), what), 0, what);
    };
}

Job OutletCommand(const Command& self, const QStringList& args, const Invocation&)
{
    if (args.size() != 3 || (args.at(1) != QLatin1String("close") && args.at(1) != QLatin1String("open"))) {
        throw Misused(self, QStringLiteral("expected UNIT close|open K"));
    }
    const int unit = Unit(args.at(0));
    const bool close = args.at(1) == QLatin1String("close");
    const int outlet = Outlet(args.at(2));
    // The [=] copies args as well, although it is a reference here, so args.at(1) is still there
    // when the job runs.
    return [=](Session& s) {
        const QString what = QStringLiteral("unit %1 %2 outlet %3").arg(unit).arg(args.at(1)).arg(outlet);
        PrintAcknowledged(s, Acknowledge(s, close ? bc::CloseOutlet(unit, outlet) : bc::OpenOutlet(unit, outlet), what),
                          unit, what);
    };
}

Job Link(const Command& self, const QStringList& args, const Invocation&)
{
    if (args.size() != 3) {
        throw Misused(self, QStringLiteral("expected UNIT OPEN CLOSE"));
    }
    // The order on the command line is the outlet to open, then the one to close, and LinkedSwitch
    // is given them the same way; both are plain ints, so a swap would compile.
    const int unit = Unit(args.at(0));
    const int open = Outlet(args.at(1), QStringLiteral("outlet to open"));
    const int close = Outlet(args.at(2), QStringLiteral("outlet to close"));
    return [=](Session& s) {
        const QString what = QStringLiteral("unit %1 linked switch (open %2, close %3)").arg(unit).arg(open).arg(close);
        PrintAcknowledged(s, Acknowledge(s, bc::LinkedSwitch(unit, open, close), what), unit, what);
    };
}

Job Status(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (args.size() != 1) {
        throw Misused(self, QStringLiteral("expected UNIT"));
    }
    RefuseNoWait(inv, self.name);
    const int unit = Unit(args.at(0));
    return [unit](Session& s) {
        PrintStatus(s, AskFor<bc::StatusReport>(s, bc::QueryStatus(unit), QStringLiteral("unit %1 status query").arg(unit)));
    };
}

Job Timing(const Command& self, const QStringList& args, const Invocation& inv)
{
    // Two arguments ask for a table, four with "set" in third place write it; "5 on set" without
    // values has three and is refused.
    if (args.size() != 2 && !(args.size() == 4 && args.at(2) == QLatin1String("set"))) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    const int unit = Unit(args.at(0));
    const bool on = OnOff(self, args.at(1));
    if (args.size() == 2) {
        // Refused for the query alone, which would have nothing to print; the setting form
        // supports --no-wait through WriteTiming.
        RefuseNoWait(inv, QStringLiteral("a timing query"));
        return [unit, on](Session& s) {
            const auto t = ReadTiming(s, unit, on);
            s.out.Result(QJsonObject{{"unit", unit}, {"table", TableKey(on)}, {"seconds", Array(t)}},
                         QStringLiteral("unit %1 %2 (s): %3").arg(unit).arg(TableWords(on), Words(t)));
        };
    }
    const QList<int> values = TimingValues(args.at(3), on);
    return [unit, on, values](Session& s) {
        const bool stored = WriteTiming(s, unit, on, values);
        s.out.Result(QJsonObject{{"unit", unit}, {"table", TableKey(on)}, {stored ? "stored" : "sent", true}},
                     QStringLiteral("unit %1 %2 %3").arg(unit).arg(TableWords(on), stored ? QStringLiteral("stored") : QStringLiteral("sent")));
    };
}

Job Scan(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (args.size() > 1) {
        throw Misused(self, QStringLiteral("unexpected arguments"));
    }
    RefuseNoWait(inv, self.name);
    const auto [from, to] = args.isEmpty() ? std::pair<int, int>{Range::kUnitMin, Range::kUnitMax}
                                           : NumberRange(args.at(0), QStringLiteral("scan range"), Range::kUnitMin, Range::kUnitMax);
    // from and to are structured bindings, which C++17 does not let a lambda capture by plain
    // name, hence the init captures.
    return [from = from, to = to](Session& s) {
        QJsonArray found;
        QStringList foundWords;
        // A silent address costs its full set of tries: with 500 ms and 2 tries, 255 silent
        // addresses take about 255 s plus the time for sending.
        for (int unit = from; unit <= to; ++unit) {
            try {
                PrintStatus(s, AskFor<bc::StatusReport>(s, bc::QueryStatus(unit), QStringLiteral("unit %1 status query").arg(unit)));
                found.append(unit);
                foundWords << QString::number(unit);
            } catch (const Failure&) {
                // No answer is the normal case for an address without a unit, so the failure is
                // dropped and the scan goes on. After a lost line the remaining addresses could
                // not answer either, so that failure is passed on and no summary is printed.
                if (s.line.LineLost()) {
                    throw;
                }
            }
        }
        // Both ends count: 10 to 20 is 11 addresses.
        const int scanned = to - from + 1;
        s.out.Result(QJsonObject{{"scanned", scanned}, {"found", found}},
                     QStringLiteral("scanned %1 address%2 (%3-%4), found %5")
                         .arg(scanned).arg(scanned == 1 ? "" : "es").arg(from).arg(to)
                         .arg(foundWords.isEmpty() ? QStringLiteral("none") : foundWords.join(QLatin1Char(' '))));
    };
}

Job Export(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (args.size() != 1) {
        throw Misused(self, QStringLiteral("expected UNIT"));
    }
    RefuseNoWait(inv, self.name);
    const int unit = Unit(args.at(0));
    return [unit](Session& s) {
        // Read first, so a silent unit ends the export before the tables are asked for. Of the
        // report just the version is used.
        const auto status = AskFor<bc::StatusReport>(s, bc::QueryStatus(unit), QStringLiteral("unit %1 status query").arg(unit));
        KorvelConfig c;
        c.unit = unit;
        for (const auto v : ReadTiming(s, unit, true)) {
            c.powerOn << v;
        }
        for (const auto v : ReadTiming(s, unit, false)) {
            c.powerOff << v;
        }
        QJsonObject o = ToJson(c);
        // The firmware comes from the status report, not from c, and is added after the
        // conversion. Nothing has been printed up to here, so a failed read leaves no half
        // configuration on the output.
        o.insert(QStringLiteral("firmware"), QString::fromStdString(bc::VersionText(status.version)));
        s.out.Result(o, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));  // the file itself, in both modes
    };
}

// The first slot where what the unit holds differs from what was written.
QString Mismatch(int unit, bool on, const QList<int>& written, const std::array<std::uint8_t, bc::kOutlets>& read)
{
    // Compares slot by slot, so written must hold at least as many values as read. With 1, 2, 3
    // written and 1, 2, 4 read, the text says slot 3 holds 4 and 3 was written; later slots are
    // not looked at. An empty result means the tables agree.
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i] != written.at(qsizetype(i))) {
            return QStringLiteral("verification failed: unit %1 %2 slot %3 holds %4, %5 was written")
                .arg(unit).arg(TableWords(on)).arg(i + 1).arg(read[i]).arg(written.at(qsizetype(i)));
        }
    }
    return {};
}

Job Import(const Command& self, const QStringList& args, const Invocation& inv)
{
    if (args.size() != 2) {
        throw Misused(self, QStringLiteral("expected UNIT FILE"));
    }
    // An import reports its tables as written, which needs the unit's stored reports; it is also
    // why the results of WriteTiming below need no check.
    RefuseNoWait(inv, self.name);
    const int unit = Unit(args.at(0));
    const KorvelConfig c = ReadKorvelConfig(args.at(1));
    return [unit, c](Session& s) {
        // The power-on table goes first; if the second write fails, the unit keeps the first one
        // and the exception skips the rest.
        WriteTiming(s, unit, true, c.powerOn);
        WriteTiming(s, unit, false, c.powerOff);
        QString mismatch;
        if (s.inv.verify) {
            mismatch = Mismatch(unit, true, c.powerOn, ReadTiming(s, unit, true));
            if (mismatch.isEmpty()) {
                mismatch = Mismatch(unit, false, c.powerOff, ReadTiming(s, unit, false));
            }
        }
        // An empty mismatch alone proves nothing, as it is also empty when --verify was not given.
        const bool verified = s.inv.verify && mismatch.isEmpty();
        s.out.Result(QJsonObject{{"unit", unit}, {"written", true}, {"verified", verified}},
                     QStringLiteral("unit %1: both timing tables written%2").arg(unit)
                         .arg(!s.inv.verify ? QString() : verified ? QStringLiteral(" and verified") : QStringLiteral(", verification failed")));
        // Thrown after the result was printed, so the output still says the tables were written,
        // with the verification failed, and the failure carries exit code 1.
        if (!mismatch.isEmpty()) {
            throw NoAnswer(mismatch);
        }
    };
}

}  // namespace

// Built on the first call and kept for the rest of the run, so references to it stay good. An
// entry holds the command word, its usage forms, a summary and the function that makes the job.
// The ranges in the summaries are plain text, while the checks use the Range constants, so a
// changed limit has to be changed in both.
const CommandTable& KorvelCommands()
{
    static const CommandTable table{
        QStringLiteral("korvel"),
        QStringLiteral("addressed units (1..255) on one bus"),
        {
            {QStringLiteral("address"), {QStringLiteral("address"), QStringLiteral("address set A")},
             QStringLiteral("reads the address of the unit that answers address queries, or gives it address A"), Address},
            {QStringLiteral("device"), {QStringLiteral("device on|off")},
             QStringLiteral("starts the power-on / power-off sequence of every unit"), Device},
            {QStringLiteral("outlet"), {QStringLiteral("outlet UNIT close|open K")},
             QStringLiteral("closes or opens outlet K (1..8) of a unit"), OutletCommand},
            {QStringLiteral("link"), {QStringLiteral("link UNIT OPEN CLOSE")},
             QStringLiteral("linked switch: opens outlet OPEN, then closes outlet CLOSE"), Link},
            {QStringLiteral("status"), {QStringLiteral("status UNIT")},
             QStringLiteral("reads a unit's firmware, state and outlet states"), Status},
            {QStringLiteral("timing"), {QStringLiteral("timing UNIT on|off"), QStringLiteral("timing UNIT on|off set t1,..,t8")},
             QStringLiteral("reads or sets power-on (0..255 s, 0 = not powered) or power-off (1..255 s) timing"), Timing},
            {QStringLiteral("scan"), {QStringLiteral("scan [FROM-TO]")},
             QStringLiteral("asks every address (default 1-255) for its status; lists the units that answered"), Scan},
            {QStringLiteral("export"), {QStringLiteral("export UNIT")},
             QStringLiteral("reads a unit's status and both timing tables as a configuration file"), Export},
            {QStringLiteral("import"), {QStringLiteral("import UNIT FILE [--verify]")},
             QStringLiteral("writes a configuration file's timing tables to a unit (any unit); --verify reads them back"), Import},
        }};
    return table;
}

}  // namespace seqctl
