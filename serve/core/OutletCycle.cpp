/*
 * Builds the JSON object that tells how far an outlet cycle has come, with fields that do not
 * apply to its phase sent as null.
 */
#include "OutletCycle.h"

#include <QDateTime>

#include "ServeKeys.h"

namespace serve {

namespace {

QString PhaseName(OutletCycle::Phase phase)
{
    switch (phase) {
    case OutletCycle::Phase::Switching: break;
    case OutletCycle::Phase::Waiting: return QStringLiteral("waiting");
    case OutletCycle::Phase::Ended: return QStringLiteral("ended");
    }
    return QStringLiteral("switching");
}

QJsonValue OrNull(const QString& text)
{
    // An outcome not yet set goes out as null, not as "".
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

QJsonObject OutletCycle::ToJson() const
{
    // on_at is told in the off-time alone: in other phases an onAtMs still at 0 would read as a
    // due time of 1970-01-01T00:00:00.000Z.
    return QJsonObject{{key::kCycle, id},
                       {key::kRack, rack},
                       {key::kUnit, unit},
                       {key::kOutlet, outlet},
                       {key::kOffSeconds, offSeconds},
                       {key::kPhase, PhaseName(phase)},
                       {key::kOnAt, phase == Phase::Waiting
                                        ? QJsonValue(QDateTime::fromMSecsSinceEpoch(onAtMs, Qt::UTC).toString(Qt::ISODateWithMs))
                                        : QJsonValue(QJsonValue::Null)},
                       {key::kOutcome, OrNull(outcome)},
                       {key::kOutletState, outletState},
                       {key::kWho, actor.who}};
}

}  // namespace serve
