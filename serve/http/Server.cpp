/*
 * Serves one venue over HTTP: its page, a JSON API, an event stream and, where built in, a bridge
 * to MQTT. handleRequest passes a request to dispatch, which checks it step by step, finds its row
 * in the route table and calls that row's handler. Work on the racks goes to VenueCore, whose
 * Outcome comes back through a kept responder and is turned into a status by Answer; a
 * device::Failure thrown before that point is answered in handleRequest. The constructor connects
 * racks, journal and jobs to the stream, and nothing listens until Start. Sessions and tokens are
 * asked again while streams stay open, so rights can end during a connection.
 */
#include "Server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include "CompactJson.h"
#include "Access.h"
#include "ConfigFile.h"
#include "ConfigPlans.h"
#include "EventKind.h"
#include "Failure.h"
#include "Database.h"
#include "ServeKeys.h"
#include "Metrics.h"
#include "MqttSection.h"
#include "PageFiles.h"
#ifdef SEQ_HAVE_MQTT
#include "MqttBridge.h"
#endif
#include "Protocol.h"
#include "Rack.h"
#include "Ranges.h"
#include "Tokens.h"
#include "Values.h"

namespace serve {

namespace key = serve::key;

namespace {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

// Operations that are routes of their own, not commands.
bool HasOwnRoute(const QString& name)
{
    return name == QLatin1String("scan") || name == QLatin1String("watch") || name == QLatin1String("import") ||
           name == QLatin1String("export");
}


// A word with a control character in it (a NUL would end it early further down) is refused.
void NoControl(const QString& text, const QString& what)
{
    // Refuses 0x00 to 0x1F and 0x7F: a tab (0x09) or line feed (0x0A) is turned down, a Chinese
    // rack name passes. The message names the place given in what and does not echo the text.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            throw device::BadArguments(QStringLiteral("%1: control characters are not taken").arg(what));
        }
    }
}

// Sorts failures by whose they are: 400 for a mistake in the request, 504 when the unit stayed
// silent, 502 when its state did not match, 503 for the rest.
int HttpStatusOf(const device::Failure& f)
{
    switch (f.kind()) {
    case device::Failure::Kind::BadArguments: return 400;
    case device::Failure::Kind::NoReply: return 504;
    case device::Failure::Kind::Mismatch: return 502;
    // These share the 503 after the switch. With no default label, a compiler that warns of
    // unhandled enumerators can point out a new Kind, which would otherwise end up as 503 too.
    case device::Failure::Kind::LineLost:
    case device::Failure::Kind::QueueFull:
    case device::Failure::Kind::Cancelled: break;
    }
    return 503;
}

// Takes finished bytes, not an object, because a rack's detail arrives already rendered. no-store
// matters here: a cached answer would show old switch states as current ones.
void WriteJson(QHttpServerResponder& responder, const QByteArray& json, int status)
{
    responder.write(json, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}},
                    Status(status));
}

// The body as a JSON object; a BadArguments Failure when it is none.
QJsonObject BodyObject(const QHttpServerRequest& request, bool emptyIsEmpty)
{
    const QByteArray body = request.body();
    // For routes whose body is optional, such as a scan without a range. Whitespace alone counts
    // as empty as well; with emptyIsEmpty false the same body fails to parse and is refused.
    if (emptyIsEmpty && body.trimmed().isEmpty()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Both tests are needed: [1, 2] is valid JSON and parses without error, yet is no object.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw device::BadArguments(QStringLiteral("request body: expected a JSON object"));
    }
    return doc.object();
}

// The printed login code signs in as the server's own token.
Identity OwnIdentity()
{
    return Identity{Tokens::kOwnName, Role::Admin};
}

}  // namespace

