/*
 * Writes each outcome as one line ending in a newline: Result and Ignored choose JSON or readable
 * text by json_, and both they and Message end in Put.
 */
#include "Output.h"

#include <QJsonDocument>

#include <cstdio>

#include "Keys.h"
#include "ResultValues.h"

namespace seqctl {

namespace {

void Put(std::FILE* to, const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

}  // namespace

void Output::Result(const QJsonObject& object, const QString& line) const
{
    Put(stdout, json_ ? QJsonDocument(object).toJson(QJsonDocument::Compact) : line.toUtf8());
}

void Output::Ignored(const QByteArray& bytes) const
{
    if (json_) {
        Put(stdout, QJsonDocument(QJsonObject{{device::key::kIgnored, device::HexText(bytes)}})
                        .toJson(QJsonDocument::Compact));
    } else {
        // Readable mode keeps ignored bytes off standard output, which then carries results only.
        Message(QStringLiteral("ignored: %1").arg(device::HexText(bytes)));
    }
}

void Output::Message(const QString& text)
{
    Put(stderr, QStringLiteral("seqctl: %1").arg(text).toUtf8());
}

}  // namespace seqctl
