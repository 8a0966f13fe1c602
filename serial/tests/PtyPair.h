// A pseudo-terminal standing in for a serial device: the link opens the
// device side (by its path, through SEQ_COM<n>), the test plays the unit on
// the controller side.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
    // The test's own handle on the device side, for reading back its settings.
    int DeviceFd() const { return device_; }
    int ControllerFd() const { return controller_; }

    // Points COMn at this pseudo-terminal.
    void BindTo(int n) const { qputenv(qPrintable(QStringLiteral("SEQ_COM%1").arg(n)), path_.toLocal8Bit()); }

    bool Send(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(controller_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EAGAIN) {
                pollfd p{controller_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += n;
        }
        return true;
    }

    // Reads what the link sent, running the event loop meanwhile (the link
    // writes from it), until `count` bytes came or `timeoutMs` passed.
    QByteArray Receive(qsizetype count, int timeoutMs = 5000) const
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            char buf[4096];
            const ssize_t n = ::read(controller_, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, n);
            } else {
                pollfd p{controller_, POLLIN, 0};
                ::poll(&p, 1, 5);
            }
        }
        return got;
    }

    // Everything the link sends within `ms` (for checking that nothing comes).
    QByteArray ReceiveFor(int ms) const { return Receive(1 << 30, ms); }

    // Closes the controller side: the device side hangs up, as when a USB
    // adapter is pulled.
    void HangUp()
    {
        if (controller_ >= 0) {
            ::close(controller_);
            controller_ = -1;
        }
    }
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
};
