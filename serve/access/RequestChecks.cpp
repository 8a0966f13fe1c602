/*
 * Decides whether a request may be served, from its Host, Origin, bearer token and session cookie.
 * The Host and Origin checks compare names and addresses only; Identify weighs a token against the
 * server's own and the named ones. The named ones are cached in tokens_ and read again by named()
 * when the file's stamp changes, so an edit takes effect at the next check without a restart.
 * BearerOf goes through Identify, while a session's remembered identity is confirmed again with
 * StillHeld.
 */
#include "RequestChecks.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QNetworkInterface>
#include <QtDebug>

#include "Failure.h"
#include "Token.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace serve {

namespace {

// What tells a changed file: its identity (the tokens are saved by a
// rename, which makes a new one), size and time of change.
QByteArray StampOf(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    // The mode is part of the stamp so that a chmod, which changes neither size nor modification
    // time, still has the file read again.
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(uint(st.st_mode));
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        return {};
    }
    return QByteArray::number(info.size()) + ':' + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
#endif
}

}  // namespace

RequestChecks::RequestChecks(QByteArray token, QString tokensFile, QHostAddress address, quint16 port, QStringList hosts)
    : token_(std::move(token)), tokensFile_(std::move(tokensFile)), address_(std::move(address)), port_(port)
{
    for (const QString& h : hosts) {
        hosts_ << h.toLower();
    }
    // A name is not an address, so HostAllowed would otherwise turn away "localhost" on a loopback
    // listener.
    if (address_.isLoopback()) {
        hosts_ << QStringLiteral("localhost");
    }
}

QByteArray RequestChecks::CookieName() const
{
    // One cookie per port: two servers on one machine keep their own.
    return "seq_session_" + QByteArray::number(port_);
}

QByteArray RequestChecks::Cookie(const QByteArray& session) const
{
    return CookieName() + '=' + session + "; Path=/; HttpOnly; SameSite=Strict";
}

QByteArray RequestChecks::ClearedCookie() const
{
    return CookieName() + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
}

bool RequestChecks::HostAllowed(const QByteArray& host) const
{
    QString name = QString::fromLatin1(host).trimmed().toLower();
    int port = 80;
    // "[::1]:8080", "127.0.0.1:8080", "name:8080", "name"
    const int close = name.lastIndexOf(QLatin1Char(']'));
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    // "[::1]:8080" has its last colon past the bracket, so 8080 is the port; a bare "::1" has
    // several colons and no bracket, so it stays whole.
    if (colon > close && (close >= 0 || name.count(QLatin1Char(':')) == 1)) {
        bool ok = false;
        port = name.mid(colon + 1).toInt(&ok);
        if (!ok) {
            return false;
        }
        name.truncate(colon);
    }
    // Without a port in Host, 80 is assumed, so a plain "name" passes only on a server at port 80.
    if (port != port_ || name.isEmpty()) {
        return false;
    }
    if (hosts_.contains(name)) {
        return true;
    }
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) {
        name = name.mid(1, name.size() - 2);
    }
    const QHostAddress named(name);
    if (named.isNull()) {
        return false;
    }
    if (named.isEqual(address_, QHostAddress::TolerantConversion)) {
        return true;
    }
    if (address_ == QHostAddress::Any || address_ == QHostAddress::AnyIPv4 || address_ == QHostAddress::AnyIPv6) {
        for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
            if (named.isEqual(own, QHostAddress::TolerantConversion)) {
                return true;
            }
        }
    }
    return false;
}

bool RequestChecks::OriginAllowed(const QByteArray& origin, const QByteArray& host)
{
    if (origin.isEmpty()) {
        return true;
    }
    // Compares the two headers only, so the same host must have passed HostAllowed as well.
    return origin.trimmed().toLower() == "http://" + host.trimmed().toLower();
}

const Tokens& RequestChecks::named()
{
    if (tokensFile_.isEmpty()) {
        return tokens_;
    }
    const QByteArray stamp = StampOf(tokensFile_);
    // A missing file's stamp is empty, as tokensStamp_ is at the start, so no load is tried until
    // the file appears.
    if (stamp == tokensStamp_) {
        return tokens_;
    }
    // Kept before loading: a file that fails is tried and warned about once per change, not on
    // each request.
    tokensStamp_ = stamp;
    try {
        tokens_ = Tokens::Load(tokensFile_);
    } catch (const device::Failure& f) {
        // A file that went wrong lets no named token in until it is right again.
        tokens_ = Tokens();
        qWarning().noquote() << QStringLiteral("seqctl: serve: %1; no named token is taken until it is mended").arg(f.message());
    }
    return tokens_;
}

std::optional<Identity> RequestChecks::Identify(const QByteArray& given)
{
    // SameToken finds two empty values equal, so nothing given is turned away first.
    if (given.isEmpty()) {
        return std::nullopt;
    }
    // Both are looked at, whichever matches, so the time taken tells nothing.
    const bool own = SameToken(given, token_);
    const std::optional<Identity> named = this->named().Find(given);
    if (own) {
        return Identity{Tokens::kOwnName, Role::Admin};
    }
    return named;
}

std::optional<Identity> RequestChecks::BearerOf(const QHttpServerRequest& request)
{
    const QByteArray authorization = request.value("Authorization").trimmed();
    // 7 is the length of "bearer "; a scheme without a token is trimmed to 6 and refused here.
    if (authorization.size() <= 7 || authorization.left(7).toLower() != "bearer ") {
        return std::nullopt;
    }
    return Identify(authorization.mid(7).trimmed());
}

bool RequestChecks::StillHeld(const Identity& who)
{
    if (who.name == Tokens::kOwnName) {
        return who.role == Role::Admin;
    }
    return named().RoleOf(who.name) == who.role;
}

QByteArray RequestChecks::SessionOf(const QHttpServerRequest& request) const
{
    // With the '=', port 80's "seq_session_80=" cannot match the cookie of port 8080.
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
