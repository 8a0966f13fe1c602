#include "DeviceLock.h"

#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace seqlink {

bool DeviceLock::Take(const QString& device)
{
    Release();
#ifdef Q_OS_UNIX
    // Without reading or writing, and without becoming the controlling
    // terminal: the descriptor only carries the lock.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    fd_ = fd;  // also when the system does not lock this kind of file: nothing to hold, nothing refused
#else
    Q_UNUSED(device);
#endif
    return true;
}

void DeviceLock::Release()
{
#ifdef Q_OS_UNIX
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
#endif
}

}  // namespace seqlink
