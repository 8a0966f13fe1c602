#include "Sessions.h"

#include <QRandomGenerator>

#include <algorithm>

namespace serve {

Sessions::Sessions(qint64 codeMs, qint64 sessionMs) : codeMs_(codeMs), sessionMs_(sessionMs) {}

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
    DropExpired(sessions_);
    if (int(sessions_.size()) >= kMaxSessions) {
        sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.deadline.deadline() < b.second.deadline.deadline();
        }));
    }
    const QByteArray id = Random();
    sessions_[id] = Entry{QDeadlineTimer(sessionMs_), who};
    return id;
}

std::optional<Identity> Sessions::Find(const QByteArray& id)
{
    const auto it = sessions_.find(id);
    if (id.isEmpty() || it == sessions_.end()) {
        return std::nullopt;
    }
    if (it->second.deadline.hasExpired()) {
        sessions_.erase(it);
        return std::nullopt;
    }
    return it->second.who;
}

void Sessions::Close(const QByteArray& id)
{
    sessions_.erase(id);
}

}  // namespace serve