// The sections are read from venue_, not from the parameter, which has been moved from by then.
// Members are initialised in the order the header declares them, whatever the order here, so
// venue_ and options_ must be declared before the members built from them.
Server::Server(Venue venue, ServerOptions options, QObject* parent)
    : QAbstractHttpServer(parent),
      venue_(std::move(venue)),
      automation_(ReadAutomationSections(venue_)),
      mqtt_(ReadMqttSection(venue_)),
      options_(std::move(options)),
      checks_(options_.token, options_.tokensFile, options_.address, options_.port, options_.allowedHosts),
      sessions_(options_.loginCodeMs, options_.sessionMs),
      core_(std::make_unique<VenueCore>(venue_, options_.timing, options_.dataDir))
{
    connect(&core_->Log(), &Journal::Stored, &stream_, [this](const store::LogEntry& entry) {
        QJsonObject e = EventOf(EventKind::Log);
        e.insert(key::kEntry, Journal::Json(entry));
        stream_.Send(e);
    });
    // Events go to the stream as they are. A frame also brings a function that words its meaning
    // in a given catalogue, so one frame can be explained in either language.
    for (Rack* rack : core_->Racks()) {
        connect(rack, &Rack::Event, &stream_, qOverload<const QJsonObject&>(&EventStream::Send));
        // The inner function holds bytes by reference, and they last only as long as this call. It
        // has to be used before Send returns and must not be stored.
        connect(rack, &Rack::Frame, &stream_, [this, rack](const QJsonObject& e, const QByteArray& bytes, bool request) {
            stream_.Send(e, [rack, &bytes, request](const words::Catalogue& w) { return rack->Meaning(bytes, request, w); });
        });
    }
    connect(core_.get(), &VenueCore::JobChanged, this, [this](const VenueJob& job) {
        QJsonObject e = job.ToJson();
        // The job's current rack is repeated under the key for a rack, and a kind is added, for
        // the stream alone. The bridge below gets the job's JSON without these two.
        e.insert(key::kRack, e.value(key::kNow));
        e.insert(key::kKind, NameOf(EventKind::Job));
        stream_.Send(e);
#ifdef SEQ_HAVE_MQTT
        if (bridge_ != nullptr) {
            bridge_->JobChanged(job.ToJson());
        }
#endif
    });
    wireAutomation();
    wireCycles();
    wireGroups();
#ifdef SEQ_HAVE_MQTT
    // The bridge is handed functions and not the core itself, so a switch over MQTT takes the same
    // way through Launch and Run as one over HTTP, with the operator's role applied. For a venue
    // switch an empty text means it was accepted; otherwise the text says why not.
    if (mqtt_) {
        // The bridge switches what an operator may: its broker's ACL decides who may publish to it.
        const Caller mqtt{Role::Operator, MqttBridge::kActor};
        bridge_ = new MqttBridge(*mqtt_, core_->Racks(), [this, mqtt](bool on) {
            const Outcome o = core_->Launch(on, mqtt);
            return o.kind == Outcome::Kind::Done ? QString() : o.message;
        }, [this, mqtt](Rack& rack, const QStringList& words, std::function<void(const QString&)> done) {
            const device::Command command{rack.Operations().Find(words.value(0)), words.mid(1), {}};
            core_->Run(rack, command, mqtt, [done](const Outcome& o) { done(o.message); });
        }, options_.mqtt, this);
        // The bridge hears the racks directly, beside the stream, so it works with no browser
        // connected.
        for (Rack* rack : core_->Racks()) {
            connect(rack, &Rack::Event, bridge_, &MqttBridge::Take);
        }
    }
#endif
}

// Takes things down in a fixed order that the members' own destruction would not give. bridge_ is
// a child of this object and would otherwise be deleted by QObject's destructor, after the racks
// it points to are gone. Deleting a null bridge_ does nothing.
Server::~Server()
{
#ifdef SEQ_HAVE_MQTT
    // The bridge first: it says offline while the racks are still there.
    delete bridge_;
#endif
    // Before the core, so that the scheduler does not outlive it.
    scheduler_.reset();
    // The racks and their jobs, while the stream is still there.
    core_.reset();
}

// Listens first and starts the rest only once that has worked. When it returns false no login code
// has been made, no timer runs and the core has not been started.
bool Server::Start()
{
    // The server is handed only whole requests within the limits, one at a time.
    auto* tcp = new HttpGuard(options_.limits, this);
    if (!tcp->listen(options_.address, options_.port)) {
        delete tcp;
        return false;
    }
    listener_ = tcp;
    port_ = tcp->serverPort();
    // Port 0 asked for any port: the Host check needs the one given.
    checks_ = RequestChecks(options_.token, options_.tokensFile, options_.address, port_, options_.allowedHosts);
    // After checks_ has been rebuilt, so that requests are measured against the real port.
    bind(tcp);
    loginCode_ = sessions_.NewCode(OwnIdentity());
    // A sign-out, a session pushed out or expired ends its streams at once
    // (queued: the session is gone by then).
    connect(&sessions_, &Sessions::Ended, &stream_, &EventStream::EndLost, Qt::QueuedConnection);
    // Sessions::Ended tells of sessions only. A right can also end without that signal, for
    // instance when a token is taken out of the file, so the streams are asked again at this
    // interval.
    rightsCheck_.setInterval(kRightsCheckMs);
    connect(&rightsCheck_, &QTimer::timeout, &stream_, &EventStream::EndLost);
    rightsCheck_.start();
    // The core and the schedule start once the port is held, so a second server refused the same
    // port stops before it gets to the racks.
    core_->Start(venue_.name);
    startSchedule();
#ifdef SEQ_HAVE_MQTT
    if (bridge_ != nullptr) {
        bridge_->Start();
    }
#endif
    return true;
}

