// A venue's NUT server, as its file names it:
//   "nut": {"listen": "127.0.0.1:3493", "allow": ["10.0.0.0/8", "192.168.1.20"],
//           "names": {"stage-left": "Stage left", "stage-left/5/1": "Amp 1", "amps/3": "Main L"}}
// listen: the address and port (3493, NUT's, when only the address is given);
// allow: the client networks taken (loopback only when absent); names: ASCII
// names for NUT where the venue file's are not (a rack's by its id, an
// outlet's by rack/outlet or rack/unit/outlet).
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <map>

namespace serve {

struct NutSettings {
    static constexpr quint16 kPort = 3493;  // NUT's own

    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = kPort;  // 0: any free one
    QList<QPair<QHostAddress, int>> allow;  // networks; empty: loopback only
    std::map<QString, QString> names;
};

// The connections' bounds.
struct NutLimits {
    int maxClients = 256;
    int idleMs = 120000;  // a client that sends no line this long is closed
};

}  // namespace serve
