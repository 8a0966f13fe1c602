/*
 * Serves the venue's racks over HTTP and passes what they report on to an event stream, a journal
 * and, when built in, an MQTT bridge. handleRequest hands each request to dispatch, which checks
 * host, body size, sign-in, origin and role before a route runs; a device::Failure thrown on the
 * way becomes the status of the reply. Rack routes turn the request into a device::Plan, move the
 * responder into a Later and answer from a callback once the rack has run the plan. Commands that
 * change something pass through the journal before they are answered. Start has to follow
 * construction, because it finds the real port, makes the login code and starts the racks.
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
#include "Failure.h"
#include "Database.h"
#include "Keys.h"
#include "Metrics.h"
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

namespace key = device::key;

namespace {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

// Operations that are routes of their own, not commands.
bool HasOwnRoute(const QString& name)
{
    return name == QLatin1String("scan") || name == QLatin1String("watch") || name == QLatin1String("import") ||
           name == QLatin1String("export");
}

// Finished venue jobs kept for GET /api/jobs/ID; older ones are let go.
constexpr std::size_t kKeptJobs = 100;

// A word with a control character in it (a NUL would end it early further down) is refused.
void NoControl(const QString& text, const QString& what)
{
    // Refuses 0x00 to 0x1f and 0x7f, so a tab or line end is refused while a space (0x20) passes.
    // The throw ends the route, and handleRequest answers 400.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            throw device::BadArguments(QStringLiteral("%1: control characters are not taken").arg(what));
        }
    }
}

// LineLost, QueueFull and Cancelled leave the switch and share the 503 at the end, as would a kind
// without a case of its own.
int HttpStatusOf(const device::Failure& f)
{
    switch (f.kind()) {
    case device::Failure::Kind::BadArguments: return 400;
    case device::Failure::Kind::NoReply: return 504;
    case device::Failure::Kind::Mismatch: return 502;
    case device::Failure::Kind::LineLost:
    case device::Failure::Kind::QueueFull:
    case device::Failure::Kind::Cancelled: break;
    }
    return 503;
}

// Takes finished bytes, so a rack's DetailJson goes out as it is; Server::Json ends here too after
// compacting its object.
void WriteJson(QHttpServerResponder& responder, const QByteArray& json, int status)
{
    responder.write(json, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}},
                    Status(status));
}

// The body as a JSON object; a BadArguments Failure when it is none.
QJsonObject BodyObject(const QHttpServerRequest& request, bool emptyIsEmpty)
{
    // With emptyIsEmpty, a body of nothing or only white space counts as {}: scan asks for that
    // because its range is optional. Elsewhere an empty body is a parse error and gives 400. A
    // top-level array is valid JSON but is refused as well.
    const QByteArray body = request.body();
    if (emptyIsEmpty && body.trimmed().isEmpty()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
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

// Connects each rack to the journal and the stream before Start sets any rack going, so their
// first events already have a receiver. The guard made here knows only the port asked for; Start
// replaces it.
Server::Server(Venue venue, ServerOptions options, QObject* parent)
    : QAbstractHttpServer(parent),
      venue_(std::move(venue)),
      options_(std::move(options)),
      guard_(options_.token, options_.tokensFile, options_.address, options_.port, options_.allowedHosts),
      sessions_(options_.loginCodeMs, options_.sessionMs),
      journal_(std::make_unique<Journal>(options_.dataDir))
{
    // stream_ is the context object, so Qt drops the connection when it goes and the lambda is not
    // called on a stream that is gone.
    connect(journal_.get(), &Journal::Stored, &stream_, [this](const store::LogEntry& entry) {
        stream_.Send(QJsonObject{{key::kKind, QStringLiteral("log")}, {key::kEntry, Journal::Json(entry)}});
    });
    for (const RackEntry& entry : venue_.racks) {
        auto* rack = new Rack(entry, options_.timing, this);
        connect(rack, &Rack::LinkChanged, journal_.get(), [this, rack](bool lost) { journal_->Link(rack->Entry().id, lost); });
        connect(rack, &Rack::AlarmChanged, journal_.get(),
                [this, rack](int slot, bool raised) { journal_->Alarm(rack->Entry(), slot, raised); });
        connect(rack, &Rack::CurrentsRead, journal_.get(), [this, rack](qint64 atMs, const device::PowerSlots& mA) {
            // Readings are kept only while the journal has a store; without one they are passed
            // over and nothing else changes.
            if (journal_->Store() != nullptr) {
                journal_->Store()->Record(rack->Entry().id, atMs, mA);
            }
        });
        connect(rack, &Rack::Event, &stream_, qOverload<const QJsonObject&>(&EventStream::Send));
        connect(rack, &Rack::Frame, &stream_, [this, rack](const QJsonObject& e, const QByteArray& bytes, bool request) {
            // The meaning of a frame depends on the reader's language, so Send gets a function
            // from a catalogue instead of a finished text. It holds bytes by reference, so it may
            // be called only until Send returns.
            stream_.Send(e, [rack, &bytes, request](const words::Catalogue& w) { return rack->Meaning(bytes, request, w); });
        });
        racks_ << rack;
    }
    wireAutomation();
#ifdef SEQ_HAVE_MQTT
    if (venue_.mqtt) {
        // The first callback switches the whole venue and returns the reason for a refusal, or an
        // empty text once the job is launched. It keeps the same rule as startJob: no new job
        // while one is running.
        bridge_ = new MqttBridge(*venue_.mqtt, racks_, [this](bool on) {
            if (const VenueJob* running = RunningJob()) {
                return QStringLiteral("venue job %1 (%2) is still running").arg(running->Id()).arg(running->Action());
            }
            launchJob(on, racks_, MqttBridge::kActor);
            return QString();
        }, [this](Rack& rack, const QStringList& words, std::function<void(const QString&)> done) {
            runWords(rack, words, MqttBridge::kActor, std::move(done));
        }, options_.mqtt, this);
        for (Rack* rack : racks_) {
            connect(rack, &Rack::Event, bridge_, &MqttBridge::Take);
        }
    }
#endif
}

// Takes things down by hand in the order of who uses whom. Left to QObject, children would be
// deleted only after the members, when stream_ and journal_ are already gone.
Server::~Server()
{
#ifdef SEQ_HAVE_MQTT
    // The bridge first: it says offline while the racks are still there.
    delete bridge_;
#endif
    scheduler_.reset();
    // Jobs first (they hold their racks), then the racks, while the stream is still there.
    for (const auto& [id, job] : jobs_) {
        delete job;
    }
    qDeleteAll(racks_);
    racks_.clear();
    // listener_ is set only by a Start that succeeded, so a server that never listened writes no
    // stop row without a start row.
    if (listener_ != nullptr) {
        journal_->Server(false, venue_.name);
    }
}

// On failure it returns false with no rack started, no login code made and listener_ still null.
// On success port_ and loginCode_ are both set, and Address needs the two of them.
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
    guard_ = Guard(options_.token, options_.tokensFile, options_.address, port_, options_.allowedHosts);
    bind(tcp);
    loginCode_ = sessions_.NewCode(OwnIdentity());
    journal_->Server(true, venue_.name);
    for (Rack* r : racks_) {
        r->Start();
    }
    startSchedule();
#ifdef SEQ_HAVE_MQTT
    if (bridge_ != nullptr) {
        bridge_->Start();
    }
#endif
    return true;
}

QString Server::Address() const
{
    QString host = options_.address.toString();
    if (options_.address.protocol() == QAbstractSocket::IPv6Protocol) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    return QStringLiteral("http://%1:%2/?login=%3").arg(host).arg(port_).arg(QString::fromLatin1(loginCode_));
}

// A login code works once, so a further sign-in by link needs a new one. loginCode_ keeps only the
// latest, and Address repeats that one until this is called again.
QString Server::NewAddress()
{
    loginCode_ = sessions_.NewCode(OwnIdentity());
    return Address();
}

// The id has to match exactly, case included. Null means there is no such rack, which rackRoute
// answers with 404.
Rack* Server::FindRack(const QString& id) const
{
    for (Rack* r : racks_) {
        if (r->Entry().id == id) {
            return r;
        }
    }
    return nullptr;
}

// Gives the first job not yet finished, or null. launchJob does not look for itself, so whoever
// calls it has to ask here first to keep to one venue job at a time.
VenueJob* Server::RunningJob() const
{
    for (const auto& [id, job] : jobs_) {
        if (!job->IsFinished()) {
            return job;
        }
    }
    return nullptr;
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

// Moves the responder out, so the caller may not write to its own reference afterwards. The shared
// pointer is there because the responder cannot be copied, while the callbacks that carry a Later
// have to be.
Server::Later Server::Keep(QHttpServerResponder& responder, QTcpSocket* socket)
{
    return Later{socket, std::make_shared<QHttpServerResponder>(std::move(responder))};
}

void Server::Json(const Later& later, int status, const QJsonObject& body)
{
    // The client may have gone while the unit was asked.
    if (later.socket.isNull() || later.socket->state() != QAbstractSocket::ConnectedState) {
        // Only the reply is dropped. What the rack has done stays done.
        return;
    }
    Json(*later.responder, status, body);
}

// --- routing ----------------------------------------------------------------

bool Server::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    try {
        dispatch(request, responder, socket);
    } catch (const device::Failure& f) {
        // This reaches only failures thrown while the responder is still here. Once Keep has moved
        // it, a route must answer through its Later and not throw.
        Error(responder, HttpStatusOf(f), f.message());
    }
    // Every request counts as handled, because dispatch answers unknown routes with its own 404.
    return true;
}

void Server::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    Error(responder, 404, QStringLiteral("no such route"));
}

// A bearer token comes before the session cookie. The result is empty when neither names anyone.
std::optional<Identity> Server::identify(const QHttpServerRequest& request)
{
    if (std::optional<Identity> bearer = guard_.BearerOf(request)) {
        return bearer;
    }
    const QByteArray session = guard_.SessionOf(request);
    const std::optional<Identity> who = sessions_.Find(session);
    // A named token removed from the file takes its sign-ins with it.
    if (who && !guard_.StillHeld(*who)) {
        // Asked anew for each request that comes with a session, so a token's removal takes effect
        // at the next one; closing the session here also spares later lookups from finding it.
        sessions_.Close(session);
        return std::nullopt;
    }
    return who;
}

void Server::dispatch(const QHttpServerRequest& request, QHttpServerResponder& responder, QTcpSocket* socket)
{
    const QByteArray host = request.value("Host");
    // Comes before everything else, sign-in included. A foreign host name that resolves to this
    // machine arrives in the Host header under that name and is stopped here.
    if (!guard_.HostAllowed(host)) {
        Error(responder, 403, QStringLiteral("this server does not answer to the host \"%1\"").arg(QString::fromLatin1(host)));
        return;
    }
    if (request.body().size() > options_.limits.maxBody) {
        Error(responder, 413, QStringLiteral("request body larger than %1 bytes").arg(options_.limits.maxBody));
        return;
    }
    const QString path = request.url().path();
    const Method method = request.method();
    // Has to run before identify, since whoever is signing in has no session yet. True means the
    // reply has been written and nothing more may be sent.
    if (signIn(request, responder, path)) {
        return;
    }
    // The page's own files and its words hold nothing of the venue: a browser
    // not signed in gets the page, which shows its sign-in form in its language.
    const bool pageWords = method == Method::Get && path == QLatin1String("/api/words");
    const std::optional<Identity> who = identify(request);
    if (!pageWords && !who) {
        if (method == Method::Get && IsPageAsset(path)) {
            page(path, responder);
            return;
        }
        // A browser opening the start page signed out gets the page itself with status 401. A
        // client whose Accept header does not name text/html gets the JSON error below instead.
        if (method == Method::Get && (path == QLatin1String("/") || path == QLatin1String("/index.html")) &&
            request.value("Accept").contains("text/html")) {
            page(path, responder, 401);
            return;
        }
        Error(responder, 401,
              QStringLiteral("a token is needed: open the address seqctl serve printed, or send Authorization: Bearer TOKEN"));
        return;
    }
    // GET, HEAD and OPTIONS count as changing nothing and skip the origin check. The event stream
    // is the exception: it is opened with GET but checked like a change.
    const bool changes = method != Method::Get && method != Method::Head && method != Method::Options;
    const bool stream = path == QLatin1String("/api/events");
    if ((changes || stream) && !Guard::OriginAllowed(request.value("Origin"), host)) {
        Error(responder, 403, QStringLiteral("requests from another origin are refused"));
        return;
    }

    NoControl(path, QStringLiteral("path"));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Before anything is run: a role that does not reach changes nothing.
    if (who) {
        // who is empty only for GET /api/words, which was let through above. Every route further
        // down can therefore read who without testing it, as the venue route does.
        const QString refusal = Refusal(method, parts, *who);
        if (!refusal.isEmpty()) {
            Error(responder, 403, refusal);
            return;
        }
    }
    // Has to come before the page branch, which takes every path that does not begin with api.
    // Being below the checks, it needs a token and a role like the API.
    if (parts.size() == 1 && parts.first() == QLatin1String("metrics") && method == Method::Get) {
        responder.write(MetricsText(venue_.name, racks_, QDateTime::currentMSecsSinceEpoch()),
                        {{"Content-Type", kMetricsContentType}, {"Cache-Control", "no-store"}}, QHttpServerResponder::StatusCode::Ok);
        return;
    }
    if (parts.isEmpty() || parts.first() != QLatin1String("api")) {
        if (method != Method::Get) {
            Error(responder, 405, QStringLiteral("method not allowed"));
            return;
        }
        page(path, responder);
        return;
    }
    // Writes the 405 itself when the method differs, so a caller that gets false only has to
    // return.
    const auto only = [&](Method m) {
        if (method != m) {
            Error(responder, 405, QStringLiteral("method not allowed"));
            return false;
        }
        return true;
    };
    if (parts.size() == 2 && parts[1] == QLatin1String("venue")) {
        if (!only(Method::Get)) {
            return;
        }
        QJsonArray racks;
        for (const Rack* r : racks_) {
            racks.append(r->Summary());
        }
        const VenueJob* job = RunningJob();
        // Stays null both when MQTT is not built in and when the venue file sets up no bridge.
        QJsonValue mqtt(QJsonValue::Null);
#ifdef SEQ_HAVE_MQTT
        if (bridge_ != nullptr) {
            mqtt = bridge_->StateJson();
        }
#endif
        Json(responder, 200,
             QJsonObject{{key::kName, venue_.name},
                         {key::kRacks, racks},
                         {key::kLang, options_.lang},
                         {key::kRackGapSeconds, venue_.rackGapSeconds},
                         {key::kMe, QJsonObject{{key::kName, who->name}, {key::kRole, NameOf(who->role)}, {key::kCan, QJsonArray::fromStringList(EffectsOf(who->role))}}},
                         {key::kJob, job != nullptr ? QJsonValue(job->ToJson()) : QJsonValue(QJsonValue::Null)},
                         {key::kLog, journal_->HealthJson()},
                         {key::kSchedule, scheduleSummary()},
                         {key::kMqtt, mqtt}});
        return;
    }
    if (parts.size() == 3 && parts[1] == QLatin1String("venue") &&
        (parts[2] == QLatin1String("on") || parts[2] == QLatin1String("off"))) {
        if (only(Method::Post)) {
            startJob(parts[2] == QLatin1String("on"), responder, actorOf(request, socket));
        }
        return;
    }
    if ((parts.size() == 2 || parts.size() == 3) && parts[1] == QLatin1String("schedule")) {
        scheduleRoute(request, responder, socket, parts);
        return;
    }
    if (parts.size() == 3 && parts[1] == QLatin1String("jobs")) {
        if (!only(Method::Get)) {
            return;
        }
        // ok tells a real number from a word, for which toInt gives 0. A job that launchJob has
        // let go gets the same 404 as an id never given out.
        bool ok = false;
        const auto it = jobs_.find(parts[2].toInt(&ok));
        if (!ok || it == jobs_.end()) {
            Error(responder, 404, QStringLiteral("no job %1").arg(parts[2]));
            return;
        }
        Json(responder, 200, it->second->ToJson());
        return;
    }
    if (stream && parts.size() == 2) {
        if (only(Method::Get)) {
            // The responder is handed over to the stream here, so this function may not write to
            // it any more.
            stream_.Add(std::move(responder), wordsAsked(request));
        }
        return;
    }
    if (parts.size() == 2 && parts[1] == QLatin1String("words")) {
        if (only(Method::Get)) {
            const words::Catalogue* asked = wordsAsked(request);
            // The reply names the language it is in: ?lang=en answers with en, and without lang it
            // is the server's own. options_.lang therefore has to be a language words_ has a
            // catalogue for.
            const QString lang = asked != nullptr ? QUrlQuery(request.url()).queryItemValue(QStringLiteral("lang")) : options_.lang;
            QJsonObject o = PageWords::List(asked != nullptr ? *asked : *words_.Catalogue(lang));
            o.insert(QStringLiteral("lang"), lang);
            Json(responder, 200, o);
        }
        return;
    }
    if (parts.size() == 2 && (parts[1] == QLatin1String("log") || parts[1] == QLatin1String("log.csv"))) {
        if (only(Method::Get)) {
            logRoute(request, responder, parts[1] == QLatin1String("log.csv"));
        }
        return;
    }
    // At least three parts are needed because rackRoute reads the rack's id from parts[2];
    // /api/racks alone falls through to the 404.
    if (parts.size() >= 3 && parts[1] == QLatin1String("racks")) {
        rackRoute(request, responder, socket, parts);
        return;
    }
    Error(responder, 404, QStringLiteral("no such route"));
}

void Server::rackRoute(const QHttpServerRequest& request, QHttpServerResponder& responder, QTcpSocket* socket,
                       const QStringList& parts)
{
    Rack* rack = FindRack(parts[2]);
    if (rack == nullptr) {
        Error(responder, 404, QStringLiteral("no rack \"%1\"").arg(parts[2]));
        return;
    }
    const Method method = request.method();
    // value(3) gives an empty text for /api/racks/ID, where parts[3] would be out of range.
    const QString what = parts.value(3);
    const bool korvel = rack->Entry().protocol == device::Protocol::Korvel;
    const auto methodNotAllowed = [&] { Error(responder, 405, QStringLiteral("method not allowed")); };

    if (parts.size() == 3) {
        if (method != Method::Get) {
            return methodNotAllowed();
        }
        WriteJson(responder, rack->DetailJson(wordsAsked(request)), 200);
        return;
    }
    if (parts.size() == 4 && what == QLatin1String("run")) {
        if (method != Method::Post) {
            return methodNotAllowed();
        }
        const QJsonValue args = BodyObject(request, false).value(QStringLiteral("args"));
        if (!args.isArray() || args.toArray().isEmpty()) {
            throw device::BadArguments(QStringLiteral("request body: expected {\"args\": [\"COMMAND\", ...]}"));
        }
        QStringList words;
        device::Options options;
        // Sorts the entries into command words and the one option, wherever it stands. {"args":
        // ["NAME", 3, "--no-wait"]} gives the words NAME and 3, with noWait set; a list holding
        // only --no-wait leaves no words and is refused below.
        for (const QJsonValue w : args.toArray()) {
            if (!w.isString() && !w.isDouble()) {
                throw device::BadArguments(QStringLiteral("args: expected texts"));
            }
            const QString word = w.isString() ? w.toString() : QString::number(w.toDouble());
            NoControl(word, QStringLiteral("args"));
            if (word == QLatin1String("--no-wait")) {
                options.noWait = true;
            } else if (word.startsWith(QLatin1String("--"))) {
                // Only a double dash marks an option, so a value such as -3 stays a word and is
                // left to the command to judge.
                throw device::BadArguments(QStringLiteral("args: %1 is not taken here (only --no-wait)").arg(word));
            } else {
                words << word;
            }
        }
        if (words.isEmpty()) {
            throw device::BadArguments(QStringLiteral("args: no command given"));
        }
        const device::Operation* op = rack->Operations().Find(words.first());
        if (op == nullptr) {
            throw device::BadArguments(QStringLiteral("unknown %1 command \"%2\"").arg(device::NameOf(rack->Entry().protocol), words.first()));
        }
        // Tests the name of the operation found, not the word typed, so what counts is the
        // operation that would run.
        if (HasOwnRoute(op->name)) {
            throw device::BadArguments(
                QStringLiteral("%1 is not run here: use POST /api/racks/ID/scan or GET/PUT /api/racks/ID/config").arg(op->name));
        }
        // A command that would change something is logged even when refused.
        const std::optional<store::LogEntry> row = Journal::Planned(rack->Entry(), words);
        device::Plan plan;
        try {
            plan = op->prepare(*op, words.mid(1), options);
        } catch (const device::Failure& f) {
            // Without a row there is nothing to log, and the failure goes on to handleRequest for
            // a plain error reply. With one, the reply waits until the journal has taken the
            // refused command.
            if (!row) {
                throw;
            }
            Later later = Keep(responder, socket);
            // f is copied into the callback because the caught reference ends with this block,
            // while the journal may call back later.
            journal_->Ended(*row, actorOf(request, socket), &f,
                            [later, f] { Json(later, HttpStatusOf(f), QJsonObject{{key::kError, f.message()}}); });
            return;
        }
        runOn(*rack, std::move(plan), Keep(responder, socket), row, actorOf(request, socket));
        return;
    }
    if (parts.size() == 4 && what == QLatin1String("scan")) {
        if (method != Method::Post) {
            return methodNotAllowed();
        }
        const device::Operation* op = rack->Operations().Find(QStringLiteral("scan"));
        if (op == nullptr) {
            throw device::BadArguments(QStringLiteral("a %1 rack has no scan").arg(device::NameOf(rack->Entry().protocol)));
        }
        const QJsonObject body = BodyObject(request, true);
        QStringList args;
        // range may be a text or a number: "5" and 5 both become the argument 5. Without it args
        // stays empty and the scan gets no argument.
        if (body.contains(QStringLiteral("range"))) {
            args << body.value(QStringLiteral("range")).toVariant().toString();
            NoControl(args.last(), QStringLiteral("range"));
        }
        device::Plan plan = op->prepare(*op, args, device::Options{});
        const store::LogEntry row = Journal::Scan(rack->Entry().id, args.value(0));
        const Actor actor = actorOf(request, socket);
        Later later = Keep(responder, socket);
        // The same test as in runOn, which is not used here because it answers with the last
        // result only, while a scan needs all of them.
        if (!rack->IsOpen()) {
            const device::Failure lost(device::Failure::Kind::LineLost,
                                       QStringLiteral("rack %1: the line is %2").arg(rack->Entry().id, rack->LinkState()));
            journal_->Ended(row, actor, &lost, [later, lost] { Json(later, 503, QJsonObject{{key::kError, lost.message()}}); });
            return;
        }
        rack->Run(std::move(plan), [this, later, row, actor](const device::OperationRun& run) {
            if (run.failure()) {
                const device::Failure f = *run.failure();
                journal_->Ended(row, actor, &f, [later, f] { Json(later, HttpStatusOf(f), QJsonObject{{key::kError, f.message()}}); });
                return;
            }
            // One status per unit found, then the summary.
            QJsonObject o = run.results().isEmpty() ? QJsonObject{} : run.results().last().object;
            QJsonArray units;
            // Stops one short of the end, since the last result is the summary taken above. With
            // three results, 0 and 1 become units and 2 is the summary; with none, the loop does
            // not run and units is an empty list.
            for (qsizetype i = 0; i + 1 < run.results().size(); ++i) {
                units.append(run.results().at(i).object);
            }
            o.insert(key::kUnits, units);
            journal_->Ended(row, actor, nullptr, [later, o] { Json(later, 200, o); });
        });
        return;
    }
    if ((parts.size() == 4 || parts.size() == 5) && what == QLatin1String("config")) {
        if (method != Method::Get && method != Method::Put) {
            return methodNotAllowed();
        }
        // Stays 0 for a rack without units, and that is the unit its log row is given on a PUT.
        int unit = 0;
        if (korvel) {
            if (parts.size() != 5) {
                throw device::BadArguments(QStringLiteral("a korvel rack's configuration is a unit's: /config/UNIT"));
            }
            unit = device::Number(parts[4], QStringLiteral("unit"), seqproto::Range::kUnitMin, seqproto::Range::kUnitMax);
        } else if (parts.size() != 4) {
            Error(responder, 404, QStringLiteral("a power sequencer has no units: /config"));
            return;
        }
        device::Plan plan;
        std::optional<store::LogEntry> row;
        // A read leaves row empty, so runOn answers it without going through the journal; only a
        // PUT has a row.
        if (method == Method::Get) {
            plan = korvel ? device::ExportKorvelConfig(unit) : device::ExportPowerConfig();
        } else {
            row = Journal::ConfigWritten(rack->Entry().id, unit);
            const QString source = QStringLiteral("request body");
            // Writing is always read back: a venue's settings are not left unchecked.
            plan = korvel ? device::ImportKorvelConfig(unit, device::ParseKorvelConfig(request.body(), source), true)
                          : device::ImportPowerConfig(device::ParsePowerConfig(request.body(), source), true);
        }
        runOn(*rack, std::move(plan), Keep(responder, socket), row, actorOf(request, socket));
        return;
    }
    if (parts.size() == 4 && what == QLatin1String("history")) {
        if (method != Method::Get) {
            return methodNotAllowed();
        }
        historyRoute(request, responder, *rack);
        return;
    }
    Error(responder, 404, QStringLiteral("no such route"));
}

// The command's answer is the object seqctl --json prints for it; what it
// changed is in the log before the answer goes.
void Server::runOn(Rack& rack, device::Plan plan, Later later, std::optional<store::LogEntry> row, const Actor& actor)
{
    // Holds all it needs by value, because it runs after runOn has returned. failure may point
    // into the run and counts only during this call, so status and body are worked out now and not
    // in the journal's callback.
    const auto answer = [this, later, row, actor](const device::Failure* failure, const QJsonObject& result) {
        const int status = failure != nullptr ? HttpStatusOf(*failure) : 200;
        const QJsonObject body = failure != nullptr ? QJsonObject{{key::kError, failure->message()}} : result;
        if (!row) {
            Json(later, status, body);
            return;
        }
        journal_->Ended(*row, actor, failure, [later, status, body] { Json(later, status, body); }, result);
    };
    if (!rack.IsOpen()) {
        const device::Failure lost(device::Failure::Kind::LineLost,
                                   QStringLiteral("rack %1: the line is %2").arg(rack.Entry().id, rack.LinkState()));
        // A line that is not open is answered with 503 at once instead of handing the plan to the
        // rack. It goes through answer, so a command with a row is logged as failed too.
        answer(&lost, {});
        return;
    }
    rack.Run(std::move(plan), [answer](const device::OperationRun& run) {
        // Of several results the last one is the answer; a run that gave none answers with {}.
        answer(run.failure() ? &*run.failure() : nullptr,
               run.results().isEmpty() ? QJsonObject{} : run.results().last().object);
    });
}

// A command of another front end (the MQTT bridge): checked, run and logged as the HTTP API does.
void Server::runWords(Rack& rack, const QStringList& words, const Actor& actor, std::function<void(const QString& error)> done)
{
    // The caller must pass at least one word, and the first must name a command this rack has;
    // rackRoute tests this for HTTP, but here it is taken as given.
    const device::Operation* op = rack.Operations().Find(words.first());
    const std::optional<store::LogEntry> row = Journal::Planned(rack.Entry(), words);
    // done gets an empty text for success and the failure's message otherwise. The error is made
    // into a text first, as the failure itself may be gone when the journal calls back.
    const auto ended = [this, row, actor, done](const device::Failure* failure, const QJsonObject& result = {}) {
        const QString error = failure != nullptr ? failure->message() : QString();
        if (!row) {
            done(error);
            return;
        }
        journal_->Ended(*row, actor, failure, [done, error] { done(error); }, result);
    };
    device::Plan plan;
    try {
        plan = op->prepare(*op, words.mid(1), device::Options{});
    } catch (const device::Failure& f) {
        ended(&f);
        return;
    }
    if (!rack.IsOpen()) {
        const device::Failure lost(device::Failure::Kind::LineLost,
                                   QStringLiteral("rack %1: the line is %2").arg(rack.Entry().id, rack.LinkState()));
        ended(&lost);
        return;
    }
    rack.Run(std::move(plan), [ended](const device::OperationRun& run) {
        ended(run.failure() ? &*run.failure() : nullptr, run.results().isEmpty() ? QJsonObject{} : run.results().last().object);
    });
}

// Asks identify again, so the name logged follows the same order of bearer token before session.
// It is empty when nobody is signed in.
Actor Server::actorOf(const QHttpServerRequest& request, const QTcpSocket* socket)
{
    const std::optional<Identity> who = identify(request);
    return Actor{who ? who->name : QString(), HttpGuard::ClientOf(socket)};
}

// Answers 202 as soon as the job is launched, not when the racks are switched. The id in the reply
// is the one to ask for under /api/jobs/ID.
void Server::startJob(bool on, QHttpServerResponder& responder, const Actor& actor)
{
    if (const VenueJob* running = RunningJob()) {
        Error(responder, 409, QStringLiteral("venue job %1 (%2) is still running").arg(running->Id()).arg(running->Action()));
        return;
    }
    Json(responder, 202, QJsonObject{{key::kJob, launchJob(on, racks_, actor)}});
}

int Server::launchJob(bool on, QList<Rack*> racks, const Actor& actor)
{
    // Racks go off in the reverse of the order they go on: A, B, C on means C, B, A off. The list
    // is a copy, so racks_ keeps its order.
    QList<Rack*> order = racks;
    if (!on) {
        std::reverse(order.begin(), order.end());
    }
    const int id = ++lastJob_;
    // The venue gives the gap in seconds, the job takes milliseconds: 1.5 becomes 1500.
    auto* job = new VenueJob(id, on, order, int(venue_.rackGapSeconds * 1000), this);
    jobs_[id] = job;
    // Lets go from the front, and only finished jobs. With 101 held the first is deleted, but a
    // first job still running ends the loop, so the map may stay above the limit for a while
    // rather than lose a live job.
    while (jobs_.size() > kKeptJobs && jobs_.begin()->second->IsFinished()) {
        delete jobs_.begin()->second;
        jobs_.erase(jobs_.begin());
    }
    // Each rack's switch and the job's end are logged; the first failure says how it ended.
    auto firstFailure = std::make_shared<std::optional<device::Failure>>();
    // firstFailure is shared by this connection and the next, as both outlive launchJob. It is
    // filled once with a copy and later failures leave it alone: if racks 2 and 4 fail, the job's
    // end is logged with the failure of rack 2.
    connect(job, &VenueJob::RackEnded, this,
            [this, on, id, actor, firstFailure](Rack* rack, const device::Failure* failure, const QJsonObject& result) {
                if (failure != nullptr && !*firstFailure) {
                    *firstFailure = *failure;
                }
                journal_->Ended(Journal::JobRack(rack->Entry(), on, id), actor, failure, {}, result);
            });
    connect(job, &VenueJob::Finished, this, [this, job, on, id, actor, firstFailure] {
        journal_->JobEnded(actor, id, on, job->Done(), job->Failed(), *firstFailure ? &**firstFailure : nullptr,
                           !job->Left().isEmpty());
    });
    connect(job, &VenueJob::Changed, this, [this, job] {
        QJsonObject e = job->ToJson();
        // The event repeats the value of kNow under kRack. Only this copy has the extra fields;
        // the bridge below gets the job's plain JSON.
        e.insert(key::kRack, e.value(key::kNow));
        e.insert(key::kKind, QStringLiteral("job"));
        stream_.Send(e);
#ifdef SEQ_HAVE_MQTT
        if (bridge_ != nullptr) {
            bridge_->JobChanged(job->ToJson());
        }
#endif
    });
    // Comes after all the connections, so that nothing the job reports from its first step on is
    // missed.
    job->Start();
    return id;
}

const words::Catalogue* Server::wordsAsked(const QHttpServerRequest& request) const
{
    // Three outcomes: null when no lang is given, which leaves the choice to the caller; the
    // catalogue when it is known; otherwise a throw that becomes 400 rather than a silent change
    // of language.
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


// Takes two things, /?login=CODE and /api/session, and returns false for all others so that
// dispatch goes on. True is returned for refusals too, since those have been answered as well.
bool Server::signIn(const QHttpServerRequest& request, QHttpServerResponder& responder, const QString& path)
{
    const Method method = request.method();
    const QUrlQuery query(request.url());
    // The printed address: its code, once, for a session; the code leaves the address bar at once.
    if (path == QLatin1String("/") && query.hasQueryItem(QStringLiteral("login"))) {
        const QByteArray session = sessions_.Redeem(query.queryItemValue(QStringLiteral("login")).toLatin1());
        if (session.isEmpty()) {
            Error(responder, 401, QStringLiteral("this login code is unknown, used or expired: sign in with the token"));
            return true;
        }
        responder.write({{"Location", "/"}, {"Set-Cookie", guard_.Cookie(session)}, {"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"}},
                        Status::SeeOther);
        return true;
    }
    if (path != QLatin1String("/api/session")) {
        return false;
    }
    if (method != Method::Post && method != Method::Delete) {
        Error(responder, 405, QStringLiteral("method not allowed"));
        return true;
    }
    // dispatch returns as soon as signIn has answered and never gets to its own origin check, so
    // it is made here for signing in and out.
    if (!Guard::OriginAllowed(request.value("Origin"), request.value("Host"))) {
        Error(responder, 403, QStringLiteral("requests from another origin are refused"));
        return true;
    }
    if (method == Method::Delete) {
        // Nobody has been identified at this point, so signing out does not depend on a valid
        // session: the cookie is cleared in any case.
        sessions_.Close(guard_.SessionOf(request));
        responder.write(Compact(QJsonObject{}), {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"},
                                                 {"Set-Cookie", guard_.ClearedCookie()}});
        return true;
    }
    // The sign-in form: {"token": "..."}.
    const QJsonValue token = BodyObject(request, false).value(QStringLiteral("token"));
    // Trimming takes off the blanks or line end that easily come along when a token is pasted.
    const std::optional<Identity> who = guard_.Identify(token.toString().trimmed().toLatin1());
    if (!who) {
        Error(responder, 401, QStringLiteral("wrong token"));
        return true;
    }
    // The cookie carries a newly opened session and not the token itself, so signing out can end
    // it without touching the token.
    responder.write(Compact(QJsonObject{}), {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"},
                                             {"Set-Cookie", guard_.Cookie(sessions_.Open(*who))}});
    return true;
}

void Server::page(const QString& path, QHttpServerResponder& responder, int status)
{
    // The request's path is only looked up, and the file opened is the resource named by the entry
    // found. Without an entry, !found ends the test below before open is tried, and the answer is
    // 404 whatever status was asked for.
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
