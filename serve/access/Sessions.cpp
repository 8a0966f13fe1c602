/*
 * Trades one-use codes for sessions and ends each session at its deadline. Codes and sessions live
 * in two maps keyed by random ids: Redeem takes a code out of the first and Open puts a session
 * into the second. One single-shot timer is kept set to the earliest session deadline, so whatever
 * adds to or removes from sessions_ must call armExpiry() afterwards. Ended is emitted only once
 * the entry is gone from the map.
 */
#include "Sessions.h"

#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace serve {

Sessions::Sessions(qint64 codeMs, qint64 sessionMs, QObject* parent) : QObject(parent), codeMs_(codeMs), sessionMs_(sessionMs)
{
    expiry_.setSingleShot(true);
    expiry_.setTimerType(Qt::CoarseTimer);
    connect(&expiry_, &QTimer::timeout, this, &Sessions::endExpired);
}

QByteArray Sessions::Random()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

void Sessions::DropExpired(std::map<QByteArray, Entry>& from)
{
    for (auto it = from.begin(); it != from.end();) {
        it = it->second.deadline.hasExpired() ? from.erase(it) : std::next(it);
    }
}

QByteArray Sessions::NewCode(const Identity& who)
{
    // Codes have no timer; expired ones are swept when a code is made or redeemed.
    DropExpired(codes_);
    const QByteArray code = Random();
    codes_[code] = Entry{QDeadlineTimer(codeMs_), who};
    return code;
}

QByteArray Sessions::Redeem(const QByteArray& code)
{
    DropExpired(codes_);
    const auto it = codes_.find(code);
    if (code.isEmpty() || it == codes_.end()) {
        return {};
    }
    const Identity who = it->second.who;
    codes_.erase(it);
    return Open(who);
}

QByteArray Sessions::Open(const Identity& who)
{
    // Expired sessions go first, so they don't count towards the cap.
    endExpired();
    auto oldest = sessions_.end();
    int held = 0;
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->second.who.name != who.name) {
            continue;
        }
        ++held;
        if (oldest == sessions_.end() || it->second.deadline.deadlineNSecs() < oldest->second.deadline.deadlineNSecs()) {
            oldest = it;
        }
    }
    if (held >= kSessionsPerToken) {
        end(oldest);
    }
    const QByteArray id = Random();
    sessions_[id] = Entry{QDeadlineTimer(sessionMs_), who};
    armExpiry();
    return id;
}

std::optional<Identity> Sessions::Find(const QByteArray& id)
{
    const auto it = sessions_.find(id);
    if (id.isEmpty() || it == sessions_.end()) {
        return std::nullopt;
    }
    // The coarse timer may fire late, so the deadline is checked here as well.
    if (it->second.deadline.hasExpired()) {
        end(it);
        return std::nullopt;
    }
    return it->second.who;
}

void Sessions::Close(const QByteArray& id)
{
    const auto it = sessions_.find(id);
    if (it != sessions_.end()) {
        end(it);
    }
}

void Sessions::end(std::map<QByteArray, Entry>::iterator it)
{
    // Copied, since the key dies with the erased entry and Ended still needs it.
    const QByteArray id = it->first;
    sessions_.erase(it);
    armExpiry();
    emit Ended(id);
}

void Sessions::endExpired()
{
    // Told after the loop: a slot that calls Close or Open would change sessions_ while it is
    // being walked.
    QList<QByteArray> ended;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.deadline.hasExpired()) {
            ended << it->first;
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    armExpiry();
    for (const QByteArray& id : std::as_const(ended)) {
        emit Ended(id);
    }
}

void Sessions::armExpiry()
{
    if (sessions_.empty()) {
        expiry_.stop();
        return;
    }
    const auto first = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
        return a.second.deadline.deadlineNSecs() < b.second.deadline.deadlineNSecs();
    });
    // A wait longer than an int holds is cut to its maximum, about 24.8 days; firing early,
    // endExpired() finds nothing due and arms the timer again.
    expiry_.start(int(std::clamp<qint64>(first->second.deadline.remainingTime(), 0, std::numeric_limits<int>::max())));
}

}  // namespace serve
