// korvel: operates addressed power sequencer units on one serial line.
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "Unit1.h"

namespace {

// SEQ_BENCH_EXIT_ON_PAINT=1 (start-up benchmark): once the window's first
// frame is painted, print the steady clock in nanoseconds and quit.
class FirstPaintExit : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Runs once the whole frame is painted and flushed.
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("first-paint-ns %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvel"));
    FirstPaintExit probe;
    korvel::TForm1 Form1;
    if (qEnvironmentVariableIntValue("SEQ_BENCH_EXIT_ON_PAINT") == 1)
        Form1.installEventFilter(&probe);
    Form1.show();
    return app.exec();
}
