#include <QtTest>
#include "ServeKit.h"
class ServeSecurity : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(ServeSecurity)
#include "tst_serve_security.moc"
