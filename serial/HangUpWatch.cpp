#include "HangUpWatch.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <utility>

namespace seqlink {

void HangUpWatch::Start(int fd, std::function<void()> onHangUp)
{
    Stop();
#ifdef Q_OS_UNIX
    if (fd < 0 || ::pipe(wake_) != 0) {
        wake_[0] = wake_[1] = -1;
        return;
    }
    ::fcntl(wake_[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(wake_[1], F_SETFD, FD_CLOEXEC);
    thread_ = std::thread([fd, wake = wake_[0], onHangUp = std::move(onHangUp)] {
        // No events asked for on the line: poll() reports its hang-up (and
        // errors) all the same, and nothing else.
        pollfd p[2] = {{fd, 0, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (p[1].revents != 0)
                return;  // stopped
            if (p[0].revents != 0) {
                // POLLHUP from a hung-up line; POLLERR and POLLNVAL leave
                // the line as unusable, and would only repeat.
                onHangUp();
                return;
            }
        }
    });
#else
    Q_UNUSED(fd);
    Q_UNUSED(onHangUp);
#endif
}

void HangUpWatch::Stop()
{
#ifdef Q_OS_UNIX
    if (thread_.joinable()) {
        const char stop = 0;
        while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int& end : wake_) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
#endif
}

}  // namespace seqlink
