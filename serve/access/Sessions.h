// The page's sign-ins. The token never goes into an address or a cookie: the
// address printed at start carries a login code, good once and for minutes,
// and the page's sign-in form takes the token itself; either is exchanged for
// a session id of the server's own, kept in memory only (a restart signs
// everyone out), expiring, and dropped at sign-out. A code and a session
// remember who they were made for.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

#include <map>
#include <optional>

#include "Roles.h"

namespace serve {

class Sessions {
public:
    static constexpr qint64 kCodeMs = 5 * 60 * 1000;
    static constexpr qint64 kSessionMs = 12 * 60 * 60 * 1000;
    // Sign-ins kept at once; the one that would expire first makes room.
    static constexpr int kMaxSessions = 64;

    explicit Sessions(qint64 codeMs = kCodeMs, qint64 sessionMs = kSessionMs);

    // A new login code for who, good once within codeMs.
    QByteArray NewCode(const Identity& who);
    // A new session for the code's identity, or empty when the code is unknown, used or expired.
    QByteArray Redeem(const QByteArray& code);
    QByteArray Open(const Identity& who);
    // Who the session is, while it lasts.
    std::optional<Identity> Find(const QByteArray& id);
    void Close(const QByteArray& id);

private:
    struct Entry {
        QDeadlineTimer deadline;
        Identity who;
    };

    static QByteArray Random();
    static void DropExpired(std::map<QByteArray, Entry>& from);

    qint64 codeMs_;
    qint64 sessionMs_;
    std::map<QByteArray, Entry> codes_;
    std::map<QByteArray, Entry> sessions_;
};

}  // namespace serve
