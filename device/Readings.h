// What the units on a line last said of themselves, typed: a korvel unit's
// status, a power sequencer's currents, alarm states and thresholds. The
// operations fill them from replies; a rack keeps them fresh from every run
// on its line (polls, commands, pushed reports); JSON is made of them with
// the names of Keys.h.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <map>
#include <optional>
#include <variant>

#include "Ranges.h"

namespace device {

enum class Protocol;  // Protocol.h

// A korvel unit's status reply.
struct KorvelStatus {
    int unit = 0;
    QString firmware;  // "1.0.0.3"
    int state = 0;     // 0 standby, 1 on, 2 switching on, 3 switching off
    std::array<int, seqproto::Range::kOutlets> outlets{};  // 0 open, 1 closed
};

using PowerSlots = std::array<int, seqproto::Range::kSlots>;

// What one reply or pushed report of a power sequencer tells: one or more of
// its tables.
struct PowerReport {
    std::optional<PowerSlots> currents;    // mA
    std::optional<PowerSlots> alarms;      // 0 normal, 1 alarm
    std::optional<PowerSlots> thresholds;  // mA
};

// The reading a result carries, if any.
using Reading = std::variant<std::monostate, KorvelStatus, PowerReport>;

// The objects seqctl --json prints for them.
QJsonObject ToJson(const KorvelStatus& status);
QJsonObject ToJson(const PowerReport& report);

// What is known of the units on one line.
class LineReadings {
public:
    LineReadings(Protocol protocol, const QList<int>& units);

    // What a reading or a silence changed: nothing, one unit, or the sequencer.
    struct Change {
        enum class What { Nothing, Unit, Power } what = What::Nothing;
        int unit = 0;
    };
    // A reading of any run; now: ms since the epoch.
    Change Take(const Reading& reading, qint64 now);
    // A poll of a unit had no reply.
    Change Unanswered(int unit);

    bool ThresholdsKnown() const { return power_.thresholds.has_value(); }
    const std::optional<PowerSlots>& Thresholds() const { return power_.thresholds; }

    // A unit as the rack's state and its events show it: its reading (null
    // before the first), age_ms and answering.
    QJsonObject UnitJson(int unit, qint64 now) const;
    // The sequencer's readings known so far, with their age.
    QJsonObject PowerJson(qint64 now) const;
    // The rack's part of GET /api/racks/ID: korvel, "units" (each unit in the
    // order of the venue file); power, PowerJson's keys.
    void AddTo(QJsonObject& rack, qint64 now) const;

    // What is known of a korvel unit, and of a power sequencer, as read.
    struct Unit {
        std::optional<KorvelStatus> status;
        qint64 readAt = 0;  // ms since the epoch; 0: never read
        bool answering = false;
        bool tried = false;  // asked at least once
    };
    struct Power {
        std::optional<PowerSlots> currents, alarms, thresholds;
        qint64 readAt = 0;  // of the currents or alarm states
    };
    // A unit of the venue file's (korvel); nullptr for any other.
    const Unit* UnitOf(int unit) const;
    const Power& PowerOf() const { return power_; }

private:
    Protocol protocol_;
    QList<int> order_;
    std::map<int, Unit> units_;
    Power power_;
};

}  // namespace device
