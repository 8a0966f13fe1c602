// power: setup program of the unaddressed power sequencer.
#include <QApplication>

#include "AppStyle.h"
#include "FirstPaintProbe.h"
#include "Unit1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("power"));
    seqwidgets::UseProgramStyle();
    QApplication::setApplicationVersion(QStringLiteral(POWER_VERSION));

    power::TForm1 Form1;
    seqwidgets::ExitOnFirstPaintIfAsked(&Form1);
    Form1.show();
    return QApplication::exec();
}