// Makes sense only after Start, which sets the port and the code.
QString Server::Address() const
{
    QString host = options_.address.toString();
    if (options_.address.protocol() == QAbstractSocket::IPv6Protocol) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    return QStringLiteral("http://%1:%2/?login=%3").arg(host).arg(port_).arg(QString::fromLatin1(loginCode_));
}

// The new code replaces the stored one, so later calls of Address give the new address too.
QString Server::NewAddress()
{
    loginCode_ = sessions_.NewCode(OwnIdentity());
    return Address();
}

// --- replies ----------------------------------------------------------------

void Server::Json(QHttpServerResponder& responder, int status, const QJsonObject& body)
{
    WriteJson(responder, Compact(body), status);
}

void Server::Error(QHttpServerResponder& responder, int status, const QString& text)
{
    Json(responder, status, QJsonObject{{key::kError, text}});
}

// A responder can be moved but not copied, while the callbacks that answer later are copied; the
// shared pointer bridges the two. The caller's responder is spent after this. Whatever may throw a
// Failure therefore belongs before Keep, as handleRequest would answer the Failure through that
// same responder.
Server::Later Server::Keep(QHttpServerResponder& responder, QTcpSocket* socket)
{
    return Later{socket, std::make_shared<QHttpServerResponder>(std::move(responder))};
}

void Server::Json(const Later& later, int status, const QJsonObject& body)
{
    // The client may have gone while the unit was asked.
    if (later.socket.isNull() || later.socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    Json(*later.responder, status, body);
}

// Writes one reply per outcome. failure is read for Failed alone, the one kind where a status has
// to be worked out from it; the others have a fixed status. doneStatus lets a job that has merely
// begun answer 202.
void Server::Answer(const Later& later, const Outcome& outcome, int doneStatus)
{
    switch (outcome.kind) {
    case Outcome::Kind::Done: Json(later, doneStatus, outcome.result); return;
    case Outcome::Kind::Failed: Json(later, HttpStatusOf(*outcome.failure), QJsonObject{{key::kError, outcome.message}}); return;
    case Outcome::Kind::Forbidden: Json(later, 403, QJsonObject{{key::kError, outcome.message}}); return;
    case Outcome::Kind::Busy: Json(later, 409, QJsonObject{{key::kError, outcome.message}}); return;
    }
}

// --- routing ----------------------------------------------------------------

const std::vector<Server::Route>& Server::Routes()
{
    using M = Method;
    // clang-format off
    static const std::vector<Route> routes{
        {M::Get,  "metrics",                Role::Metrics,  &Server::metricsRoute},
        {M::Get,  "api/venue",              Role::Viewer,   &Server::venueRoute},
        {M::Post, "api/venue/on",           Role::Operator, &Server::venueOnRoute},
        {M::Post, "api/venue/off",          Role::Operator, &Server::venueOffRoute},
        {M::Get,  "api/jobs/*",             Role::Viewer,   &Server::jobRoute},
        {M::Get,  "api/events",             Role::Viewer,   &Server::eventsRoute},
        {M::Get,  "api/words",              Role::Viewer,   &Server::wordsRoute, true},
        {M::Post, "api/session",            Role::Metrics,  &Server::signInRoute, true},
        {M::Delete, "api/session",          Role::Metrics,  &Server::signOutRoute, true},
        {M::Get,  "api/log",                Role::Viewer,   &Server::logJsonRoute},
        {M::Get,  "api/log.csv",            Role::Viewer,   &Server::logCsvRoute},
        {M::Get,  "api/schedule",           Role::Viewer,   &Server::scheduleRoute},
        {M::Post, "api/schedule/hold",      Role::Admin,    &Server::scheduleHoldRoute},
        {M::Post, "api/schedule/release",   Role::Admin,    &Server::scheduleReleaseRoute},
        {M::Get,  "api/racks/*",            Role::Viewer,   &Server::rackDetailRoute},
        // What a command may do is decided by what it does (VenueCore::Run).
        {M::Post, "api/racks/*/run",        Role::Viewer,   &Server::runRoute},
        {M::Post, "api/racks/*/scan",       Role::Operator, &Server::scanRoute},
        {M::Get,  "api/racks/*/config",     Role::Viewer,   &Server::configRoute},
        {M::Get,  "api/racks/*/config/*",   Role::Viewer,   &Server::configRoute},
        {M::Put,  "api/racks/*/config",     Role::Admin,    &Server::configRoute},
        {M::Put,  "api/racks/*/config/*",   Role::Admin,    &Server::configRoute},
        {M::Get,  "api/racks/*/history",    Role::Viewer,   &Server::historyRoute},
        {M::Post, "api/racks/*/cycle",      Role::Operator, &Server::cycleRoute},
        {M::Get,  "api/cycles",             Role::Viewer,   &Server::cyclesRoute},
        {M::Post, "api/cycles/*/cancel",    Role::Operator, &Server::cycleCancelRoute},
        {M::Get,  "api/groups",             Role::Viewer,   &Server::groupsRoute},
        {M::Post, "api/groups/*/on",        Role::Operator, &Server::groupSwitchRoute},
        {M::Post, "api/groups/*/off",       Role::Operator, &Server::groupSwitchRoute},
        {M::Post, "api/groups/*/cycle",     Role::Operator, &Server::groupSwitchRoute},
        {M::Get,  "**",                     Role::Viewer,   &Server::pageRoute},
    };
    // clang-format on
    return routes;
}

// The one place where a Failure thrown by a check or handler becomes a reply, so handlers may
// simply throw. It covers what is thrown during this call; a command that fails later reports
// through its Outcome. Returning true tells Qt that the request has been dealt with.
bool Server::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    try {
        dispatch(request, responder, socket);
    } catch (const device::Failure& f) {
        Error(responder, HttpStatusOf(f), f.message());
    }
    return true;
}

