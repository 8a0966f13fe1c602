// An exclusive lock on a serial device itself, for as long as a link has it
// open.
//
// Qt's lock file goes by the name a port is opened under, and a terminal's
// exclusive mode does not bind a privileged user: the same device under
// another name (a /dev/serial/by-id link), or opened by root, would be open
// in two programs, each reading part of what the unit says. A flock() on
// the device holds whatever the name and for every user, and the system
// lets it go with the descriptor, even when a program dies.
//
// It is taken on a descriptor of its own before the port is opened, so a
// link that is refused leaves the other program's line as it was (no line
// settings applied, its exclusive mode not cleared).
//
// On systems without flock() (Windows, where a port is exclusive anyway) it
// locks nothing.
#pragma once

#include <QString>

namespace seqlink {

class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock() { Release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // False when another program holds the device's lock. A name that
    // cannot be opened here is not refused: the port's own open tells why.
    bool Take(const QString& device);
    void Release();

private:
    int fd_ = -1;
};

}  // namespace seqlink
