// What both protocols' operations do with the values a reply carries: JSON
// arrays, readable lists, and the check that a reply is of the kind asked for.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <variant>
#include <vector>

#include "Failure.h"

namespace device {

template <class Values>
QJsonArray Array(const Values& values)
{
    QJsonArray a;
    for (const auto v : values) {
        a.append(int(v));
    }
    return a;
}

// "1 2 3"
template <class Values>
QString Words(const Values& values)
{
    QStringList w;
    for (const auto v : values) {
        w << QString::number(int(v));
    }
    return w.join(QLatin1Char(' '));
}

template <class Values>
QList<int> ToList(const Values& values)
{
    QList<int> out;
    for (const auto v : values) {
        out << int(v);
    }
    return out;
}

// A fixed-size array of the list's values (the list holds at least as many).
template <class Array>
Array ToArray(const QList<int>& values)
{
    Array a{};
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = values.at(qsizetype(i));
    }
    return a;
}

// "FE 01 07"
inline QString HexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

inline QByteArray Bytes(const std::vector<std::uint8_t>& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// The reply's bytes as the codecs take them.
inline const std::uint8_t* Raw(const QByteArray& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}

// The decoded reply as the kind asked for; a NoReply Failure showing the
// reply's bytes when it is another.
template <class Kind, class Decoded>
Kind ExpectKind(const Decoded& decoded, const QByteArray& reply, const QString& what)
{
    if (const Kind* k = std::get_if<Kind>(&decoded)) {
        return *k;
    }
    throw NoReply(QStringLiteral("%1: a reply of the wrong kind: %2").arg(what, HexText(reply)));
}

}  // namespace device
