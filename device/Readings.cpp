/*
 * Holds the last reading of each korvel unit or of the power sequencer and renders it as JSON.
 * Take merges a reading in and Unanswered records a silence; both return a Change that is empty
 * when there is nothing to tell. Callers pass the time in, so ages are worked out when the JSON is
 * made.
 */
#include "Readings.h"

#include <QJsonArray>

#include "Keys.h"
#include "Protocol.h"
#include "ResultValues.h"

namespace device {

namespace {

// Read at 1000 and asked at 1500 gives 500; a readAt of 0 gives null, not a huge age.
QJsonValue Age(qint64 readAt, qint64 now)
{
    return readAt > 0 ? QJsonValue(now - readAt) : QJsonValue(QJsonValue::Null);
}

// A table not yet known gets no key at all, whereas a korvel unit shows null.
void Put(QJsonObject& o, QLatin1String key, const std::optional<PowerSlots>& values)
{
    if (values) {
        o.insert(key, Array(*values));
    }
}

}  // namespace

QJsonObject ToJson(const KorvelStatus& s)
{
    return QJsonObject{{key::kUnit, s.unit}, {key::kFirmware, s.firmware}, {key::kState, s.state}, {key::kOutlets, Array(s.outlets)}};
}

QJsonObject ToJson(const PowerReport& r)
{
    QJsonObject o;
    Put(o, key::kCurrents, r.currents);
    Put(o, key::kAlarms, r.alarms);
    Put(o, key::kThresholds, r.thresholds);
    return o;
}

LineReadings::LineReadings(Protocol protocol, const QList<int>& units) : protocol_(protocol), order_(units)
{
    // The map sorts by unit number, so order_ keeps the given order for AddTo. No entry is added
    // after this.
    for (const int u : units) {
        units_[u] = Unit{};
    }
}

LineReadings::Change LineReadings::Take(const Reading& reading, qint64 now)
{
    if (const auto* s = std::get_if<KorvelStatus>(&reading)) {
        const auto it = units_.find(s->unit);
        if (protocol_ != Protocol::Korvel || it == units_.end()) {
            return {};
        }
        // Replaces the whole record, and reports a change even when the status is the same as
        // before.
        it->second = Unit{*s, now, true, true};
        return {Change::What::Unit, s->unit};
    }
    const auto* r = std::get_if<PowerReport>(&reading);
    if (r == nullptr || protocol_ != Protocol::Power) {
        return {};
    }
    // Tables merge one by one: a report with only alarms leaves the known currents in place.
    if (r->currents) {
        power_.currents = r->currents;
        power_.readAt = now;
    }
    if (r->alarms) {
        power_.alarms = r->alarms;
        power_.readAt = now;
    }
    // Leaves readAt alone, so thresholds by themselves never make the age look fresh.
    if (r->thresholds) {
        power_.thresholds = r->thresholds;
    }
    const bool changed = r->currents || r->alarms || r->thresholds;
    return changed ? Change{Change::What::Power, 0} : Change{};
}

LineReadings::Change LineReadings::Unanswered(int unit)
{
    const auto it = units_.find(unit);
    if (it == units_.end()) {
        return {};
    }
    Unit& u = it->second;
    // Told once: when it stops answering, or when it never did.
    const bool told = u.answering || !u.tried;
    // The status and readAt stay, so the old reading is still shown with a growing age. Two
    // silences in a row tell once; a reply between them makes the second tell again.
    u.answering = false;
    u.tried = true;
    return told ? Change{Change::What::Unit, unit} : Change{};
}

const LineReadings::Unit* LineReadings::UnitOf(int unit) const
{
    const auto it = units_.find(unit);
    return it != units_.end() ? &it->second : nullptr;
}

QJsonObject LineReadings::UnitJson(int unit, qint64 now) const
{
    // Throws std::out_of_range for a unit not given to the constructor; UnitOf returns nullptr
    // instead.
    const Unit& u = units_.at(unit);
    QJsonObject o{{key::kUnit, unit},
                  {key::kFirmware, QJsonValue::Null},
                  {key::kState, QJsonValue::Null},
                  {key::kOutlets, QJsonValue::Null},
                  {key::kAgeMs, Age(u.readAt, now)},
                  {key::kAnswering, u.answering}};
    if (u.status) {
        const QJsonObject s = ToJson(*u.status);
        // Overwrites the nulls set above, so the keys are the same before and after the first
        // reading.
        for (auto it = s.begin(); it != s.end(); ++it) {
            o.insert(it.key(), it.value());
        }
    }
    return o;
}

QJsonObject LineReadings::PowerJson(qint64 now) const
{
    QJsonObject o = ToJson(PowerReport{power_.currents, power_.alarms, power_.thresholds});
    o.insert(key::kAgeMs, Age(power_.readAt, now));
    return o;
}

void LineReadings::AddTo(QJsonObject& rack, qint64 now) const
{
    if (protocol_ == Protocol::Korvel) {
        QJsonArray units;
        for (const int u : order_) {
            units.append(UnitJson(u, now));
        }
        rack.insert(key::kUnits, units);
        return;
    }
    const QJsonObject p = PowerJson(now);
    for (auto it = p.begin(); it != p.end(); ++it) {
        rack.insert(it.key(), it.value());
    }
}

}  // namespace device
