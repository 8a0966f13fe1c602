// What the network port module (seqlink_tcp) offers the link.
//
// Network ports live in a module of their own, loaded beside the program the
// first time a tcp:// port is opened: QtNetwork and what it brings along
// (Kerberos, the system proxy lookup) otherwise cost every start of korvel
// or power about a megabyte of memory, and most sessions use a serial line
// only. The link sees the socket as a QIODevice; everything that needs
// QtNetwork itself goes through these functions.
#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;
class QObject;

namespace seqlink {

struct TcpPortApi {
    int version;
    // A TCP socket, a child of parent, that goes straight to the server:
    // a proxy the system or the environment names (meant for the web)
    // would only stand in the way of a device server.
    QIODevice* (*create)(QObject* parent);
    void (*connectTo)(QIODevice* socket, const QString& host, quint16 port);
    // Small frames, wanted at once.
    void (*setLowDelay)(QIODevice* socket);
    void (*abort)(QIODevice* socket);
    // The socket's last error in plain words.
    QString (*failureReason)(QIODevice* socket);
};

constexpr int kTcpPortApiVersion = 1;

// The module's one exported function, by this name.
using TcpPortApiEntry = const TcpPortApi* (*)();
constexpr const char* kTcpPortApiEntry = "seqlink_tcp_api";

}  // namespace seqlink
