// When the calling thread was woken, as near as the system can tell.
//
// Bytes that wake the link's thread came in when it was woken, not when it
// next got a processor; on a machine with every core busy that can be a few
// milliseconds later, enough to move a chunk edge. Linux counts, for each
// thread, the time it spent ready to run but waiting for a processor
// (/proc/<pid>/task/<tid>/schedstat); what that count grew by since the
// thread last went to wait is taken off the clock. Where the count cannot be
// read (other systems, a kernel without it) this is the plain clock.
// A delay before the thread is woken at all (the kernel worker that hands a
// serial device's bytes on, itself waiting for a processor) is not seen.
//
// Plain C++17; one object per thread, used only on the thread that made it.
#pragma once

#include <cstdint>

namespace seqlink {

class WakeClock {
public:
    WakeClock();  // measures the thread that constructs it
    ~WakeClock();
    WakeClock(const WakeClock&) = delete;
    WakeClock& operator=(const WakeClock&) = delete;

    // Monotonic time in nanoseconds.
    static std::int64_t NowNs();

    // The thread is about to wait for something to happen.
    void Waiting();

    // When the thread was woken from its last wait: now, less the time it
    // has since spent waiting for a processor; never before it began to
    // wait, never after now.
    std::int64_t WokenNs() const;

private:
    // Nanoseconds this thread has spent ready but not running, or -1.
    std::int64_t ReadyNs() const;

    int fd_ = -1;
    std::int64_t waitBeganNs_ = -1;
    std::int64_t readyAtWaitNs_ = 0;
};

}  // namespace seqlink
