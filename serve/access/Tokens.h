// The named tokens: each a name, a role and when it was made. A token is 256
// random bits shown once, when it is added; the file keeps only a random salt
// and SHA-256(salt + token), so reading the file gives no way in.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "Roles.h"

namespace serve {

struct NamedToken {
    QString name;
    Role role = Role::Viewer;
    QByteArray salt;  // hex
    QByteArray hash;  // hex of SHA-256(salt + token)
    QDateTime created;
};

class Tokens {
public:
    static constexpr int kMaxTokens = 100;
    static constexpr int kMaxName = 32;
    // The name of the server's own token (the token file's): not a named token's.
    static inline const QString kOwnName = QStringLiteral("admin");

    // The tokens in path; none when there is no such file. A BadArguments
    // Failure when it cannot be read, can be read by others than its owner,
    // or is no tokens file.
    static Tokens Load(const QString& path);
    // Written whole or not at all, with mode 0600; the folder made when missing.
    void Save(const QString& path) const;

    // A new token of that name and role; its text, which is kept nowhere. A
    // BadArguments Failure for a bad or taken name or a full file.
    QByteArray Add(const QString& name, Role role);
    // A BadArguments Failure when there is no token of that name.
    void Remove(const QString& name);

    const std::vector<NamedToken>& List() const { return tokens_; }
    // Who the token is, if one of these; every entry is looked at, whichever matches.
    std::optional<Identity> Find(const QByteArray& token) const;
    // The role the name holds now, if it is here.
    std::optional<Role> RoleOf(const QString& name) const;

private:
    std::vector<NamedToken> tokens_;
};

// ~/.config/PowerSequencerTools/serve-tokens, beside the server's token file.
QString DefaultTokensPath();

// A BadArguments Failure unless name is 1..32 of a-z 0-9 . _ - and not the server's own.
void CheckTokenName(const QString& name);

}  // namespace serve
