/*
 * Maps a Protocol value to its name, its command table and its ready-made plans by picking between
 * the korvel and power builders. The choices are two-way tests, so a third enumerator would
 * silently take the fallback branch.
 */
#include "Protocol.h"

#include "ProtocolPlans.h"

namespace device {

QString NameOf(Protocol protocol)
{
    return protocol == Protocol::Korvel ? QStringLiteral("korvel") : QStringLiteral("power");
}

std::optional<Protocol> ParseProtocol(const QString& name)
{
    // Compares through NameOf, so both directions share one spelling; the match is exact, and
    // "Korvel" gives nullopt.
    for (const Protocol p : {Protocol::Korvel, Protocol::Power}) {
        if (name == NameOf(p)) {
            return p;
        }
    }
    return std::nullopt;
}

const OperationTable& OperationsOf(Protocol protocol)
{
    return protocol == Protocol::Korvel ? KorvelOperations() : PowerOperations();
}

std::vector<PollStep> PollRound(Protocol protocol, const QList<int>& units, bool thresholdsKnown)
{
    // Korvel units {1, 2} give two steps and an empty list gives none; power ignores units.
    std::vector<PollStep> round;
    if (protocol == Protocol::Korvel) {
        for (const int u : units) {
            round.push_back({KorvelStatusPlan(u), u});
        }
        return round;
    }
    round.push_back({PowerReadPlan(PowerReading::Currents), 0});
    round.push_back({PowerReadPlan(PowerReading::Alarms), 0});
    if (!thresholdsKnown) {
        round.push_back({PowerReadPlan(PowerReading::Thresholds), 0});
    }
    return round;
}

Plan SwitchAll(Protocol protocol, bool on)
{
    return protocol == Protocol::Korvel ? KorvelDevicePlan(on) : PowerSystemPlan(on);
}

Plan ReportListener(Protocol protocol)
{
    return protocol == Protocol::Power ? PowerReportPlan(0) : Plan{};
}

}  // namespace device
