/*
 * Answers the NUT session's questions from the racks and translates its commands into theirs. The
 * list of devices is made once in the constructor; Find then builds a fresh nut::Device on each
 * call from the rack's current readings, through korvelUnit or powerRack, and sorts it. For a
 * command, the server takes the device's Place from PlaceOf and hands it to CommandWords, whose
 * words it runs on that rack. Unit 0 marks a power rack throughout and decides the builder, the
 * form of the name keys and the words of a command.
 */
#include "NutModel.h"

#include <QRegularExpression>

#include <algorithm>

#include "Protocol.h"
#include "Rack.h"
#include "Ranges.h"
#include "NutWire.h"
#include "Readings.h"

namespace serve {

namespace {

std::string Std(const QString& text)
{
    return text.toStdString();
}

// Empty text fails too, so a rack or outlet without a name takes the same fallback as one that is
// not ASCII.
bool Ascii(const QString& text)
{
    return !text.isEmpty() && nut::IsPrintableAscii(Std(text));
}

// mA as NUT writes amperes: a dot, no trailing zeros ("1.25", "0").
std::string Amperes(int milliamperes)
{
    // Three decimals hold every milliampere: 1250 gives "1.250", then "1.25".
    QString a = QString::number(milliamperes / 1000.0, 'f', 3);
    while (a.endsWith(QLatin1Char('0'))) {
        a.chop(1);
    }
    // The zeros stop at the dot, so it goes last and the zeros before it stay: 10000 gives
    // "10.000", "10.", then "10".
    if (a.endsWith(QLatin1Char('.'))) {
        a.chop(1);
    }
    return Std(a);
}

// NUT's values of a current's status against its thresholds.
std::string CurrentStatus(int alarm)
{
    return alarm != 0 ? "critical-high" : "good";
}

void Add(nut::Device& d, const std::string& name, const std::string& value, bool number = false)
{
    d.variables.push_back(nut::Variable{name, value, number});
}

std::string OutletVariable(int outlet, const char* what)
{
    return "outlet." + std::to_string(outlet) + "." + what;
}

void Sort(nut::Device& d)
{
    // The builders add variables in whatever order suits them; names are put in order here, once
    // per device.
    std::sort(d.variables.begin(), d.variables.end(), [](const nut::Variable& a, const nut::Variable& b) { return a.name < b.name; });
    std::sort(d.commands.begin(), d.commands.end());
}

}  // namespace

NutModel::NutModel(QList<Rack*> racks, const NutSettings& settings, QString outletWord)
    : racks_(std::move(racks)), names_(settings.names), outletWord_(std::move(outletWord))
{
    QList<RackEntry> entries;
    for (const Rack* r : racks_) {
        entries << r->Entry();
    }
    // The devices stay as the racks' entries were at construction. Only the readings follow the
    // racks afterwards.
    devices_ = NutDevicesOf(entries);
}

std::vector<std::string> NutModel::Names() const
{
    std::vector<std::string> names;
    for (const NutDevice& d : devices_) {
        names.push_back(Std(d.name));
    }
    return names;
}

std::optional<NutModel::Place> NutModel::PlaceOf(const std::string& name) const
{
    const QString wanted = QString::fromStdString(name);
    for (const NutDevice& d : devices_) {
        if (d.name == wanted) {
            // The Place points to the rack itself, one of those passed to the constructor, so it
            // is good only as long as that rack lives.
            return Place{Rack::Find(racks_, d.rack), d.unit};
        }
    }
    return std::nullopt;
}

std::optional<nut::Device> NutModel::Find(const std::string& name) const
{
    const QString wanted = QString::fromStdString(name);
    for (const NutDevice& d : devices_) {
        if (d.name != wanted) {
            continue;
        }
        const Rack* rack = Rack::Find(racks_, d.rack);
        nut::Device device = d.unit == 0 ? powerRack(d, *rack) : korvelUnit(d, *rack);
        Sort(device);
        return device;
    }
    return std::nullopt;
}

QString NutModel::description(const Rack& rack) const
{
    // The key is the rack's id alone, so all units of a korvel rack share one description.
    const auto it = names_.find(rack.Entry().id);
    if (it != names_.end()) {
        return it->second;
    }
    return Ascii(rack.Entry().name) ? rack.Entry().name : rack.Entry().id;
}

QString NutModel::outletName(const Rack& rack, int unit, int outlet) const
{
    // These are the keys ReadNutSection accepts: "r1/3" for outlet 3 of a power rack, "r1/5/3" for
    // outlet 3 of korvel unit 5.
    const QString key = unit == 0 ? QStringLiteral("%1/%2").arg(rack.Entry().id).arg(outlet)
                                  : QStringLiteral("%1/%2/%3").arg(rack.Entry().id).arg(unit).arg(outlet);
    const auto it = names_.find(key);
    if (it != names_.end()) {
        // A name from the settings goes out unchecked, because ReadNutSection has already refused
        // any that is not printable ASCII.
        return it->second;
    }
    const QString given = rack.Entry().OutletName(unit, outlet);
    return Ascii(given) ? given : outletWord_.arg(outlet);
}

nut::Device NutModel::korvelUnit(const NutDevice& d, const Rack& rack) const
{
    nut::Device device;
    device.name = Std(d.name);
    device.description = Std(description(rack));
    const device::LineReadings::Unit* unit = rack.Readings().UnitOf(d.unit);
    // The order matters: the null test comes before the unit is used. A device that is not stale
    // therefore has both a unit and a status, which the loop below counts on when it reads them.
    device.stale = !rack.IsOpen() || unit == nullptr || !unit->answering || !unit->status;
    Add(device, "device.type", "pdu");
    Add(device, "device.mfr", "seqctl");
    Add(device, "device.model", "korvel unit");
    Add(device, "device.serial", device.name);
    Add(device, "device.description", device.description);
    Add(device, "outlet.count", std::to_string(seqproto::Range::kOutlets), true);
    for (int k = 1; k <= seqproto::Range::kOutlets; ++k) {
        Add(device, OutletVariable(k, "id"), std::to_string(k), true);
        Add(device, OutletVariable(k, "desc"), Std(outletName(rack, d.unit, k)));
        Add(device, OutletVariable(k, "switchable"), "yes");
        // A stale unit leaves out the outlets' status but keeps its names, count and commands, so
        // a client still sees what the device is.
        if (!device.stale) {
            // Outlets count from 1, the status array from 0.
            Add(device, OutletVariable(k, "status"), unit->status->outlets[std::size_t(k - 1)] != 0 ? "on" : "off");
        }
        device.commands.push_back(OutletVariable(k, "load.on"));
        device.commands.push_back(OutletVariable(k, "load.off"));
        device.commands.push_back(OutletVariable(k, "load.cycle"));
    }
    return device;
}

nut::Device NutModel::powerRack(const NutDevice& d, const Rack& rack) const
{
    nut::Device device;
    device.name = Std(d.name);
    device.description = Std(description(rack));
    // Only a closed line makes a power rack stale. Readings that have not come yet do not; their
    // variables are just left out.
    device.stale = !rack.IsOpen();
    Add(device, "device.type", "pdu");
    Add(device, "device.mfr", "seqctl");
    Add(device, "device.model", "power sequencer");
    Add(device, "device.serial", device.name);
    Add(device, "device.description", device.description);
    Add(device, "outlet.count", std::to_string(seqproto::Range::kPowerOutletMax), true);
    // Currents, thresholds and alarms are present or absent independently, so each is tested
    // before use, for the outlets and again for the total. A missing one gives no variable rather
    // than a false zero.
    const device::LineReadings::Power& power = rack.Readings().PowerOf();
    // Slots 1..8 are the outlets, 10 the total (9, the screen, is no outlet of NUT's).
    constexpr std::size_t kTotal = std::size_t(seqproto::Range::kSlots - 1);
    for (int k = 1; k <= seqproto::Range::kPowerOutletMax; ++k) {
        const std::size_t slot = std::size_t(k - 1);
        Add(device, OutletVariable(k, "id"), std::to_string(k), true);
        Add(device, OutletVariable(k, "desc"), Std(outletName(rack, 0, k)));
        Add(device, OutletVariable(k, "switchable"), "yes");
        if (power.currents) {
            Add(device, OutletVariable(k, "current"), Amperes((*power.currents)[slot]), true);
        }
        if (power.thresholds) {
            Add(device, OutletVariable(k, "current.high.critical"), Amperes((*power.thresholds)[slot]), true);
        }
        if (power.alarms) {
            Add(device, OutletVariable(k, "current.status"), CurrentStatus((*power.alarms)[slot]));
        }
        device.commands.push_back(OutletVariable(k, "load.on"));
        device.commands.push_back(OutletVariable(k, "load.off"));
        device.commands.push_back(OutletVariable(k, "load.cycle"));
    }
    if (power.currents) {
        Add(device, "input.current", Amperes((*power.currents)[kTotal]), true);
    }
    if (power.thresholds) {
        Add(device, "input.current.high.critical", Amperes((*power.thresholds)[kTotal]), true);
    }
    if (power.alarms) {
        Add(device, "input.current.status", CurrentStatus((*power.alarms)[kTotal]));
    }
    // Only a power rack lists commands for the whole device; CommandWords gives no words for them
    // on a korvel unit.
    device.commands.push_back("load.on");
    device.commands.push_back("load.off");
    return device;
}

// The first word names the rack's operation and the rest are its arguments, which is how
// NutServer::run splits them. An empty list means the device has no such command, and the client
// is told that it is not supported.
QStringList NutModel::CommandWords(const Place& place, const std::string& command)
{
    static const QRegularExpression outletCommand(QStringLiteral("^outlet\\.([1-9])\\.load\\.(on|off|cycle)$"));
    const QString text = QString::fromStdString(command);
    const bool power = place.unit == 0;
    if (text == QLatin1String("load.on") || text == QLatin1String("load.off")) {
        // Skipping the five characters of "load." leaves "on" or "off", so "load.on" becomes
        // "system on".
        return power ? QStringList{QStringLiteral("system"), text.mid(5)} : QStringList{};
    }
    const QRegularExpressionMatch m = outletCommand.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    const QString outlet = m.captured(1);
    const bool on = m.captured(2) == QLatin1String("on");
    // A cycle: off, the venue's off-time, on; one operation of the core.
    if (m.captured(2) == QLatin1String("cycle")) {
        // The word order differs by rack: outlet 3 is "outlet 3 cycle" on a power rack and "outlet
        // 5 cycle 3" on korvel unit 5.
        return power ? QStringList{QStringLiteral("outlet"), outlet, QStringLiteral("cycle")}
                     : QStringList{QStringLiteral("outlet"), QString::number(place.unit), QStringLiteral("cycle"), outlet};
    }
    if (power) {
        return {QStringLiteral("outlet"), outlet, on ? QStringLiteral("on") : QStringLiteral("off")};
    }
    // A korvel outlet is closed to turn it on and opened to turn it off: "outlet.3.load.off" on
    // unit 5 becomes "outlet 5 open 3".
    return {QStringLiteral("outlet"), QString::number(place.unit), on ? QStringLiteral("close") : QStringLiteral("open"), outlet};
}

}  // namespace serve
