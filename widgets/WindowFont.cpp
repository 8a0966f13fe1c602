#include "WindowFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QWidget>

namespace seqwidgets {

void ApplyWindowFont(QWidget* window)
{
    const QString legacy = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::hasFamily(legacy) ? QFont(legacy) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    window->setFont(font);
}

}  // namespace seqwidgets
