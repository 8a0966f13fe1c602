/*
 * Keeps the named tokens in memory and moves them to and from a JSON file, storing a salted hash
 * in place of each token. Load checks the file and each entry before handing out a set, so a
 * Tokens holds valid, unique names whether it was filled by Load or by Add. Add and Remove change
 * only the set in memory; the caller has to call Save for the file to follow. Find goes the other
 * way, from a token someone presents to the name and role it stands for, by hashing it with each
 * entry's salt.
 */
#include "Tokens.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#include "Failure.h"
#include "Token.h"

namespace serve {

namespace {

constexpr int kTokensFormat = 1;
constexpr int kSaltBytes = 16;
constexpr int kNamedTokenBytes = 32;  // 256 bits
constexpr qint64 kMaxFile = 256 * 1024;

// n has to be a multiple of 4, since the generator fills whole 32-bit words: 32 bytes are 8 words,
// 16 are 4. With another n the last bytes would stay uninitialized.
QByteArray RandomBytes(int n)
{
    QByteArray raw(n, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), n / int(sizeof(quint32)));
    return raw;
}

// The salt is decoded to its raw bytes, but the token goes in as the text it is given as: for a
// token from Add, 16 bytes and then 64 hex characters. Add and Find both come through here, so a
// change to this form would make the hashes already in files match nothing.
QByteArray HashOf(const QByteArray& saltHex, const QByteArray& token)
{
    return QCryptographicHash::hash(QByteArray::fromHex(saltHex) + token, QCryptographicHash::Sha256).toHex();
}

// Uppercase is refused because Find compares the stored hash with toHex output, which is
// lowercase; an uppercase hash could never match.
bool IsHex(const QString& text, int size)
{
    return text.size() == size && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

NamedToken ParseEntry(const QJsonValue& value, const QString& where)
{
    const QJsonObject o = value.toObject();
    // Reads one required text of the entry; a missing key is refused like a value of another type,
    // with the key in the message.
    const auto text = [&](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) {
            throw device::BadArguments(QStringLiteral("%1.%2: expected a text").arg(where, QLatin1String(key)));
        }
        return v.toString();
    };
    // toObject gives an empty object for any other value, so this test has to come before the
    // first use of text; otherwise the message would blame a missing name.
    if (!value.isObject()) {
        throw device::BadArguments(QStringLiteral("%1: expected an object").arg(where));
    }
    NamedToken t;
    t.name = text("name");
    // Caught and thrown again to put the entry's place in the file before the reason.
    try {
        CheckTokenName(t.name);
    } catch (const device::Failure& f) {
        throw device::BadArguments(QStringLiteral("%1.name: %2").arg(where, f.message()));
    }
    const std::optional<Role> role = ParseRole(text("role"));
    if (!role) {
        throw device::BadArguments(QStringLiteral("%1.role: expected metrics, viewer, operator or admin").arg(where));
    }
    t.role = *role;
    const QString salt = text("salt");
    const QString hash = text("hash");
    // Two digits a byte: 32 for the 16-byte salt, 64 for the 32 bytes of a SHA-256. Past this test
    // both are plain ASCII, so toLatin1 loses nothing.
    if (!IsHex(salt, 2 * kSaltBytes) || !IsHex(hash, 64)) {
        throw device::BadArguments(QStringLiteral("%1: salt and hash: expected lowercase hexadecimal digits").arg(where));
    }
    t.salt = salt.toLatin1();
    t.hash = hash.toLatin1();
    t.created = QDateTime::fromString(text("created"), Qt::ISODate);
    if (!t.created.isValid()) {
        throw device::BadArguments(QStringLiteral("%1.created: expected an ISO 8601 time").arg(where));
    }
    return t;
}

}  // namespace

QString DefaultTokensPath()
{
    return QFileInfo(DefaultTokenPath()).absolutePath() + QStringLiteral("/serve-tokens");
}

void CheckTokenName(const QString& name)
{
    // all_of is true for an empty name, which is why emptiness is tested separately below.
    const bool allowed = std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
    });
    if (name.isEmpty() || name.size() > Tokens::kMaxName || !allowed) {
        throw device::BadArguments(
            QStringLiteral("\"%1\" is no token name: 1 to %2 of a-z 0-9 . _ -").arg(name).arg(Tokens::kMaxName));
    }
    // Who did what is told by name: the server's own token keeps its name to itself.
    if (name == Tokens::kOwnName) {
        throw device::BadArguments(QStringLiteral("\"%1\" is the name of the server's own token (the token file)").arg(name));
    }
}

