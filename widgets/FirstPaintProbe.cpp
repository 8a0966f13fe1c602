/*
 * Times start-up: an event filter on the window waits for its first paint event, then a zero-delay
 * timer prints the steady clock and quits.
 */
#include "FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace seqwidgets {

namespace {

class FirstPaintExit : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            // Set before the timer is queued, so a second paint arriving before the quit prints no
            // second line.
            seen_ = true;
            // Runs once the whole frame is painted and flushed.
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("first-paint-ns %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                // Output to a pipe is buffered, so it is pushed out before the quit.
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        // The event is passed on, so the window still paints.
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

void ExitOnFirstPaintIfAsked(QWidget* window)
{
    if (qEnvironmentVariableIntValue("SEQ_BENCH_EXIT_ON_PAINT") != 1)
        return;
    // Owned by the window it watches.
    window->installEventFilter(new FirstPaintExit(window));
}

}  // namespace seqwidgets
