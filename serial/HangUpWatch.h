// Waits on a thread of its own for the line behind an open descriptor to
// hang up (the device removed, the other side of a pseudo-terminal closed)
// and then calls back once. The thread sleeps in poll() the whole time, so
// a healthy line costs no wake-up at all, and a hang-up is seen at once
// even when the port itself reports nothing.
//
// On systems without poll() it watches nothing.
#pragma once

#include <functional>
#include <thread>

namespace seqlink {

class HangUpWatch {
public:
    HangUpWatch() = default;
    ~HangUpWatch() { Stop(); }
    HangUpWatch(const HangUpWatch&) = delete;
    HangUpWatch& operator=(const HangUpWatch&) = delete;

    // Watches fd (after stopping any earlier watch). onHangUp runs once, on
    // the watch's thread, when the line hangs up; never after Stop returns.
    void Start(int fd, std::function<void()> onHangUp);
    // Ends the watch and waits for its thread. Call before closing the fd.
    void Stop();

private:
    std::thread thread_;
    int wake_[2] = {-1, -1};  // a byte on this pipe ends the watch
};

}  // namespace seqlink
