// A serial port present on this machine, and how an open came out: what the
// link tells of its ports, beside PortError.h and PortEvent.h.
#pragma once

#include <QString>

#include <functional>

#include "PortError.h"

namespace seqlink {

struct PortInfo {
    QString name;          // what menus show and SetCommName takes ("ttyUSB0", "COM3")
    QString description;
    QString manufacturer;
    QString systemLocation;
};

// How an open came out: null when the port opened, else the error Open
// would have thrown.
using OpenDone = std::function<void(const PortError* failed)>;

}  // namespace seqlink
