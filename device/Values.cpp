/*
 * Turns typed text into range-checked ints. The list and range parsers split their text and pass
 * each piece to the single-number parser, so trimming, bounds and the BadArguments failure are the
 * same for all three.
 */
#include "Values.h"

#include <QStringList>

#include "Failure.h"

namespace device {

namespace {

QString Between(int min, int max)
{
    return QStringLiteral("a whole number from %1 to %2").arg(min).arg(max);
}

}  // namespace

int Number(const QString& text, const QString& what, int min, int max)
{
    bool ok = false;
    // Read as 64 bits so the bounds are checked before narrowing: 4294967297 is refused instead of
    // wrapping to 1.
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    // Qt reads a number only up to a NUL: "5\0junk" would pass as 5.
    if (!ok || text.contains(QChar(0)) || v < min || v > max) {
        throw BadArguments(QStringLiteral("%1 must be %2, not \"%3\"").arg(what, Between(min, max), text));
    }
    return int(v);
}

QList<int> NumberList(const QString& text, int count, const QString& what, int min, int max)
{
    // Empty pieces are kept: with a count of 3, "1,,3" passes the size check and then fails at
    // value 2.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count) {
        throw BadArguments(QStringLiteral("%1 takes %2 values separated by commas, not %3 (\"%4\")")
                           .arg(what).arg(count).arg(parts.size()).arg(text));
    }
    QList<int> values;
    for (int i = 0; i < parts.size(); ++i) {
        values << Number(parts.at(i), QStringLiteral("%1 value %2").arg(what).arg(i + 1), min, max);
    }
    return values;
}

std::pair<int, int> NumberRange(const QString& text, const QString& what, int min, int max)
{
    // A minus sign splits too: "-5" gives an empty piece and "5", and the empty one is refused, so
    // a range takes no negative numbers.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() == 1) {
        const int v = Number(parts.at(0), what, min, max);
        return {v, v};
    }
    if (parts.size() != 2) {
        throw BadArguments(QStringLiteral("%1 must be FROM-TO, not \"%2\"").arg(what, text));
    }
    const int from = Number(parts.at(0), what, min, max);
    const int to = Number(parts.at(1), what, min, max);
    if (from > to) {
        throw BadArguments(QStringLiteral("%1 must go upwards (FROM <= TO), not \"%2\"").arg(what, text));
    }
    return {from, to};
}

}  // namespace device
