// The venue to NUT's clients (upsc, upsmon, Home Assistant, nut_exporter):
// NUT's network protocol on a TCP port, each client's lines answered by its
// own nut::Session over the racks as they are now. Reads need no login;
// an INSTCMD runs through the venue core as the token its USERNAME and
// PASSWORD name (the token's name and its text), logged with the client's
// address. Clients outside the allowed networks are closed at connect, so
// are those past the cap; one that sends nothing for the idle time is closed,
// and so is one whose line runs past NUT's limit.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>

#include "NutModel.h"
#include "NutSession.h"
#include "NutSettings.h"
#include "RequestChecks.h"

class QTcpSocket;

namespace serve {

class VenueCore;

class NutServer : public QObject {
    Q_OBJECT
public:
    // token: the server's own (an admin named "admin"); tokensFile: the named
    // tokens (read again whenever it changes); outletWord: the page's English
    // word for an unnamed outlet ("Outlet %1").
    NutServer(NutSettings settings, VenueCore& core, QByteArray token, QString tokensFile, QString outletWord,
              NutLimits limits = {}, QObject* parent = nullptr);
    ~NutServer() override;

    // Connections the kernel holds before they are taken.
    static constexpr int kBacklog = 1024;

    bool Start();
    quint16 Port() const { return listener_.serverPort(); }
    int Clients() const { return int(clients_.size()); }

private:
    struct Client;
    void accept();
    void read(Client* client);
    void take(Client* client);
    void run(Client* client, const nut::InstantCommand& command);
    void drop(Client* client);
    bool alive(const Client* client) const;
    bool allowed(const QHostAddress& peer) const;

    NutSettings settings_;
    NutLimits limits_;
    VenueCore& core_;
    RequestChecks checks_;
    NutModel model_;
    nut::Logins logins_;
    QTcpServer listener_;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace serve
