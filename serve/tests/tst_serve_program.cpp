#include <QtTest>
#include "ServeKit.h"
class ServeProgram : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(ServeProgram)
#include "tst_serve_program.moc"