void Server::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    Error(responder, 404, QStringLiteral("no such route"));
}

// A bearer token goes before a session cookie when a request carries both. rightOf and eventsRoute
// repeat this order and have to agree with it, or a stream would be tied to a session that did not
// open it.
std::optional<Identity> Server::identify(const QHttpServerRequest& request)
{
    if (std::optional<Identity> bearer = checks_.BearerOf(request)) {
        return bearer;
    }
    const QByteArray session = checks_.SessionOf(request);
    const std::optional<Identity> who = sessions_.Find(session);
    // A named token removed from the file takes its sign-ins with it.
    if (who && !checks_.StillHeld(*who)) {
        sessions_.Close(session);
        return std::nullopt;
    }
    return who;
}

// Runs the checks in order; the first that fails writes the reply and ends it. The host comes
// first, so that a login code is not used up by a request that is going to be refused for its
// host.
void Server::dispatch(const QHttpServerRequest& request, QHttpServerResponder& responder, QTcpSocket* socket)
{
    const QByteArray host = request.value("Host");
    if (!checks_.HostAllowed(host)) {
        Error(responder, 403, QStringLiteral("this server does not answer to the host \"%1\"").arg(QString::fromLatin1(host)));
        return;
    }
    // A body of exactly maxBody bytes still passes.
    if (request.body().size() > options_.limits.maxBody) {
        Error(responder, 413, QStringLiteral("request body larger than %1 bytes").arg(options_.limits.maxBody));
        return;
    }
    const QString path = request.url().path();
    const Method method = request.method();
    // Before identify, since a browser opening the printed address has no session yet. True means
    // a reply has been written, whether the code was good or not.
    if (redeemLoginCode(request, responder, path)) {
        return;
    }
    // path() gives the decoded path, so an escaped %0A has become a real line feed by now. The
    // parts serve as rack names and numbers further on.
    NoControl(path, QStringLiteral("path"));
    // Empty parts are dropped, so /api//venue/ and /api/venue both give "api", "venue". Handlers
    // count on this numbering: in /api/racks/ID/run the ID is parts[2].
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // 404 when no route has this path, 405 when none has it with this method.
    const Route* route = nullptr;
    bool pathKnown = false;
    // The search goes on after a path that matches with the wrong method, because one path may
    // have several rows: PUT api/racks/ID/config passes the GET row first. Among rows that match
    // both, the first wins, so the catch-all for the page has to stay last.
    for (const Route& r : Routes()) {
        if (PathMatches(r.pattern, parts)) {
            pathKnown = true;
            if (r.method == method) {
                route = &r;
                break;
            }
        }
    }
    // The page's own files and its words hold nothing of the venue: a browser
    // not signed in gets the page, which shows its sign-in form in its language.
    const std::optional<Identity> who = identify(request);
    if (who) {
        HttpGuard::Trust(socket);
    }
    // Past this block the caller is known, or the route is an open one. Handlers of open routes
    // must therefore allow for an empty who; the others may read it directly, as venueRoute does.
    if (!who && !(route != nullptr && route->open)) {
        if (method == Method::Get && IsPageAsset(path)) {
            page(path, responder);
            return;
        }
        // A browser asking for the page gets it together with the 401. Other clients get the JSON
        // error below, which a script can read.
        if (method == Method::Get && (path == QLatin1String("/") || path == QLatin1String("/index.html")) &&
            request.value("Accept").contains("text/html")) {
            page(path, responder, 401);
            return;
        }
        Error(responder, 401,
              QStringLiteral("a token is needed: open the address seqctl serve printed, or send Authorization: Bearer TOKEN"));
        return;
    }
    // Placed after the sign-in check, so a caller without a token gets 401 for a missing route as
    // for an existing one and cannot tell them apart.
    if (route == nullptr) {
        Error(responder, pathKnown ? 405 : 404, pathKnown ? QStringLiteral("method not allowed") : QStringLiteral("no such route"));
        return;
    }
    // Browsers attach cookies by themselves, even to requests set off by a foreign page, so a
    // changing request has to come from this origin. The event stream changes nothing but is
    // included. Sign-in and sign-out are open routes, yet pass through here as well, being POST
    // and DELETE.
    const bool changes = method != Method::Get && method != Method::Head && method != Method::Options;
    if ((changes || route->handle == &Server::eventsRoute) && !RequestChecks::OriginAllowed(request.value("Origin"), host)) {
        Error(responder, 403, QStringLiteral("requests from another origin are refused"));
        return;
    }
    // Before anything is run: a role that does not reach changes nothing.
    if (who) {
        // A request without an identity has reached an open route and has no role to measure, so
        // it goes straight to the handler.
        const QString refusal = Refusal(method, parts, route->least, *who);
        if (!refusal.isEmpty()) {
            Error(responder, 403, refusal);
            return;
        }
    }
    (this->*route->handle)(Call{request, responder, socket, parts, who});
}

