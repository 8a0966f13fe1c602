// The checks every request passes before anything is done for it: the Host
// it names (a page of another site that rebinds its name to this address
// names its own host), who it comes from (a bearer token, the server's own
// or a named one, or the page's session cookie), and for anything that
// changes a unit or opens the live stream the Origin (a page of another
// site sends its own).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>

#include <optional>

#include "Roles.h"
#include "Tokens.h"

class QHttpServerRequest;

namespace serve {

class RequestChecks {
public:
    // token: the server's own (an admin named "admin"); tokensFile: the named
    // tokens, read again whenever it changed (empty: none); hosts: names
    // accepted in Host besides the listening address.
    RequestChecks(QByteArray token, QString tokensFile, QHostAddress address, quint16 port, QStringList hosts);

    // The page's session cookie, named for this server's port (browsers send
    // a host's cookies to every port of it), holding a session id, never the token.
    QByteArray CookieName() const;
    QByteArray Cookie(const QByteArray& session) const;
    QByteArray ClearedCookie() const;
    // The session id in the request's cookie, if any.
    QByteArray SessionOf(const QHttpServerRequest& request) const;

    // Host: the listening address (or, listening on every address, any of
    // this machine's), localhost when listening on loopback, or an allowed name;
    // with the listening port when a port is given.
    bool HostAllowed(const QByteArray& host) const;
    // Origin: none (not a browser) or this server's own as the Host named it.
    static bool OriginAllowed(const QByteArray& origin, const QByteArray& host);
    // Who the token is: the server's own or a named one.
    std::optional<Identity> Identify(const QByteArray& given);
    // Who Authorization: Bearer TOKEN names.
    std::optional<Identity> BearerOf(const QHttpServerRequest& request);
    // Whether who, remembered by a session, still holds: the server's own
    // always, a named token while the file keeps it with that role.
    bool StillHeld(const Identity& who);

private:
    // The named tokens as the file holds them now.
    const Tokens& named();

    QByteArray token_;
    QString tokensFile_;
    Tokens tokens_;
    QByteArray tokensStamp_;  // what the file looked like when read
    QHostAddress address_;
    quint16 port_;
    QStringList hosts_;  // lowercase
};

}  // namespace serve
