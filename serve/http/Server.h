// The venue served over HTTP: the page, the JSON API and the live stream,
// behind the request checks (RequestChecks). The routes are one table
// (method, path, least role, handler): 404 and 405 come from it, and the
// role check from the row that matched. What is run on a rack, or as a
// venue job, is run by the VenueCore, which checks the caller's role by what
// the command does.
#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "AutomationSections.h"
#include "EventStream.h"
#include "Operation.h"
#include "OperationRun.h"
#include "RequestChecks.h"
#include "MqttSettings.h"
#include "PageWords.h"
#include "HttpGuard.h"
#include "Journal.h"
#include "Notifier.h"
#include "Scheduler.h"
#include "Roles.h"
#include "Sessions.h"
#include "Venue.h"
#include "VenueCore.h"
#include "VenueJob.h"

class QTcpSocket;

namespace serve {

class MqttBridge;
class Rack;

struct ServerOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8080;  // 0: any free port (Port() tells which)
    QByteArray token;   // the server's own: an admin named "admin"
    QString tokensFile;  // the named tokens (read again when it changes); empty: none
    QStringList allowedHosts;
    QString lang = QStringLiteral("zh");
    device::Timing timing;  // of every request on every rack
    HttpLimits limits;
    qint64 loginCodeMs = Sessions::kCodeMs;    // the printed address's login code is good this long, once
    qint64 sessionMs = Sessions::kSessionMs;   // a page's sign-in lasts this long
    QString dataDir;  // the event log and the current history; empty: nothing is kept
    Scheduler::Clock clock;  // the schedule's (ms since the epoch); empty: the system's
    MqttTiming mqtt;  // the MQTT bridge's retries, when the venue file names a broker
};

class Server : public QAbstractHttpServer {
    Q_OBJECT
public:
    // Request bodies above this are refused (413), before they are read.
    static constexpr qsizetype kMaxBody = HttpLimits{}.maxBody;

    Server(Venue venue, ServerOptions options, QObject* parent = nullptr);
    ~Server() override;

    // Listens and opens every rack's line; false when the address cannot be had.
    bool Start();
    quint16 Port() const { return port_; }
    // The page's address with a login code made at Start, good once.
    QString Address() const;
    // Another such address (the first used or expired).
    QString NewAddress();

