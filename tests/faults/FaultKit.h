// What the port fault tests share: a pseudo-terminal that plays the device
// (and can vanish at any moment), either window behind one small interface,
// and the process's CPU use while its event loop sits idle.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "SerialLink.h"
#include "StatusPanel.h"

namespace faults {

// The device's end of a line. The window opens the device side by its path
// (SEQ_COM<n>); the test reads and writes the controller side, and closes it
// to make the device vanish.
class DevicePty {
public:
    DevicePty()
    {
        char name[256] = {};
        if (::openpty(&controller_, &device_, name, nullptr, nullptr) != 0) {
            controller_ = device_ = -1;
            return;
        }
        path_ = QByteArray(name);
        termios t{};
        ::tcgetattr(device_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(device_, TCSANOW, &t);
        ::fcntl(controller_, F_SETFL, ::fcntl(controller_, F_GETFL) | O_NONBLOCK);
    }
    ~DevicePty()
    {
        Vanish();
        if (device_ >= 0)
            ::close(device_);
    }
    DevicePty(const DevicePty&) = delete;
    DevicePty& operator=(const DevicePty&) = delete;

    bool IsValid() const { return controller_ >= 0; }
    QByteArray Path() const { return path_; }
    void BindTo(int n) const { qputenv("SEQ_COM" + QByteArray::number(n), path_); }

    // Writes every byte, running the event loop whenever the line is full
    // (the window reads from it).
    bool Send(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        QDeadlineTimer deadline(20000);
        while (done < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(controller_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                pollfd p{controller_, POLLOUT, 0};
                ::poll(&p, 1, 5);
            } else {
                return false;
            }
        }
        return done == bytes.size();
    }

    // Writes every byte from a thread of its own, as a device does while
    // the window's thread goes on; Join waits for it and tells if all went.
    void SendInBackground(const QByteArray& bytes)
    {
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

    // What the window sent, until count bytes came or the time is up.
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

    // Bytes the window wrote that the device has not read yet.
    int Unread() const
    {
        int n = 0;
        return controller_ >= 0 && ::ioctl(controller_, FIONREAD, &n) == 0 ? n : -1;
    }

    // The device goes away: its adapter is pulled, the line hangs up.
    void Vanish()
    {
        if (background_.joinable())
            background_.join();
        if (controller_ >= 0) {
            ::close(controller_);
            controller_ = -1;
        }
    }

private:
    int controller_ = -1;
    int device_ = -1;  // kept open: the line outlives the window closing its side
    QByteArray path_;
    std::thread background_;
    std::atomic<bool> backgroundOk_{false};
};

// Share of one core the whole process used while its event loop waited
// for ms milliseconds with nothing to do. A spinning notifier or timer
// shows as close to 1; an idle window as close to 0.
inline double IdleCpuShare(int ms = 1000)
{
    auto cpuNs = [] {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000'000LL
               + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000LL;
    };
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    const long long before = cpuNs();
    wall.start();
    loop.exec();
    const long long used = cpuNs() - before;
    return double(used) / double(std::max<qint64>(wall.nsecsElapsed(), 1));
}

// Either window, seen through what the fault tests need of it.
class Program {
public:
    virtual ~Program() = default;

    virtual QMainWindow* Window() = 0;
    virtual seqlink::SerialLink& Link() = 0;
    // A real click on a button that sends one frame; the frame and its echo.
    virtual QPushButton* SendButton() = 0;
    virtual QByteArray SendFrame() const = 0;
    virtual QString SendEcho() const = 0;
    // Sends the longest frame the window's transmit path takes; its size.
    virtual int SendLongFrame() = 0;
    // The status bar's texts for port n; korvel tells a port that opened,
    // power leaves the text it had (before).
    virtual QString OpenedText(int n, const QString& before) const = 0;
    virtual QString FailedText(int n) const = 0;
    virtual QString LostText(int n) const = 0;
    // korvel tells an open failure in the status bar, power in a box.
    virtual bool FailureInBox() const = 0;

    QString Status() const
    {
        return window_->findChild<seqwidgets::StatusPanel*>(QStringLiteral("SB1"))->PanelText();
    }
    void Click() { QTest::mouseClick(SendButton(), Qt::LeftButton); }
    // "选择串口" -> "串口n"
    void ChoosePort(int n)
    {
        window_->findChild<QAction*>(QStringLiteral("N%1").arg(n + 3))->trigger();
    }
    bool Show()
    {
        window_->show();
        return QTest::qWaitForWindowExposed(window_);
    }

protected:
    QMainWindow* window_ = nullptr;
};

// "korvel" or "power"; the window opens COM1 as it is built.
std::unique_ptr<Program> Start(const QString& program);

}  // namespace faults
