// What the port fault tests share: a pseudo-terminal that plays the device
// (and can vanish at any moment), either window behind one small interface,
// and the process's CPU use while its event loop sits idle.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <sys/resource.h>

#include "PtyPair.h"
#include "Line.h"
#include "StatusPanel.h"

namespace faults {

// The device's end of a line: the window opens the device side by its path
// (SEQ_COM<n>); the test reads and writes the controller side, and hangs it
// up to make the device vanish.
using seqtest::PtyPair;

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
    virtual device::Line& Link() = 0;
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
    // The port came back by itself; name is the port's ("COM1", "tcp://...").
    virtual QString ReconnectedText(const QString& name) const = 0;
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
