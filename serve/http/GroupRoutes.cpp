// The routes of the venue file's groups: each group with its members and its
// last job, and a group switched on, off or cycled as one thing. The venue
// core runs, orders and logs the jobs; these only turn requests into its
// calls, and its jobs into live events.
#include <QJsonArray>

#include "EventKind.h"
#include "GroupJob.h"
#include "ServeKeys.h"
#include "Server.h"

namespace serve {

namespace key = serve::key;

namespace {

QJsonObject GroupJson(const Group& g, const GroupJob* last)
{
    QJsonArray members;
    for (const GroupMember& m : g.members) {
        QJsonArray outlets;
        for (const int k : m.outlets) {
            outlets.append(k);
        }
        members.append(QJsonObject{{key::kRack, m.rack}, {key::kUnit, m.unit}, {key::kOutlets, outlets}});
    }
    return QJsonObject{{key::kId, g.id},
                       {key::kName, g.name},
                       {key::kGapSeconds, g.gapSeconds},
                       {key::kMembers, members},
                       {key::kJob, last != nullptr ? QJsonValue(last->ToJson()) : QJsonValue(QJsonValue::Null)}};
}

}  // namespace

void Server::wireGroups()
{
    connect(core_.get(), &VenueCore::GroupJobChanged, &stream_, [this](const QJsonObject& job) {
        QJsonObject e = job;
        const QJsonValue now = job.value(key::kNow);
        e.insert(key::kRack, now.isObject() ? now.toObject().value(key::kRack) : QJsonValue(QJsonValue::Null));
        e.insert(key::kKind, NameOf(EventKind::GroupJob));
        stream_.Send(e);
    });
}

void Server::groupsRoute(const Call& call)
{
    QJsonArray groups;
    for (const Group& g : core_->Groups()) {
        groups.append(GroupJson(g, core_->LastGroupJob(g.id)));
    }
    Json(call.responder, 200, QJsonObject{{key::kGroups, groups}});
}

void Server::groupSwitchRoute(const Call& call)
{
    const Group* group = core_->FindGroup(call.parts[2]);
    if (group == nullptr) {
        Error(call.responder, 404, QStringLiteral("no group %1").arg(call.parts[2]));
        return;
    }
    const QString verb = call.parts[3];
    const GroupJob::Action action = verb == QLatin1String("on")    ? GroupJob::Action::On
                                    : verb == QLatin1String("off") ? GroupJob::Action::Off
                                                                   : GroupJob::Action::Cycle;
    Answer(Keep(call.responder, call.socket), core_->LaunchGroup(*group, action, callerOf(call)), 202);
}

}  // namespace serve
