// The two protocols a line may speak, as a value: its name where a person or
// a file writes it, and what each protocol does the same way for every front
// end (its command table, the meaning of its frames, the reading it keeps
// fresh, the switch of a whole rack, the reports it sends unasked).
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>

#include "Operation.h"

namespace device {

enum class Protocol { Korvel, Power };

// "korvel", "power"
QString NameOf(Protocol protocol);
// The protocol a name stands for; none for any other text.
std::optional<Protocol> ParseProtocol(const QString& name);

const OperationTable& OperationsOf(Protocol protocol);

// One reading of a poll round: its plan, and the unit it asks (korvel; 0
// for a power sequencer, which has no address).
struct PollStep {
    Plan plan;
    int unit = 0;
};

// What a rack reads to keep its picture fresh: korvel, the status of each of
// its units; power, the currents and alarm states, and the thresholds until
// they have been read once.
std::vector<PollStep> PollRound(Protocol protocol, const QList<int>& units, bool thresholdsKnown);

// Switches every unit on the line on or off: korvel's device on|off, the
// sequencer's system on|off.
Plan SwitchAll(Protocol protocol, bool on);

// Takes the reports a unit sends unasked as results, as long as the line is
// listened to; a plan that listens for nothing when the protocol has none.
Plan ReportListener(Protocol protocol);

}  // namespace device
