/*
 * Gives the program Qt's Fusion style on Windows unless the environment or the command line
 * already names one; on other platforms the function does nothing.
 */
#include "AppStyle.h"

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>

namespace seqwidgets {

void UseProgramStyle()
{
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE"))
        return;
    const QStringList args = QCoreApplication::arguments();
    for (const QString& a : args) {
        if (a == QLatin1String("-style") || a.startsWith(QLatin1String("-style=")))
            return;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
#endif
}

}  // namespace seqwidgets
