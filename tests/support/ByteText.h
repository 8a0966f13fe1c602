// Frames as text for the codec tests: hex in, spaced upper-case hex out, and
// a list of numbers joined by commas. Header only, Qt Core alone.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace seqtest {

// "FE 01 0C" (spaces optional) -> bytes
inline std::vector<std::uint8_t> hex(const QByteArray& text)
{
    const QByteArray b = QByteArray::fromHex(text);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// bytes -> "FE 01 0C"
inline QByteArray toHex(const std::vector<std::uint8_t>& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size())).toHex(' ').toUpper();
}

// {1, 2, 3} -> "1,2,3"
template <class A>
QString list(const A& a)
{
    QStringList s;
    for (auto v : a)
        s << QString::number(v);
    return s.join(',');
}

}  // namespace seqtest
