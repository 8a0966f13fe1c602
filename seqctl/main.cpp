// seqctl: korvel and power commands from a shell, a script or a scheduler.
#include <QCoreApplication>

#include "Run.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("seqctl"));
    return seqctl::Run(QCoreApplication::arguments().mid(1));
}
