// The checks every request passes before anything is done for it: the Host
// it names (a page of another site that rebinds its name to this address
// names its own host), the token (a bearer header) or the page's session
// cookie, and
// for anything that changes a unit or opens the live stream the Origin (a
// page of another site sends its own).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>

class QHttpServerRequest;

namespace serve {

class Guard {
public:
    // hosts: names accepted in Host besides the listening address.
    Guard(QByteArray token, QHostAddress address, quint16 port, QStringList hosts);

    const QByteArray& Token() const { return token_; }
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
    // Authorization: Bearer TOKEN.
    bool BearerMatches(const QHttpServerRequest& request) const;
    bool TokenMatches(const QByteArray& given) const;

private:
    QByteArray token_;
    QHostAddress address_;
    quint16 port_;
    QStringList hosts_;  // lowercase
};

}  // namespace serve
