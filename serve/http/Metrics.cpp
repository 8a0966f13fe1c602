/*
 * Builds the whole scrape text from the racks' held readings, without asking any device. One pass
 * over the racks spreads samples over ten Family buffers, which are written out one after another
 * only once the pass is over. The detour is needed because the text format wants the samples of
 * one metric in a single group, while the loop meets them rack by rack. Labels grow by copying:
 * rack labels are the base, and units, outlets and failure reasons each extend their own copy.
 */
#include "Metrics.h"

#include <utility>
#include <vector>

#include "Journal.h"
#include "Rack.h"

namespace serve {

namespace {

using Labels = std::vector<std::pair<const char*, QString>>;

// A label's value: backslash, double quote and line feed escaped.
QByteArray Escaped(const QString& value)
{
    QByteArray out;
    // Going byte by byte is safe for names beyond ASCII: in UTF-8 the bytes of a longer character
    // are all 0x80 or above, so none can match the three escaped ones.
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

// One metric: its HELP and TYPE lines, then its samples; nothing at all
// when no sample is known.
class Family {
public:
    Family(const char* name, const char* type, const char* help) : name_(name), type_(type), help_(help) {}

    void Add(const Labels& labels, double value)
    {
        samples_ += name_ + '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) {
                samples_ += ',';
            }
            samples_ += labels[i].first;
            samples_ += "=\"" + Escaped(labels[i].second) + '"';
        }
        // Twelve significant digits keep large counters whole: 1234567 stays 1234567, where the
        // default of six would give 1.23457e+06.
        samples_ += "} " + QByteArray::number(value, 'g', 12) + '\n';
    }
    void WriteTo(QByteArray& out) const
    {
        if (!samples_.isEmpty()) {
            out += "# HELP " + name_ + ' ' + help_ + "\n# TYPE " + name_ + ' ' + type_ + '\n' + samples_;
        }
    }

private:
    // Written out unescaped, unlike label values, so these texts must hold no backslash or line
    // feed.
    QByteArray name_, type_, help_;
    QByteArray samples_;
};

// The outlets a power sequencer's tables hold: 1..8, 9 the screen, 10 the total.
void AddSlots(Family& family, const Labels& rack, const RackEntry& entry, const device::PowerSlots& values, double scale)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int outlet = int(i) + 1;
        // A fresh copy for each slot; appending to one shared list would pile up outlet labels
        // from slot to slot.
        Labels labels = rack;
        labels.emplace_back("outlet", QString::number(outlet));
        // A power rack has no unit label, and its names are looked up under unit 0.
        labels.emplace_back("name", entry.OutletName(0, outlet));
        family.Add(labels, values[i] * scale);
    }
}

}  // namespace

QByteArray MetricsText(const QString& venue, const QList<Rack*>& racks, qint64 now)
{
    Family linkUp("seqctl_rack_link_up", "gauge", "1 while the rack's line is open, else 0");
    Family answering("seqctl_unit_answering", "gauge", "1 when a korvel unit answered its last poll, else 0");
    Family state("seqctl_unit_state", "gauge", "a korvel unit's state: 0 standby, 1 on, 2 switching on, 3 switching off");
    Family outletOn("seqctl_outlet_on", "gauge", "1 when a korvel unit's outlet is closed (on), else 0");
    Family current("seqctl_outlet_current_amperes", "gauge",
                   "a power sequencer's current per outlet (1-8; 9 the screen, 10 the total)");
    Family threshold("seqctl_outlet_current_threshold_amperes", "gauge",
                     "a power sequencer's alarm threshold per outlet (1-8; 9 the screen, 10 the total)");
    Family alarm("seqctl_outlet_alarm", "gauge", "1 while a power sequencer's outlet is in alarm, else 0");
    Family age("seqctl_reading_age_seconds", "gauge", "seconds since a unit's (korvel) or the rack's (power) last reading");
    Family runs("seqctl_requests_total", "counter", "requests the rack ran on its line: polls, commands, scans");
    Family failed("seqctl_request_failures_total", "counter", "requests that failed, by how they ended");

    using Kind = device::Failure::Kind;
    // Walking this list rather than the tally's own entries gives each reason a sample from the
    // start, 0 until it first happens. A kind left out here is not exported.
    const Kind kinds[] = {Kind::NoReply, Kind::Mismatch, Kind::LineLost, Kind::QueueFull, Kind::Cancelled, Kind::BadArguments};
    for (const Rack* rack : racks) {
        const RackEntry& entry = rack->Entry();
        const Labels labels{{"venue", venue}, {"rack", entry.id}};
        linkUp.Add(labels, rack->IsOpen() ? 1 : 0);
        const Rack::Tally& tally = rack->Runs();
        runs.Add(labels, double(tally.runs));
        for (const Kind kind : kinds) {
            Labels withReason = labels;
            withReason.emplace_back("reason", Journal::OutcomeOf(kind));
            const auto it = tally.failed.find(kind);
            failed.Add(withReason, it != tally.failed.end() ? double(it->second) : 0);
        }

        const device::LineReadings& readings = rack->Readings();
        if (entry.protocol == device::Protocol::Power) {
            const device::LineReadings::Power& power = readings.PowerOf();
            if (power.currents) {
                // The factor turns thousandths into amperes: a held 2500 is written as 2.5. Alarms
                // below go through with factor 1.
                AddSlots(current, labels, entry, *power.currents, 0.001);
            }
            if (power.thresholds) {
                AddSlots(threshold, labels, entry, *power.thresholds, 0.001);
            }
            if (power.alarms) {
                AddSlots(alarm, labels, entry, *power.alarms, 1);
            }
            // A readAt of 0 means no reading yet; without this test the age would come out as the
            // time since 1970.
            if (power.readAt > 0) {
                age.Add(labels, (now - power.readAt) / 1000.0);
            }
            continue;
        }
        for (const int u : entry.units) {
            const device::LineReadings::Unit* unit = readings.UnitOf(u);
            // Never tried is different from tried and silent: the first gives no sample, the
            // second an answering of 0.
            if (unit == nullptr || !unit->tried) {
                continue;
            }
            Labels withUnit = labels;
            withUnit.emplace_back("unit", QString::number(u));
            answering.Add(withUnit, unit->answering ? 1 : 0);
            // Independent of answering, so a unit that has gone silent can still show how old its
            // last reading is.
            if (unit->readAt > 0) {
                age.Add(withUnit, (now - unit->readAt) / 1000.0);
            }
            if (!unit->status) {
                continue;
            }
            state.Add(withUnit, unit->status->state);
            for (std::size_t i = 0; i < unit->status->outlets.size(); ++i) {
                const int outlet = int(i) + 1;
                Labels withOutlet = withUnit;
                withOutlet.emplace_back("outlet", QString::number(outlet));
                withOutlet.emplace_back("name", entry.OutletName(u, outlet));
                // Only the value 1 counts as on; anything else is reported as 0.
                outletOn.Add(withOutlet, unit->status->outlets[i] == 1 ? 1 : 0);
            }
        }
    }

    QByteArray out;
    // This list sets the order of the output, and a new family must be added to it or its samples
    // are never written.
    for (const Family* f : {&linkUp, &answering, &state, &outletOn, &current, &threshold, &alarm, &age, &runs, &failed}) {
        f->WriteTo(out);
    }
    return out;
}

}  // namespace serve
