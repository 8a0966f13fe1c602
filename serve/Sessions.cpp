/*
 * Hands out random login codes and trades them for page sessions, both kept in maps from the
 * random text to its deadline. Redeem erases a code before opening its session, so a code works
 * once. A deadline is set at creation and use does not extend it.
 */
#include "Sessions.h"

#include <QRandomGenerator>

#include <algorithm>

namespace serve {

Sessions::Sessions(qint64 codeMs, qint64 sessionMs) : codeMs_(codeMs), sessionMs_(sessionMs) {}

QByteArray Sessions::Random()
{
    // Eight words of 32 bits give 256 random bits, which toHex turns into 64 characters.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

void Sessions::DropExpired(std::map<QByteArray, QDeadlineTimer>& from)
{
    for (auto it = from.begin(); it != from.end();) {
        it = it->second.hasExpired() ? from.erase(it) : std::next(it);
    }
}

QByteArray Sessions::NewCode()
{
    DropExpired(codes_);
    const QByteArray code = Random();
    codes_[code] = QDeadlineTimer(codeMs_);
    return code;
}

QByteArray Sessions::Redeem(const QByteArray& code)
{
    DropExpired(codes_);
    const auto it = codes_.find(code);
    if (code.isEmpty() || it == codes_.end()) {
        return {};
    }
    codes_.erase(it);
    return Open();
}

QByteArray Sessions::Open()
{
    DropExpired(sessions_);
    // At the cap the session with the earliest deadline makes room, so signing in still works and
    // that page's id stops being valid.
    if (int(sessions_.size()) >= kMaxSessions) {
        sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.deadline() < b.second.deadline();
        }));
    }
    const QByteArray id = Random();
    sessions_[id] = QDeadlineTimer(sessionMs_);
    return id;
}

bool Sessions::Valid(const QByteArray& id)
{
    const auto it = sessions_.find(id);
    if (id.isEmpty() || it == sessions_.end()) {
        return false;
    }
    if (it->second.hasExpired()) {
        sessions_.erase(it);
        return false;
    }
    return true;
}

void Sessions::Close(const QByteArray& id)
{
    sessions_.erase(id);
}

}  // namespace serve
