// A pseudo-terminal standing in for a serial device. The program under test
// opens the device side by its path (through SEQ_COM<n>); the test plays the
// unit on the controller side, and closes it to make the unit vanish.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace seqtest {

class PtyPair {
public:
    PtyPair()
    {
        char name[256] = {};
        if (::openpty(&controller_, &device_, name, nullptr, nullptr) != 0) {
            controller_ = device_ = -1;
            return;
        }
        path_ = QString::fromLocal8Bit(name);
        termios t{};
        ::tcgetattr(device_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(device_, TCSANOW, &t);
        ::fcntl(controller_, F_SETFL, ::fcntl(controller_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        HangUp();
        CloseDevice();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsValid() const { return controller_ >= 0; }
    QString Path() const { return path_; }
    // The test's own handle on the device side (kept open, so the line
    // outlives the program closing its side), e.g. for reading its settings.
    int DeviceFd() const { return device_; }
    int ControllerFd() const { return controller_; }

    // Points COMn at this pseudo-terminal.
    void BindTo(int n) const { qputenv("SEQ_COM" + QByteArray::number(n), path_.toLocal8Bit()); }

    // Writes every byte as the unit. While the line is full, the event loop
    // runs when called on the application's thread (the program reads from
    // it); gives up after 20 s.
    bool Send(const QByteArray& bytes) const
    {
        const bool onAppThread = QCoreApplication::instance() != nullptr
                                 && QThread::currentThread() == QCoreApplication::instance()->thread();
        qsizetype done = 0;
        QDeadlineTimer deadline(20000);
        while (controller_ >= 0 && done < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(controller_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                if (onAppThread)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                pollfd p{controller_, POLLOUT, 0};
                ::poll(&p, 1, 5);
            } else {
                return false;
            }
        }
        return done == bytes.size();
    }

    // Writes every byte from a thread of its own, as a unit does while the
    // program's thread goes on; Join waits for it and tells if all went.
    void SendInBackground(const QByteArray& bytes)
    {
        Join();
        backgroundOk_ = false;
        background_ = std::thread([this, bytes] {
            qsizetype done = 0;
            const auto start = std::chrono::steady_clock::now();
            while (done < bytes.size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
                const ssize_t n = ::write(controller_, bytes.constData() + done, size_t(bytes.size() - done));
                if (n > 0) {
                    done += n;
                } else if (n < 0 && errno == EAGAIN) {
                    pollfd p{controller_, POLLOUT, 0};
                    ::poll(&p, 1, 20);
                } else {
                    break;
                }
            }
            backgroundOk_ = done == bytes.size();
        });
    }
    bool Join()
    {
        if (background_.joinable())
            background_.join();
        return backgroundOk_;
    }

    // What the program sent, until `count` bytes came or `timeoutMs` passed;
    // never more than `count`, the rest stays on the line for the next call.
    // The event loop runs meanwhile (the program writes from it).
    QByteArray Receive(qsizetype count, int timeoutMs = 10000) const
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (controller_ >= 0 && got.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            char buf[4096];
            const ssize_t n = ::read(controller_, buf, size_t(std::min<qsizetype>(sizeof buf, count - got.size())));
            if (n > 0) {
                got.append(buf, n);
            } else {
                pollfd p{controller_, POLLIN, 0};
                ::poll(&p, 1, 5);
            }
        }
        return got;
    }

    // Everything the program sends within `ms` (for checking that nothing comes).
    QByteArray ReceiveFor(int ms) const { return Receive(1 << 30, ms); }

    // Bytes the program wrote that the unit has not read yet; -1 once hung up.
    int Unread() const
    {
        int n = 0;
        return controller_ >= 0 && ::ioctl(controller_, FIONREAD, &n) == 0 ? n : -1;
    }

    // The unit goes away, as when its USB adapter is pulled: the controller
    // side closes and the device side hangs up.
    void HangUp()
    {
        Join();
        if (controller_ >= 0) {
            ::close(controller_);
            controller_ = -1;
        }
    }

    // Closes the test's own handle on the device side (the program keeps its own).
    void CloseDevice()
    {
        if (device_ >= 0) {
            ::close(device_);
            device_ = -1;
        }
    }

private:
    int controller_ = -1;
    int device_ = -1;
    QString path_;
    std::thread background_;
    std::atomic<bool> backgroundOk_{false};
};

}  // namespace seqtest