// Gives the stream a question it can ask again long after the request is gone, so it holds copies
// of the name, role and session and nothing of call. The session stays empty when a bearer token
// opened the stream, and then the token alone decides.
EventStream::Right Server::rightOf(const Call& call)
{
    const Identity who = call.who.value_or(Identity{});
    const QByteArray session = checks_.BearerOf(call.request) ? QByteArray() : checks_.SessionOf(call.request);
    return [this, who, session] {
        if (!session.isEmpty()) {
            const std::optional<Identity> now = sessions_.Find(session);
            // A session that is still open but now stands for another name or role does not keep
            // the old stream alive.
            if (!now || now->name != who.name || now->role != who.role) {
                return false;
            }
        }
        return checks_.StillHeld(who);
    };
}

// Joins the role, by which the core decides what may run, with the name and client the action is
// put down to.
Caller Server::callerOf(const Call& call) const
{
    const Identity who = call.who.value_or(Identity{});
    return Caller{who.role, Actor{who.name, HttpGuard::ClientOf(call.socket)}};
}

// --- the venue's routes --------------------------------------------------------

void Server::metricsRoute(const Call& call)
{
    call.responder.write(MetricsText(venue_.name, core_->Racks(), QDateTime::currentMSecsSinceEpoch()),
                         {{"Content-Type", kMetricsContentType}, {"Cache-Control", "no-store"}}, Status::Ok);
}

void Server::venueRoute(const Call& call)
{
    QJsonArray racks;
    for (const Rack* r : core_->Racks()) {
        racks.append(r->Summary());
    }
    const VenueJob* job = RunningJob();
    // Starts as JSON null, so the key is there in builds without MQTT and for venues that do not
    // use it; the job below is treated alike. Clients can test for null and need not ask whether
    // the key exists.
    QJsonValue mqtt(QJsonValue::Null);
#ifdef SEQ_HAVE_MQTT
    if (bridge_ != nullptr) {
        mqtt = bridge_->StateJson();
    }
#endif
    Json(call.responder, 200,
         QJsonObject{{key::kName, venue_.name},
                     {key::kRacks, racks},
                     {key::kLang, options_.lang},
                     {key::kRackGapSeconds, venue_.rackGapSeconds},
                     {key::kMe, QJsonObject{{key::kName, call.who->name},
                                            {key::kRole, NameOf(call.who->role)},
                                            {key::kCan, QJsonArray::fromStringList(EffectsOf(call.who->role))}}},
                     {key::kJob, job != nullptr ? QJsonValue(job->ToJson()) : QJsonValue(QJsonValue::Null)},
                     {key::kLog, core_->Log().HealthJson()},
                     {key::kSchedule, scheduleSummary()},
                     {key::kMqtt, mqtt}});
}