Tokens Tokens::Load(const QString& path)
{
    Tokens tokens;
    QFile file(path);
    // No file is the normal state before the first add, so it is an empty set and not a failure.
    if (!file.exists()) {
        return tokens;
    }
    // Settled before the file is opened: a folder is turned away here, and the size limit bounds
    // what readAll takes into memory.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > kMaxFile) {
        throw device::BadArguments(QStringLiteral("%1: not a tokens file").arg(path));
    }
    RefuseReadableByOthers(path, QStringLiteral("the tokens file"),
                           QStringLiteral("and, as its tokens may be known, remove and add them again"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw device::BadArguments(QStringLiteral("%1: cannot read the tokens: %2").arg(path, file.errorString()));
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw device::BadArguments(QStringLiteral("%1: not a tokens file (malformed JSON)").arg(path));
    }
    const QJsonObject root = doc.object();
    // toInt gives 0 for a missing or non-numeric format, so these are refused along with other
    // versions.
    if (root.value(QStringLiteral("format")).toInt() != kTokensFormat) {
        throw device::BadArguments(QStringLiteral("%1: format: expected %2").arg(path).arg(kTokensFormat));
    }
    const QJsonValue list = root.value(QStringLiteral("tokens"));
    if (!list.isArray() || list.toArray().size() > kMaxTokens) {
        throw device::BadArguments(QStringLiteral("%1: tokens: expected a list of at most %2").arg(path).arg(kMaxTokens));
    }
    for (qsizetype i = 0; i < list.toArray().size(); ++i) {
        NamedToken t = ParseEntry(list.toArray().at(i), QStringLiteral("%1: tokens[%2]").arg(path).arg(i));
        // RoleOf looks only at the entries taken so far, so the second of two equal names is the
        // one reported. Names have to be unique, as Remove and RoleOf stop at the first match.
        if (tokens.RoleOf(t.name)) {
            throw device::BadArguments(QStringLiteral("%1: tokens[%2].name: \"%3\" given twice").arg(path).arg(i).arg(t.name));
        }
        tokens.tokens_.push_back(std::move(t));
    }
    return tokens;
}

void Tokens::Save(const QString& path) const
{
    QJsonArray list;
    for (const NamedToken& t : tokens_) {
        list.append(QJsonObject{{QStringLiteral("name"), t.name},
                                {QStringLiteral("role"), NameOf(t.role)},
                                {QStringLiteral("salt"), QString::fromLatin1(t.salt)},
                                {QStringLiteral("hash"), QString::fromLatin1(t.hash)},
                                {QStringLiteral("created"), t.created.toUTC().toString(Qt::ISODate)}});
    }
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("format"), kTokensFormat}, {QStringLiteral("tokens"), list}}).toJson();
    // The result is not looked at: without the folder the open below fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit. When a step of the chain
    // below fails, the later ones are not run and the previous tokens file stays as it was.
    QSaveFile file(path);
    // Private before a byte is written; the file appears under its name only when whole.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(json) != json.size() || !file.commit()) {
        throw device::BadArguments(QStringLiteral("%1: cannot write the tokens: %2").arg(path, file.errorString()));
    }
}

// All checks come before the first change, so a refused name or a full set leaves the tokens as
// they were. With a limit of 100, the call that finds 99 entries still succeeds and the next one
// is refused.
QByteArray Tokens::Add(const QString& name, Role role)
{
    CheckTokenName(name);
    if (RoleOf(name)) {
        throw device::BadArguments(QStringLiteral("a token named \"%1\" is there already (remove it first)").arg(name));
    }
    if (int(tokens_.size()) >= kMaxTokens) {
        throw device::BadArguments(QStringLiteral("there are %1 tokens already, the most a file keeps").arg(kMaxTokens));
    }
    const QByteArray token = RandomBytes(kNamedTokenBytes).toHex();
    NamedToken t;
    t.name = name;
    t.role = role;
    // Each token gets a salt of its own, so Find has to hash what it is given once per entry.
    t.salt = RandomBytes(kSaltBytes).toHex();
    t.hash = HashOf(t.salt, token);
    t.created = QDateTime::currentDateTimeUtc();
    tokens_.push_back(std::move(t));
    return token;
}

// The other entries keep their order, and so does the list that Save writes.
void Tokens::Remove(const QString& name)
{
    const auto it = std::find_if(tokens_.begin(), tokens_.end(), [&](const NamedToken& t) { return t.name == name; });
    if (it == tokens_.end()) {
        throw device::BadArguments(QStringLiteral("there is no token named \"%1\"").arg(name));
    }
    tokens_.erase(it);
}

std::optional<Identity> Tokens::Find(const QByteArray& token) const
{
    std::optional<Identity> found;
    if (token.isEmpty()) {
        return found;
    }
    for (const NamedToken& t : tokens_) {
        // SameToken stands before !found on purpose: the other way round, && would skip the
        // hashing and comparing for the entries after a match, and the time taken would tell where
        // the match was.
        if (SameToken(HashOf(t.salt, token), t.hash) && !found) {
            found = Identity{t.name, t.role};
        }
    }
    return found;
}

// Also serves as the test for whether a name is taken: the optional is true for whatever role is
// held and empty only when the name is not here.
std::optional<Role> Tokens::RoleOf(const QString& name) const
{
    for (const NamedToken& t : tokens_) {
        if (t.name == name) {
            return t.role;
        }
    }
    return std::nullopt;
}

}  // namespace serve
