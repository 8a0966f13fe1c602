// drive_window korvel|power STEP...: opens one program's window (COM1 as
// the program opens it, SEQ_COM1 included), works its controls one step
// after the other, then closes it. For checks of the
// Windows build under Wine, where the unit on the line is a simulator that
// reports what it hears.
//   NAME         click the button or trigger the menu item NAME
//   NAME=N       write N into the address field NAME
//   wait=MS      let the window run for MS milliseconds
// Every click is followed by 300 ms of the window running, so each frame
// has left before the next. Exit status 1 names a control that is missing.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>

#include <cstdio>
#include <memory>

#include "AddressSpinEdit.h"
#include "AppStyle.h"
#include "../../korvel/Unit1.h"
#include "../../power/Unit1.h"

namespace {

void Run(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Step(QWidget* window, const QString& step)
{
    const qsizetype eq = step.indexOf(QLatin1Char('='));
    if (eq > 0) {
        const QString name = step.left(eq);
        const int value = step.mid(eq + 1).toInt();
        if (name == QLatin1String("wait")) {
            Run(value);
            return true;
        }
        auto* field = window->findChild<seqwidgets::AddressSpinEdit*>(name);
        if (field == nullptr)
            return false;
        field->SetAddress(value);
        return true;
    }
    if (auto* button = window->findChild<QAbstractButton*>(step)) {
        button->click();
    } else if (auto* action = window->findChild<QAction*>(step)) {
        action->trigger();
    } else {
        return false;
    }
    Run(300);
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    seqwidgets::UseProgramStyle();
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || (args[0] != QLatin1String("korvel") && args[0] != QLatin1String("power"))) {
        std::fprintf(stderr, "usage: drive_window korvel|power STEP...\n");
        return 2;
    }
    std::unique_ptr<QWidget> window;
    if (args[0] == QLatin1String("korvel"))
        window = std::make_unique<korvel::TForm1>();
    else
        window = std::make_unique<power::TForm1>();
    window->show();
    Run(500);
    for (const QString& step : args.mid(1)) {
        if (!Step(window.get(), step)) {
            std::fprintf(stderr, "drive_window: no control for \"%s\"\n", qPrintable(step));
            return 1;
        }
    }
    Run(300);
    return 0;
}