void Server::venueOnRoute(const Call& call)
{
    startJob(true, call);
}

void Server::venueOffRoute(const Call& call)
{
    startJob(false, call);
}

// 202, because the job has only begun when the reply goes out. Its progress follows as job events,
// or on GET api/jobs/ID. A launch that is refused gets the status of its outcome, such as 409 for
// busy.
void Server::startJob(bool on, const Call& call)
{
    Answer(Keep(call.responder, call.socket), core_->Launch(on, callerOf(call)), 202);
}

void Server::jobRoute(const Call& call)
{
    bool ok = false;
    const VenueJob* job = core_->Job(call.parts[2].toInt(&ok));
    // ok has to be tested as well: for "abc" toInt returns 0, and the lookup above has then been
    // made with a number nobody asked for.
    if (!ok || job == nullptr) {
        Error(call.responder, 404, QStringLiteral("no job %1").arg(call.parts[2]));
        return;
    }
    Json(call.responder, 200, job->ToJson());
}

void Server::eventsRoute(const Call& call)
{
    const EventStream::Owner owner{call.who.value_or(Identity{}).name,
                                   checks_.BearerOf(call.request) ? QByteArray() : checks_.SessionOf(call.request)};
    // Asked before the responder is moved into the stream, as the 429 still needs it. The owner
    // names both token and session, and a limit is passed for each.
    const QString refusal = stream_.Refusal(owner, options_.limits.maxStreamsPerSession, options_.limits.maxStreamsPerToken);
    if (!refusal.isEmpty()) {
        Error(call.responder, 429, refusal);
        return;
    }
    stream_.Add(std::move(call.responder), wordsAsked(call.request), rightOf(call), owner);
}

void Server::wordsRoute(const Call& call)
{
    const words::Catalogue* asked = wordsAsked(call.request);
    // Without a lang in the query the server's configured language is used. The answer names the
    // language it is in, so a client that did not ask for one learns which it got.
    const QString lang = asked != nullptr ? QUrlQuery(call.request.url()).queryItemValue(QStringLiteral("lang")) : options_.lang;
    QJsonObject o = PageWords::List(asked != nullptr ? *asked : *words_.Catalogue(lang));
    o.insert(QStringLiteral("lang"), lang);
    Json(call.responder, 200, o);
}

void Server::logJsonRoute(const Call& call)
{
    logRoute(call, false);
}

void Server::logCsvRoute(const Call& call)
{
    logRoute(call, true);
}

void Server::pageRoute(const Call& call)
{
    page(call.request.url().path(), call.responder);
}

// --- a rack's routes ------------------------------------------------------------

Rack* Server::rackOf(const Call& call)
{
    // A nullptr means the 404 has been written already: the caller has to return without replying
    // again.
    Rack* rack = core_->FindRack(call.parts[2]);
    if (rack == nullptr) {
        Error(call.responder, 404, QStringLiteral("no rack \"%1\"").arg(call.parts[2]));
    }
    return rack;
}

void Server::rackDetailRoute(const Call& call)
{
    if (const Rack* rack = rackOf(call)) {
        WriteJson(call.responder, rack->DetailJson(wordsAsked(call.request)), 200);
    }
}

