// The routes of outlet cycles: start one on a rack's outlet, see those
// running and lately ended, cancel one in its off-time. The venue core runs,
// times and logs them; these only turn requests into its calls, and its
// cycles into live events.
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>

#include "EventKind.h"
#include "Failure.h"
#include "Operation.h"
#include "Rack.h"
#include "ServeKeys.h"
#include "Server.h"

namespace serve {

namespace key = serve::key;

namespace {

// {"unit": U, "outlet": K, "off_seconds": N}: unit for a korvel rack only, off_seconds optional.
device::Command CycleOfBody(const QByteArray& body, const RackEntry& rack)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw device::BadArguments(QStringLiteral("request body: expected {\"outlet\": K, \"off_seconds\": N}"));
    }
    const QJsonObject o = doc.object();
    const auto number = [&o](QLatin1String name, bool needed) {
        const QJsonValue v = o.value(name);
        if (v.isUndefined() && !needed) {
            return QString();
        }
        if (!v.isDouble()) {
            throw device::BadArguments(QStringLiteral("%1: expected a number").arg(name));
        }
        return QString::number(v.toDouble());
    };
    const bool korvel = rack.protocol == device::Protocol::Korvel;
    // Their ranges are the operation's to check.
    const int unit = korvel ? number(key::kUnit, true).toInt() : 0;
    const int outlet = number(key::kOutlet, true).toInt();
    const QString off = number(key::kOffSeconds, false);
    const int offSeconds = off.isEmpty() ? 0 : device::OffTime::Seconds(off, key::kOffSeconds);
    return device::CycleCommand(rack.protocol, unit, outlet, offSeconds);
}

}  // namespace

void Server::wireCycles()
{
    connect(core_.get(), &VenueCore::CycleChanged, &stream_, [this](const QJsonObject& cycle) {
        QJsonObject e = EventOf(EventKind::Cycle);
        e.insert(key::kRack, cycle.value(key::kRack));
        e.insert(key::kCycle, cycle);
        stream_.Send(e);
    });
}

void Server::cycleRoute(const Call& call)
{
    Rack* rack = rackOf(call);
    if (rack == nullptr) {
        return;
    }
    const device::Command command = CycleOfBody(call.request.body(), rack->Entry());
    Answer(Keep(call.responder, call.socket), core_->Cycle(*rack, command, callerOf(call)), 202);
}

void Server::cyclesRoute(const Call& call)
{
    QJsonArray cycles;
    for (const OutletCycle* c : core_->Cycles()) {
        cycles.append(c->ToJson());
    }
    Json(call.responder, 200, QJsonObject{{key::kCycles, cycles}});
}

void Server::cycleCancelRoute(const Call& call)
{
    bool ok = false;
    const int id = call.parts[2].toInt(&ok);
    if (!ok || core_->FindCycle(id) == nullptr) {
        Error(call.responder, 404, QStringLiteral("no cycle %1").arg(call.parts[2]));
        return;
    }
    Answer(Keep(call.responder, call.socket), core_->Cancel(id, callerOf(call)));
}

}  // namespace serve
