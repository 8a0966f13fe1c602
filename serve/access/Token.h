// The server's token: 256 random bits from the system's generator, kept in a
// file only its owner may read, compared in constant time.
#pragma once

#include <QByteArray>
#include <QString>

namespace serve {

// ~/.config/PowerSequencerTools/serve-token (the platform's own folder elsewhere).
QString DefaultTokenPath();

// The token in path when the file exists, else a new one written there with
// mode 0600 (its folder made when missing). A BadArguments Failure when the
// file cannot be read or written, can be read by others than its owner, or
// holds no token of at least 128 bits.
QByteArray LoadOrMakeToken(const QString& path);

// A BadArguments Failure when others than its owner can read the file
// (what: "the token file"; advice: what to do about it). Nothing on systems
// without such modes.
void RefuseReadableByOthers(const QString& path, const QString& what, const QString& advice);

// Whether the two are equal, taking as long whichever byte differs.
bool SameToken(const QByteArray& given, const QByteArray& token);

}  // namespace serve
