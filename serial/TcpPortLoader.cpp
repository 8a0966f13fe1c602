/*
 * Loads the network port module from the program's folder and hands out its table of functions.
 * The first call does the work under a mutex and keeps the outcome, good or bad, in statics; later
 * calls only return it. A module put in place after a failed call is therefore not seen until the
 * program starts again.
 */
#include "TcpPortLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace seqlink {

QString TcpPortModuleFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("seqlink_tcp.dll");
#else
    return QStringLiteral("seqlink_tcp.so");
#endif
}

const TcpPortApi* LoadTcpPortModule(QString* why)
{
    static std::mutex mutex;
    static QLibrary* library = nullptr;  // kept loaded to the end: sockets made by it may live that long
    static const TcpPortApi* api = nullptr;
    static QString failure;
    std::lock_guard<std::mutex> lock(mutex);
    if (api == nullptr && failure.isEmpty()) {
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(TcpPortModuleFileName());
        library = QFileInfo::exists(path) ? new QLibrary(path) : nullptr;
        const auto entry =
            library != nullptr ? reinterpret_cast<TcpPortApiEntry>(library->resolve(kTcpPortApiEntry)) : nullptr;
        const TcpPortApi* offered = entry != nullptr ? entry() : nullptr;
        if (offered != nullptr && offered->version == kTcpPortApiVersion) {
            api = offered;
        } else {
            // Put together before the library object is deleted, since the text of a failed load
            // or lookup comes from it.
            failure = QStringLiteral("network ports unavailable: %1")
                          .arg(library == nullptr ? TcpPortModuleFileName() + QStringLiteral(" is missing beside the program")
                               : entry == nullptr ? library->errorString()
                                                  : QStringLiteral("module of another version"));
            delete library;
            library = nullptr;
        }
    }
    // *why is written only on failure; after a success the caller's string is left as it was.
    if (api == nullptr && why != nullptr) {
        *why = failure;
    }
    return api;
}

}  // namespace seqlink
