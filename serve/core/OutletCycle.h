// An outlet cycle as the venue core runs it: off, the off-time, on, one
// operation on the rack's line with one outcome and one row in the log. It
// is seen while it runs (GET /api/cycles, the live stream) and may be
// cancelled in its off-time: the on never goes and the outlet is left off.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include "Journal.h"
#include "OperationRun.h"

namespace serve {

struct OutletCycle {
    enum class Phase {
        Switching,  // the off on the line
        Waiting,    // off, the off-time running (or the on on the line)
        Ended,
    };

    int id = 0;
    QString rack;
    int unit = 0;  // a korvel unit; 0 on a power rack
    int outlet = 0;
    int offSeconds = 0;
    Actor actor;  // who started it
    Phase phase = Phase::Switching;
    qint64 onAtMs = 0;  // Waiting: when the on is due (ms since the epoch)
    QString outcome;    // Ended: as the log row's
    // As the cycle left the outlet, or as it is now: "on", "off", "unknown"
    // (no reply to the on: it may have switched).
    QString outletState = QStringLiteral("unknown");
    QString cancelledBy;  // who cancelled it, if anyone did
    QPointer<device::OperationRun> run;

    bool IsEnded() const { return phase == Phase::Ended; }
    // {"cycle", "rack", "unit", "outlet", "off_seconds", "phase", "on_at", "outcome", "outlet_state", "who"}
    QJsonObject ToJson() const;
};

}  // namespace serve