// {"args": ["outlet", "5", "close", "3"]} (and "--no-wait"): the command's
// answer is the object seqctl --json prints for it.
void Server::runRoute(const Call& call)
{
    Rack* rack = rackOf(call);
    if (rack == nullptr) {
        return;
    }
    // A body without "args" gives an undefined value here, which is no array, so it gets the same
    // message as one of the wrong type.
    const QJsonValue args = BodyObject(call.request, false).value(QStringLiteral("args"));
    if (!args.isArray() || args.toArray().isEmpty()) {
        throw device::BadArguments(QStringLiteral("request body: expected {\"args\": [\"COMMAND\", ...]}"));
    }
    QStringList words;
    device::Command command;
    for (const QJsonValue w : args.toArray()) {
        if (!w.isString() && !w.isDouble()) {
            throw device::BadArguments(QStringLiteral("args: expected texts"));
        }
        // Numbers are taken as well as texts: ["outlet", 5, "close", 3] gives the same words as
        // the example above. true, null and nested arrays are refused.
        const QString word = w.isString() ? w.toString() : QString::number(w.toDouble());
        NoControl(word, QStringLiteral("args"));
        // The option may stand anywhere and is taken out of the words: "outlet", "5", "--no-wait",
        // "close", "3" leaves outlet 5 close 3, with noWait set. Any other word that begins with
        // two dashes is refused, not passed on as an argument.
        if (word == QLatin1String("--no-wait")) {
            command.options.noWait = true;
        } else if (word.startsWith(QLatin1String("--"))) {
            throw device::BadArguments(QStringLiteral("args: %1 is not taken here (only --no-wait)").arg(word));
        } else {
            words << word;
        }
    }
    // ["--no-wait"] is not an empty array and so passes the first test, but leaves no word to run.
    if (words.isEmpty()) {
        throw device::BadArguments(QStringLiteral("args: no command given"));
    }
    // Looked up in this rack's own operations, so a command of the other protocol counts as
    // unknown here.
    command.operation = rack->Operations().Find(words.first());
    if (command.operation == nullptr) {
        throw device::BadArguments(QStringLiteral("unknown %1 command \"%2\"").arg(device::NameOf(rack->Entry().protocol), words.first()));
    }
    if (HasOwnRoute(command.operation->name)) {
        throw device::BadArguments(
            QStringLiteral("%1 is not run here: use POST /api/racks/ID/scan or GET/PUT /api/racks/ID/config").arg(command.operation->name));
    }
    command.args = words.mid(1);
    // The checks that throw are done; from here on the reply goes out through later.
    const Later later = Keep(call.responder, call.socket);
    core_->Run(*rack, command, callerOf(call), [later](const Outcome& o) { Answer(later, o); });
}

// {"range": "1-8"}: one status per unit found, then the summary.
void Server::scanRoute(const Call& call)
{
    Rack* rack = rackOf(call);
    if (rack == nullptr) {
        return;
    }
    const device::Operation* op = rack->Operations().Find(QStringLiteral("scan"));
    if (op == nullptr) {
        throw device::BadArguments(QStringLiteral("a %1 rack has no scan").arg(device::NameOf(rack->Entry().protocol)));
    }
    const QJsonObject body = BodyObject(call.request, true);
    QStringList args;
    if (body.contains(QStringLiteral("range"))) {
        // Going through a variant lets a bare number pass for a text: {"range": 5} scans "5".
        args << body.value(QStringLiteral("range")).toVariant().toString();
        NoControl(args.last(), QStringLiteral("range"));
    }
    // Prepared before Keep, so that a Failure thrown for a bad range can still be answered as a
    // 400.
    device::Plan plan = op->prepare(*op, args, device::Options{});
    const Later later = Keep(call.responder, call.socket);
    core_->Run(*rack, std::move(plan), Journal::Scan(rack->Entry().id, args.value(0)), device::Effect::Reads, callerOf(call),
               [later](Outcome o) {
                   if (o.kind == Outcome::Kind::Done) {
                       QJsonArray units;
                       // The last result is the summary, so the loop stops one short of it: of
                       // four results, the first three become units. Written as i + 1 < size, it
                       // also does nothing for an empty list.
                       for (qsizetype i = 0; i + 1 < o.results.size(); ++i) {
                           units.append(o.results.at(i).object);
                       }
                       o.result.insert(key::kUnits, units);
                   }
                   Answer(later, o);
               });
}

// GET: the configuration file of a unit (korvel, /config/UNIT) or of the
// sequencer (power, /config); PUT: written, and always read back.
void Server::configRoute(const Call& call)
{
    Rack* rack = rackOf(call);
    if (rack == nullptr) {
        return;
    }
    const bool korvel = rack->Entry().protocol == device::Protocol::Korvel;
    // Stays 0 for a power sequencer, which has no units; the log row for a written configuration
    // is then made with that 0.
    int unit = 0;
    if (korvel) {
        // The path api/racks/ID/config has four parts, and a unit makes it five, as parts[4]. Both
        // shapes lead here for either protocol, so the handler itself has to check which one fits
        // the rack.
        if (call.parts.size() != 5) {
            throw device::BadArguments(QStringLiteral("a korvel rack's configuration is a unit's: /config/UNIT"));
        }
        unit = device::Number(call.parts[4], QStringLiteral("unit"), seqproto::Range::kUnitMin, seqproto::Range::kUnitMax);
    } else if (call.parts.size() != 4) {
        Error(call.responder, 404, QStringLiteral("a power sequencer has no units: /config"));
        return;
    }
    device::Plan plan;
    std::optional<store::LogEntry> row;
    device::Effect effect = device::Effect::Reads;
    // One handler does both methods; the route table has already asked for an admin on PUT. A GET
    // leaves row empty, so no log entry is handed on for merely reading.
    if (call.request.method() == Method::Get) {
        plan = korvel ? device::ExportKorvelConfig(unit) : device::ExportPowerConfig();
    } else {
        effect = device::Effect::Writes;
        row = Journal::ConfigWritten(rack->Entry().id, unit);
        const QString source = QStringLiteral("request body");
        // The body is parsed while the plan is being made, before anything is sent to the rack. A
        // file that does not parse is thus refused with the unit left as it was.
        plan = korvel ? device::ImportKorvelConfig(unit, device::ParseKorvelConfig(call.request.body(), source), true)
                      : device::ImportPowerConfig(device::ParsePowerConfig(call.request.body(), source), true);
    }
    const Later later = Keep(call.responder, call.socket);
    core_->Run(*rack, std::move(plan), row, effect, callerOf(call), [later](const Outcome& o) { Answer(later, o); });
}

