// korvel: operates addressed power sequencer units on one serial line.
#include <QApplication>

#include "AppStyle.h"
#include "FirstPaintProbe.h"
#include "Unit1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvel"));
    seqwidgets::UseProgramStyle();
    korvel::TForm1 Form1;
    seqwidgets::ExitOnFirstPaintIfAsked(&Form1);
    Form1.show();
    return app.exec();
}
