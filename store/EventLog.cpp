#include "EventLog.h"

#include <QDateTime>

#include <algorithm>

namespace store {
namespace {

// A text cell: quoted when it holds a separator, a quote or a line break; a
// leading = + - @ defused with a quote so a spreadsheet shows it rather
// than running it as a formula.
QByteArray TextCell(const QString& text)
{
    QByteArray cell = text.toUtf8();
    if (!cell.isEmpty() && QByteArrayView("=+-@").contains(cell.front()))
        cell.prepend('\'');
    if (cell.contains(',') || cell.contains('"') || cell.contains('\n') || cell.contains('\r')) {
        cell.replace("\"", "\"\"");
        cell = '"' + cell + '"';
    }
    return cell;
}

QByteArray NumberCell(int n) { return n ? QByteArray::number(n) : QByteArray(); }

}  // namespace

QString CutDetail(const QString& text, qint64 fullLength)
{
    const qint64 length = std::max<qint64>(fullLength, text.size());
    if (length <= kDetailChars)
        return text;
    // The mark's own length counts, so a cut text is cut no further; never
    // between the two halves of a surrogate pair.
    qint64 keep = kDetailChars;
    QString mark;
    for (;;) {
        mark = QStringLiteral("\u2026 (%1 more characters)").arg(length - keep);
        qint64 fits = std::min<qint64>(kDetailChars - mark.size(), text.size());
        if (fits > 0 && text.at(fits - 1).isHighSurrogate())
            --fits;
        if (fits >= keep)
            break;
        keep = fits;
    }
    return text.left(keep) + mark;
}

QByteArray ToCsv(const QList<LogEntry>& rows, bool header)
{
    QByteArray csv;
    if (header) {
        // The byte order mark lets spreadsheets read the UTF-8 (outlet names
        // in Chinese) as UTF-8.
        csv += "\xEF\xBB\xBF" "id,at,kind,rack,unit,outlet,action,who,origin,outcome,detail\r\n";
    }
    for (const LogEntry& e : rows) {
        csv += QByteArray::number(e.id) + ','
            + QDateTime::fromMSecsSinceEpoch(e.atMs, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8() + ','
            + TextCell(e.kind) + ',' + TextCell(e.rack) + ',' + NumberCell(e.unit) + ',' + NumberCell(e.outlet) + ','
            + TextCell(e.action) + ',' + TextCell(e.who) + ',' + TextCell(e.origin) + ',' + TextCell(e.outcome) + ','
            + TextCell(e.detail) + "\r\n";
    }
    return csv;
}

}  // namespace store