// Has three ways out: nullptr when the query names no language, the catalogue when it is known,
// and a BadArguments Failure otherwise, so that lang=fr is a 400 and does not silently fall back.
// Callers need to handle the nullptr.
const words::Catalogue* Server::wordsAsked(const QHttpServerRequest& request) const
{
    const QUrlQuery query(request.url());
    if (!query.hasQueryItem(QStringLiteral("lang"))) {
        return nullptr;
    }
    const words::Catalogue* words = words_.Catalogue(query.queryItemValue(QStringLiteral("lang")));
    if (words == nullptr) {
        throw device::BadArguments(QStringLiteral("lang: expected zh or en"));
    }
    return words;
}


// Acts on the path "/" with a login in the query and on nothing else; false leaves the request to
// dispatch. A refused code returns true too, since the 401 has been written.
bool Server::redeemLoginCode(const QHttpServerRequest& request, QHttpServerResponder& responder, const QString& path)
{
    const QUrlQuery query(request.url());
    // The printed address: its code, once, for a session; the code leaves the address bar at once.
    if (path == QLatin1String("/") && query.hasQueryItem(QStringLiteral("login"))) {
        const QByteArray session = sessions_.Redeem(query.queryItemValue(QStringLiteral("login")).toLatin1());
        if (session.isEmpty()) {
            Error(responder, 401, QStringLiteral("this login code is unknown, used or expired: sign in with the token"));
            return true;
        }
        // The cookie travels with the redirect, so the browser's next request, a GET of "/", is
        // already signed in. no-referrer keeps the address with the code from being passed on as
        // the referrer.
        responder.write({{"Location", "/"}, {"Set-Cookie", checks_.Cookie(session)}, {"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"}},
                        Status::SeeOther);
        return true;
    }
    return false;
}

void Server::signInRoute(const Call& call)
{
    // The sign-in form: {"token": "..."}.
    const QJsonValue token = BodyObject(call.request, false).value(QStringLiteral("token"));
    // Trimmed because a pasted token often brings a space or line end with it.
    const std::optional<Identity> who = checks_.Identify(token.toString().trimmed().toLatin1());
    if (!who) {
        Error(call.responder, 401, QStringLiteral("wrong token"));
        return;
    }
    // The session is opened here, after the token has been recognised, and the cookie is made from
    // that session and not from the token.
    call.responder.write(Compact(QJsonObject{}), {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"},
                                                  {"Set-Cookie", checks_.Cookie(sessions_.Open(*who))}});
}

// The route is open, so signing out also works when the session has already run out; the browser's
// cookie is cleared either way. Closing a session ends its streams through Sessions::Ended.
void Server::signOutRoute(const Call& call)
{
    sessions_.Close(checks_.SessionOf(call.request));
    call.responder.write(Compact(QJsonObject{}), {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"},
                                                  {"Set-Cookie", checks_.ClearedCookie()}});
}

void Server::page(const QString& path, QHttpServerResponder& responder, int status)
{
    // The request path only selects an entry; the file opened is the resource that entry names. A
    // path without an entry is a 404 and opens nothing.
    const std::optional<PageFile> found = PageFileFor(path);
    QFile file(found ? found->resource : QString());
    if (!found || !file.open(QIODevice::ReadOnly)) {
        Error(responder, 404, QStringLiteral("no such page"));
        return;
    }
    // Everything the page uses comes from here: no script or style from elsewhere, no framing.
    responder.write(file.readAll(),
                    {{"Content-Type", found->contentType},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'"},
                     {"Referrer-Policy", "no-referrer"}},
                    Status(status));
}

}  // namespace serve
