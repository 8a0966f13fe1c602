// The page's sign-ins. The token never goes into an address or a cookie: the
// address printed at start carries a login code, good once and for minutes,
// and the page's sign-in form takes the token itself; either is exchanged for
// a session id of the server's own, kept in memory only (a restart signs
// everyone out), expiring, and dropped at sign-out. A code and a session
// remember who they were made for.
//
// Sign-ins are capped per token, not for everyone together: a token signing
// in again and again (a script, a leaked token) pushes out only its own
// oldest sign-in. Each session's end is told (Ended), whichever way it ends,
// so that what it opened (a live stream) can end with it.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <map>
#include <optional>

#include "Roles.h"

namespace serve {

class Sessions : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCodeMs = 5 * 60 * 1000;
    static constexpr qint64 kSessionMs = 12 * 60 * 60 * 1000;
    // Sign-ins one token keeps at once; its one that would expire first makes
    // room. A token is a person or a panel: 16 browsers and devices is more
    // than one uses in 12 hours, and a tokens file's 100 tokens and the
    // server's own together hold at most 1,616.
    static constexpr int kSessionsPerToken = 16;

    explicit Sessions(qint64 codeMs = kCodeMs, qint64 sessionMs = kSessionMs, QObject* parent = nullptr);

    // A new login code for who, good once within codeMs.
    QByteArray NewCode(const Identity& who);
    // A new session for the code's identity, or empty when the code is unknown, used or expired.
    QByteArray Redeem(const QByteArray& code);
    QByteArray Open(const Identity& who);
    // Who the session is, while it lasts.
    std::optional<Identity> Find(const QByteArray& id);
    void Close(const QByteArray& id);

signals:
    // The session id has ended: signed out (Close), pushed out by its token's
    // newer sign-in, or expired (told at its time, not at the next request).
    void Ended(const QByteArray& id);

private:
    struct Entry {
        QDeadlineTimer deadline;
        Identity who;
    };

    static QByteArray Random();
    static void DropExpired(std::map<QByteArray, Entry>& from);
    void endExpired();
    void end(std::map<QByteArray, Entry>::iterator it);
    void armExpiry();

    qint64 codeMs_;
    qint64 sessionMs_;
    std::map<QByteArray, Entry> codes_;
    std::map<QByteArray, Entry> sessions_;
    QTimer expiry_;  // at the first session's end
};

}  // namespace serve
