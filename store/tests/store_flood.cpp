// store-flood DIR: appends log rows to DIR's venue.db as fast as the event
// loop turns, and prints each row's id once the store says it is committed.
// tst_store kills it mid-flood and looks for every printed id in the file.
#include "Database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: store-flood DIR\n");
        return 2;
    }
    QString error;
    auto db = store::Database::Open(QString::fromLocal8Bit(argv[1]), &error);
    if (!db) {
        std::fprintf(stderr, "store-flood: %s\n", qPrintable(error));
        return 1;
    }
    qint64 n = 0;
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        for (int i = 0; i < 50; ++i) {
            store::LogEntry e;
            e.atMs = QDateTime::currentMSecsSinceEpoch();
            e.kind = QStringLiteral("switch");
            e.rack = QStringLiteral("amps");
            e.outlet = int(n % 8) + 1;
            e.action = n % 2 ? QStringLiteral("on") : QStringLiteral("off");
            e.detail = QStringLiteral("row %1").arg(n++);
            db->Append(e, [](qint64 id) {
                if (id > 0) {
                    std::printf("%lld\n", static_cast<long long>(id));
                    std::fflush(stdout);
                }
            });
        }
    });
    flood.start(0);
    return app.exec();
}
