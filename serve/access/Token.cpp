/*
 * Keeps the server's own token in a file and compares tokens given to it. LoadOrMakeToken reads
 * the file if it exists, after checking its kind, size and permissions, and otherwise makes a
 * random token and writes it; a failure to read or write it is thrown as BadArguments naming the
 * path. SameToken works on the bytes alone and does not stop at the first difference.
 */
#include "Token.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>

#include "Failure.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace serve {

namespace {

constexpr int kTokenBytes = 32;     // made: 256 bits
constexpr int kMinTokenChars = 32;  // read: at least 128 bits as hex
constexpr qint64 kMaxTokenFile = 4096;

bool IsHexText(const QByteArray& text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString DefaultTokenPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/PowerSequencerTools/serve-token");
}

QByteArray LoadOrMakeToken(const QString& path)
{
    QFile file(path);
    if (file.exists()) {
        // Checked before opening, so that a directory or a huge file is never read into memory.
        if (!QFileInfo(path).isFile() || QFileInfo(path).size() > kMaxTokenFile) {
            throw device::BadArguments(QStringLiteral("%1: not a token file").arg(path));
        }
        // A token others could read may be theirs already: refused, not quietly made private.
        RefuseReadableByOthers(path, QStringLiteral("the token file"), QStringLiteral("or remove it for a new token"));
        if (!file.open(QIODevice::ReadOnly)) {
            throw device::BadArguments(QStringLiteral("%1: cannot read the token: %2").arg(path, file.errorString()));
        }
        const QByteArray token = file.readAll().trimmed();
        if (token.size() < kMinTokenChars || !IsHexText(token)) {
            throw device::BadArguments(
                QStringLiteral("%1: not a token (at least %2 hexadecimal digits)").arg(path).arg(kMinTokenChars));
        }
        return token;
    }
    QByteArray raw(kTokenBytes, Qt::Uninitialized);
    // 32 bytes are filled as 8 words of 4; a kTokenBytes that isn't a multiple of 4 would leave
    // its last bytes unset.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), kTokenBytes / int(sizeof(quint32)));
    const QByteArray token = raw.toHex();
    // A folder that can't be made shows up as the open failing below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Created with owner-only permissions: the token is never readable by others, not even for a moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(token + '\n') != token.size() + 1 || !file.flush()) {
        // Also reached when the file appeared since exists(): NewOnly refuses to overwrite it.
        throw device::BadArguments(QStringLiteral("%1: cannot write the token: %2").arg(path, file.errorString()));
    }
    return token;
}

void RefuseReadableByOthers(const QString& path, const QString& what, const QString& advice)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    // 077 covers the group's and others' bits: 0644 leaves 044 and is refused, 0600 leaves 0. A
    // failing stat passes here.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 077) != 0) {
        throw device::BadArguments(QStringLiteral("%1: %2 can be read by others (mode %3): make it private (chmod 600) %4")
                                       .arg(path, what, QString::number(st.st_mode & 0777, 8).rightJustified(4, QLatin1Char('0')), advice));
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(what);
    Q_UNUSED(advice);
#endif
}

bool SameToken(const QByteArray& given, const QByteArray& token)
{
    // Every byte of the longer is looked at; a length that differs counts as a difference.
    const qsizetype n = std::max(given.size(), token.size());
    // The lengths must count from the start: past its end the shorter reads as 0, which would
    // match a real zero byte.
    unsigned diff = given.size() == token.size() ? 0U : 1U;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
        diff |= unsigned(a ^ b);
    }
    return diff == 0;
}

}  // namespace serve
