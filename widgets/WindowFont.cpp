#include "WindowFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QWidget>

namespace seqwidgets {

namespace {

// Windows has "MS Sans Serif" only as a bitmap font, which Qt does not draw
// at 8 points: it silently stands in another face (a serif one under Wine).
// "Microsoft Sans Serif" is its outline successor, with the same design and
// metrics. Either is taken only where the platform draws it as an outline.
QFont BaseFont()
{
    for (const QString& family : {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")}) {
        if (QFontDatabase::hasFamily(family) && QFontDatabase::isSmoothlyScalable(family))
            return QFont(family);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// Whether Chinese text drawn in font stays inside its lines. Its glyphs
// come from a fallback font, which can reach higher than the font's own
// ascent; group titles and one-line fields, sized by the font's lines,
// then cut them off.
bool ChineseFits(const QFont& font)
{
    const QFontMetrics fm(font);
    const QRect ink = fm.tightBoundingRect(QStringLiteral("供电控制开关机时序"));
    return ink.top() >= -fm.ascent() && ink.bottom() <= fm.descent();
}

// Whether the platform draws font in the family asked for; under Wine the
// UI font "MS Shell Dlg" turns silently into a serif math face.
bool DrawnAsAsked(const QFont& font)
{
    return QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0;
}

}  // namespace

void ApplyWindowFont(QWidget* window)
{
    QFont font = BaseFont();
    font.setPointSize(8);
    // Only where some face draws Chinese: a platform without fonts (Qt's
    // "minimal") hands out a raw font whose engine has no family at all,
    // and asking it for its family name reads past an empty list.
    const bool chineseDrawn = !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
    if (chineseDrawn && (!ChineseFits(font) || !DrawnAsAsked(font))) {
        // Lines measured by the face that draws the Chinese, which has Latin
        // letters of its own; the base face stays behind it for the rest.
        const QRawFont chinese = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
        if (chinese.isValid() && chinese.familyName() != font.family())
            font.setFamilies({chinese.familyName(), font.family()});
    }
    window->setFont(font);
}

}  // namespace seqwidgets
