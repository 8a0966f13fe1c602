#include "NutServer.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>

#include "NutWire.h"
#include "Rack.h"
#include "VenueCore.h"

namespace serve {

struct NutServer::Client {
    QTcpSocket* socket = nullptr;  // the server's child; deleted later
    QString address;
    nut::LineBuffer buffer;
    std::unique_ptr<nut::Session> session;
    std::deque<std::string> lines;  // taken while an INSTCMD runs
    bool running = false;           // an INSTCMD is on its way through the core
    bool closing = false;
    QTimer* idle = nullptr;  // the socket's child: it goes with it
};

NutServer::NutServer(NutSettings settings, VenueCore& core, QByteArray token, QString tokensFile, QString outletWord,
                     NutLimits limits, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      limits_(limits),
      core_(core),
      checks_(std::move(token), std::move(tokensFile), settings_.address, settings_.port, {}),
      model_(core.Racks(), settings_, std::move(outletWord))
{
    connect(&listener_, &QTcpServer::newConnection, this, &NutServer::accept);
}

NutServer::~NutServer()
{
    listener_.close();
    for (const auto& c : clients_) {
        c->socket->disconnect(this);
        c->socket->abort();
    }
}

bool NutServer::Start()
{
    // A burst of clients (every poller of a building at once) is taken from
    // the kernel's queue at once, not as its handshakes are retried: those
    // past the cap are closed rather than left hanging.
    listener_.setListenBacklogSize(kBacklog);
    return listener_.listen(settings_.address, settings_.port);
}

bool NutServer::allowed(const QHostAddress& peer) const
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    const QHostAddress address = isV4 ? QHostAddress(v4) : peer;
    if (settings_.allow.isEmpty()) {
        return address.isLoopback();
    }
    for (const auto& net : settings_.allow) {
        if (address.isInSubnet(net)) {
            return true;
        }
    }
    return false;
}

void NutServer::accept()
{
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        if (!allowed(socket->peerAddress()) || int(clients_.size()) >= limits_.maxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_unique<Client>();
        Client* c = client.get();
        c->socket = socket;
        bool isV4 = false;
        const quint32 v4 = socket->peerAddress().toIPv4Address(&isV4);
        c->address = isV4 ? QHostAddress(v4).toString() : socket->peerAddress().toString();
        c->session = std::make_unique<nut::Session>(
            model_, logins_, "Network UPS Tools upsd compatible: seqctl serve " + QCoreApplication::applicationVersion().toStdString(),
            c->address.toStdString(), [this](const std::string& username, const std::string& password) {
                const std::optional<Identity> who = checks_.Identify(QByteArray::fromStdString(password));
                return who && who->name.toStdString() == username;
            });
        c->idle = new QTimer(socket);
        c->idle->setSingleShot(true);
        c->idle->setInterval(limits_.idleMs);
        connect(c->idle, &QTimer::timeout, this, [this, c] { drop(c); });
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { drop(c); });
        c->idle->start();
        clients_.push_back(std::move(client));
    }
}

void NutServer::read(Client* c)
{
    if (c->closing) {
        return;
    }
    const QByteArray bytes = c->socket->readAll();
    c->idle->start();
    for (std::string& line : c->buffer.Feed(bytes.constData(), std::size_t(bytes.size()))) {
        c->lines.push_back(std::move(line));
    }
    if (c->buffer.Overflowed()) {
        // What came before the long line is still answered; then the client goes.
        c->lines.push_back(std::string());
    }
    take(c);
}

// Answers the lines in order; an INSTCMD holds the ones after it until it has run.
void NutServer::take(Client* c)
{
    while (!c->running && !c->closing && !c->lines.empty()) {
        const std::string line = std::move(c->lines.front());
        c->lines.pop_front();
        if (c->lines.empty() && c->buffer.Overflowed()) {
            c->socket->write(nut::ErrorLine(nut::err::kInvalidArgument).c_str());
            c->closing = true;
            c->socket->disconnectFromHost();
            return;
        }
        const nut::Reply reply = c->session->Take(line);
        c->socket->write(reply.text.data(), qint64(reply.text.size()));
        if (reply.close) {
            c->closing = true;
            c->socket->disconnectFromHost();
            return;
        }
        if (reply.run) {
            run(c, *reply.run);
        }
    }
}

void NutServer::run(Client* c, const nut::InstantCommand& command)
{
    const std::optional<Identity> who = checks_.Identify(QByteArray::fromStdString(command.password));
    const std::optional<NutModel::Place> place = model_.PlaceOf(command.device);
    const QStringList words = place ? NutModel::CommandWords(*place, command.command) : QStringList{};
    if (!who || who->name.toStdString() != command.username) {
        c->socket->write(nut::ErrorLine(nut::err::kAccessDenied).c_str());
        return;
    }
    if (words.isEmpty() || place->rack == nullptr) {
        c->socket->write(nut::ErrorLine(nut::err::kCmdNotSupported).c_str());
        return;
    }
    const device::Command run{place->rack->Operations().Find(words.first()), words.mid(1), {}};
    c->running = true;
    QPointer<NutServer> self(this);
    const Caller caller{who->role, Actor{who->name, c->address}};
    const auto answer = [self, c](const Outcome& o) {
        if (self.isNull() || !self->alive(c)) {
            return;  // the client left; its command still ran and is logged
        }
        const bool lost = o.failure && o.failure->kind() == device::Failure::Kind::LineLost;
        const std::string answer = o.kind == Outcome::Kind::Done        ? std::string("OK\n")
                                   : o.kind == Outcome::Kind::Forbidden ? nut::ErrorLine(nut::err::kAccessDenied)
                                   : lost                               ? nut::ErrorLine(nut::err::kDataStale)
                                                                        : nut::ErrorLine(nut::err::kInstcmdFailed);
        c->socket->write(answer.data(), qint64(answer.size()));
        c->running = false;
        // Answered at once (a refusal) or later: the lines held go on after it.
        QMetaObject::invokeMethod(self.data(), [self, c] {
            if (!self.isNull() && self->alive(c)) {
                self->take(c);
            }
        }, Qt::QueuedConnection);
    };
    // A cycle is answered once it is on its way, as upsd answers once a
    // command went to its driver: its off-time would outlast a client's wait.
    if (run.Changes().action == QLatin1String("cycle")) {
        answer(core_.Cycle(*place->rack, run, caller));
        return;
    }
    core_.Run(*place->rack, run, caller, answer);
}

bool NutServer::alive(const Client* c) const
{
    return std::any_of(clients_.begin(), clients_.end(), [c](const auto& p) { return p.get() == c; });
}

void NutServer::drop(Client* c)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(), [c](const auto& p) { return p.get() == c; });
    if (it == clients_.end()) {
        return;
    }
    std::unique_ptr<Client> gone = std::move(*it);
    clients_.erase(it);
    gone->idle->stop();
    gone->socket->disconnect(this);
    gone->socket->abort();
    gone->socket->deleteLater();
}

}  // namespace serve
