// The venue served over HTTP: the page, the JSON API and the live stream,
// behind the Guard's checks. Every rack is a Rack; the venue's on/off
// sequence is a VenueJob, one at a time.
#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "EventStream.h"
#include "Operation.h"
#include "OperationRun.h"
#include "Guard.h"
#include "MqttSettings.h"
#include "PageWords.h"
#include "HttpGuard.h"
#include "Journal.h"
#include "Notifier.h"
#include "Scheduler.h"
#include "Roles.h"
#include "Sessions.h"
#include "Venue.h"
#include "VenueJob.h"

class QHttpServerRequest;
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
    Rack* FindRack(const QString& id) const;
    // The venue job not yet finished, if any.
    VenueJob* RunningJob() const;
    // The MQTT bridge, when the venue file names a broker.
    MqttBridge* Bridge() const { return bridge_; }
    int StreamClients() const { return stream_.Clients(); }
    // The clients' connections now open.
    int Connections() const { return listener_ != nullptr ? listener_->Connections() : 0; }
    int ConnectionCap() const { return listener_ != nullptr ? listener_->ConnectionCap() : 0; }
    // The event log: its health, and its database for the history.
    Journal& Log() { return *journal_; }
    Scheduler& Schedule() { return *scheduler_; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    // A reply that comes later (after a run): written only if the client is still there.
    struct Later {
        QPointer<QTcpSocket> socket;
        std::shared_ptr<QHttpServerResponder> responder;
    };

    // Who the request comes from: its bearer token, else its session; none when neither holds.
    std::optional<Identity> identify(const QHttpServerRequest& request);
    void dispatch(const QHttpServerRequest& request, QHttpServerResponder& responder, QTcpSocket* socket);
    void rackRoute(const QHttpServerRequest& request, QHttpServerResponder& responder, QTcpSocket* socket,
                   const QStringList& parts);
    // row: what the run changes, logged before the answer goes (none: a read).
    void runOn(Rack& rack, device::Plan plan, Later later, std::optional<store::LogEntry> row = {}, const Actor& actor = {});
    void startJob(bool on, QHttpServerResponder& responder, const Actor& actor);
    // A venue job over racks (in the order they are switched on); its id.
    int launchJob(bool on, QList<Rack*> racks, const Actor& actor);
    // The schedule and the notify targets (Automation.cpp): made with the
    // server, the schedule started (its hold read back) with the racks.
    void wireAutomation();
    void startSchedule();
    void scheduled(int entry, qint64 atMs);
    // {"held", "next"} for GET /api/venue.
    QJsonObject scheduleSummary() const;
    // GET /api/schedule, POST /api/schedule/hold and /release.
    void scheduleRoute(const QHttpServerRequest& request, QHttpServerResponder& responder, QTcpSocket* socket,
                       const QStringList& parts);
    // Who asks, and from where, for the log.
    Actor actorOf(const QHttpServerRequest& request, const QTcpSocket* socket);
    void runWords(Rack& rack, const QStringList& words, const Actor& actor, std::function<void(const QString& error)> done);
    // GET /api/log and /api/log.csv; GET /api/racks/ID/history (LogRoutes.cpp).
    void logRoute(const QHttpServerRequest& request, QHttpServerResponder& responder, bool csv);
    void historyRoute(const QHttpServerRequest& request, QHttpServerResponder& responder, const Rack& rack);
    void page(const QString& path, QHttpServerResponder& responder, int status = 200);
    // ?lang=zh|en: the words the answer is given in; none, nullptr.
    const words::Catalogue* wordsAsked(const QHttpServerRequest& request) const;
    // The sign-in and sign-out routes, answered before the token is asked for; true when it was one.
    bool signIn(const QHttpServerRequest& request, QHttpServerResponder& responder, const QString& path);

    static Later Keep(QHttpServerResponder& responder, QTcpSocket* socket);
    static void Json(QHttpServerResponder& responder, int status, const QJsonObject& body);
    static void Error(QHttpServerResponder& responder, int status, const QString& text);
    static void Json(const Later& later, int status, const QJsonObject& body);

    Venue venue_;
    ServerOptions options_;
    Guard guard_;
    PageWords words_;
    Sessions sessions_;
    QByteArray loginCode_;
    quint16 port_ = 0;
    HttpGuard* listener_ = nullptr;
    QList<Rack*> racks_;
    EventStream stream_;
    std::unique_ptr<Journal> journal_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<Notifier> notifier_;
    std::map<int, VenueJob*> jobs_;
    int lastJob_ = 0;
    MqttBridge* bridge_ = nullptr;
};

}  // namespace serve