    const Venue& venue() const { return venue_; }
    // The venue's MQTT broker, if it names one.
    const std::optional<MqttSettings>& mqtt() const { return mqtt_; }
    VenueCore& Core() { return *core_; }
    Rack* FindRack(const QString& id) const { return core_->FindRack(id); }
    // The venue job not yet finished, if any.
    VenueJob* RunningJob() const { return core_->RunningJob(); }
    // The MQTT bridge, when the venue file names a broker.
    MqttBridge* Bridge() const { return bridge_; }
    int StreamClients() const { return stream_.Clients(); }
    // The clients' connections now open.
    int Connections() const { return listener_ != nullptr ? listener_->Connections() : 0; }
    int ConnectionCap() const { return listener_ != nullptr ? listener_->ConnectionCap() : 0; }
    // The event log: its health, and its database for the history.
    Journal& Log() { return core_->Log(); }
    Scheduler& Schedule() { return *scheduler_; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

public:
    // One request as its handler gets it; who is none only on a route open
    // to anyone (the page's words).
    struct Call {
        const QHttpServerRequest& request;
        QHttpServerResponder& responder;
        QTcpSocket* socket;
        QStringList parts;  // the path's segments: "api", "racks", "amps", "run"
        std::optional<Identity> who;
    };
    struct Route {
        QHttpServerRequest::Method method;
        const char* pattern;  // segments; "*" one, "**" the rest (never an /api/ path: those are the API's)
        Role least;
        void (Server::*handle)(const Call& call);
        bool open = false;  // answered without a token (a token given is still checked)
    };
    // Every route, once. The roles test runs over it.
    static const std::vector<Route>& Routes();

private:
    // A reply that comes later (after a run): written only if the client is still there.
    struct Later {
        QPointer<QTcpSocket> socket;
        std::shared_ptr<QHttpServerResponder> responder;
    };

    // Who the request comes from: its bearer token, else its session; none when neither holds.
    std::optional<Identity> identify(const QHttpServerRequest& request);
    void dispatch(const QHttpServerRequest& request, QHttpServerResponder& responder, QTcpSocket* socket);
    // The routes' handlers (the schedule's in Automation.cpp, the log's in LogRoutes.cpp).
    void metricsRoute(const Call& call);
    void signInRoute(const Call& call);
    void signOutRoute(const Call& call);
    void venueRoute(const Call& call);
    void venueOnRoute(const Call& call);
    void venueOffRoute(const Call& call);
    void jobRoute(const Call& call);
    void eventsRoute(const Call& call);
    void wordsRoute(const Call& call);
    void logJsonRoute(const Call& call);
    void logCsvRoute(const Call& call);
    void rackDetailRoute(const Call& call);
    void runRoute(const Call& call);
    void scanRoute(const Call& call);
    void configRoute(const Call& call);
    void historyRoute(const Call& call);
    void scheduleRoute(const Call& call);
    void scheduleHoldRoute(const Call& call);
    void scheduleReleaseRoute(const Call& call);
    void pageRoute(const Call& call);
    // Outlet cycles (CycleRoutes.cpp), and their live events.
    void cycleRoute(const Call& call);
    void cyclesRoute(const Call& call);
    void cycleCancelRoute(const Call& call);
    void wireCycles();
    // The venue file's groups (GroupRoutes.cpp), and their jobs' live events.
    void groupsRoute(const Call& call);
    void groupSwitchRoute(const Call& call);
    void wireGroups();
    // The rack the path names (its third segment); a 404 answered when none.
    Rack* rackOf(const Call& call);
    // Answers an outcome of the core: the result, or its failure's status and message.
    static void Answer(const Later& later, const Outcome& outcome, int doneStatus = 200);
    void startJob(bool on, const Call& call);
    void holdSchedule(bool hold, const Call& call);
    // The schedule and the notify targets (Automation.cpp): made with the
    // server, the schedule started (its hold read back) with the racks.
    void wireAutomation();
    void startSchedule();
    void scheduled(int entry, qint64 atMs);
    // {"held", "next"} for GET /api/venue.
    QJsonObject scheduleSummary() const;
    // Who asks, with the role that decides what they may run, and from where, for the log.
    Caller callerOf(const Call& call) const;
    // What keeps the caller's live stream open: its session (when it came by
    // one) and its token with that role.
    EventStream::Right rightOf(const Call& call);
    // GET /api/log and /api/log.csv (LogRoutes.cpp).
    void logRoute(const Call& call, bool csv);
    void page(const QString& path, QHttpServerResponder& responder, int status = 200);
    // ?lang=zh|en: the words the answer is given in; none, nullptr.
    const words::Catalogue* wordsAsked(const QHttpServerRequest& request) const;
    // GET /?login=CODE, the printed address: a session for its code, answered
    // before the token is asked for; true when it was one.
    bool redeemLoginCode(const QHttpServerRequest& request, QHttpServerResponder& responder, const QString& path);

    static Later Keep(QHttpServerResponder& responder, QTcpSocket* socket);
    static void Json(QHttpServerResponder& responder, int status, const QJsonObject& body);
    static void Error(QHttpServerResponder& responder, int status, const QString& text);
    static void Json(const Later& later, int status, const QJsonObject& body);

    Venue venue_;
    // The venue's feature sections, read before anything is opened.
    AutomationSections automation_;
    std::optional<MqttSettings> mqtt_;
    ServerOptions options_;
    RequestChecks checks_;
    PageWords words_;
    Sessions sessions_;
    QByteArray loginCode_;
    quint16 port_ = 0;
    HttpGuard* listener_ = nullptr;
    EventStream stream_;
    // Streams whose token was removed or given another role in the file are
    // looked for this often (a session's end is told at once).
    static constexpr int kRightsCheckMs = 1000;
    QTimer rightsCheck_;
    std::unique_ptr<VenueCore> core_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<Notifier> notifier_;
    MqttBridge* bridge_ = nullptr;
};

}  // namespace serve
