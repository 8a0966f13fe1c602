/*
 * Checks a request's Host, Origin and credentials against what the server was set up with, and
 * builds the cookie header values for the page's session. The constructor stores the allowed names
 * in lowercase because HostAllowed lowercases what it is given before looking it up. OriginAllowed
 * compares the Origin only with the Host, so its answer means something only for a Host that
 * HostAllowed has accepted.
 */
#include "Guard.h"

#include <QHttpServerRequest>
#include <QNetworkInterface>

#include "Token.h"

namespace serve {

Guard::Guard(QByteArray token, QHostAddress address, quint16 port, QStringList hosts)
    : token_(std::move(token)), address_(std::move(address)), port_(port)
{
    for (const QString& h : hosts) {
        hosts_ << h.toLower();
    }
    if (address_.isLoopback()) {
        hosts_ << QStringLiteral("localhost");
    }
}

QByteArray Guard::CookieName() const
{
    // One cookie per port: two servers on one machine keep their own.
    return "seq_session_" + QByteArray::number(port_);
}

QByteArray Guard::Cookie(const QByteArray& session) const
{
    return CookieName() + '=' + session + "; Path=/; HttpOnly; SameSite=Strict";
}

// The name and path must be those of Cookie, or the browser would keep the old one.
QByteArray Guard::ClearedCookie() const
{
    return CookieName() + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
}

bool Guard::HostAllowed(const QByteArray& host) const
{
    QString name = QString::fromLatin1(host).trimmed().toLower();
    int port = 80;
    // "[::1]:8080", "127.0.0.1:8080", "name:8080", "name"
    const int close = name.lastIndexOf(QLatin1Char(']'));
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    // A bare IPv6 address such as ::1 has several colons and no bracket, so none is read as a port
    // and 80 stands; [::1]:8080 gives 8080 through the colon behind the bracket.
    if (colon > close && (close >= 0 || name.count(QLatin1Char(':')) == 1)) {
        bool ok = false;
        port = name.mid(colon + 1).toInt(&ok);
        if (!ok) {
            return false;
        }
        name.truncate(colon);
    }
    if (port != port_ || name.isEmpty()) {
        return false;
    }
    if (hosts_.contains(name)) {
        return true;
    }
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) {
        name = name.mid(1, name.size() - 2);
    }
    // Only address literals parse; a name gives null and is refused, with no lookup made.
    const QHostAddress named(name);
    if (named.isNull()) {
        return false;
    }
    if (named.isEqual(address_, QHostAddress::TolerantConversion)) {
        return true;
    }
    if (address_ == QHostAddress::Any || address_ == QHostAddress::AnyIPv4 || address_ == QHostAddress::AnyIPv6) {
        // Read afresh for each such check, so an address gained while running counts.
        for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
            if (named.isEqual(own, QHostAddress::TolerantConversion)) {
                return true;
            }
        }
    }
    return false;
}

bool Guard::OriginAllowed(const QByteArray& origin, const QByteArray& host)
{
    if (origin.isEmpty()) {
        return true;
    }
    return origin.trimmed().toLower() == "http://" + host.trimmed().toLower();
}

bool Guard::TokenMatches(const QByteArray& given) const
{
    return !given.isEmpty() && SameToken(given, token_);
}

bool Guard::BearerMatches(const QHttpServerRequest& request) const
{
    const QByteArray authorization = request.value("Authorization").trimmed();
    return authorization.size() > 7 && authorization.left(7).toLower() == "bearer " &&
           TokenMatches(authorization.mid(7).trimmed());
}

QByteArray Guard::SessionOf(const QHttpServerRequest& request) const
{
    // The equals sign ends the name, so port 80 does not pick up seq_session_8080.
    const QByteArray name = CookieName() + '=';
    for (QByteArray part : request.value("Cookie").split(';')) {
        part = part.trimmed();
        if (part.startsWith(name)) {
            return part.mid(name.size());
        }
    }
    return {};
}

}  // namespace serve
