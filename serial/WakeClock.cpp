#include "WakeClock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace seqlink {

WakeClock::WakeClock()
{
#ifdef __linux__
    // The thread's own entry: read later from this thread only, but named
    // by its id so that nothing depends on which thread reads the file.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/task/%ld/schedstat", static_cast<long>(::getpid()),
                  static_cast<long>(::syscall(SYS_gettid)));
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ReadyNs() < 0) {
        ::close(fd_);
        fd_ = -1;
    }
#endif
}

WakeClock::~WakeClock()
{
#ifdef __linux__
    if (fd_ >= 0) {
        ::close(fd_);
    }
#endif
}

std::int64_t WakeClock::NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WakeClock::Waiting()
{
    if (fd_ < 0) {
        return;
    }
    readyAtWaitNs_ = ReadyNs();
    // A count that could not be read this time leaves nothing to take off.
    waitBeganNs_ = readyAtWaitNs_ < 0 ? -1 : NowNs();
}

std::int64_t WakeClock::WokenNs() const
{
    const std::int64_t ready = ReadyNs();
    const std::int64_t now = NowNs();
    if (ready < 0 || waitBeganNs_ < 0) {
        return now;
    }
    const std::int64_t held = std::max<std::int64_t>(0, ready - readyAtWaitNs_);
    return std::clamp(now - held, waitBeganNs_, now);
}

std::int64_t WakeClock::ReadyNs() const
{
#ifdef __linux__
    if (fd_ < 0) {
        return -1;
    }
    // "<time on a processor> <time ready but waiting> <times run>", in ns.
    char text[96];
    const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
    if (n <= 0) {
        return -1;
    }
    text[n] = '\0';
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    if (end == text) {
        return -1;
    }
    char* after = nullptr;
    const unsigned long long ready = std::strtoull(end, &after, 10);
    if (after == end) {
        return -1;
    }
    return static_cast<std::int64_t>(ready);
#else
    return -1;
#endif
}

}  // namespace seqlink
