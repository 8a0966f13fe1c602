// drive_window korvel|power STEP...: opens one program's window (COM1 as
// the program opens it, SEQ_COM1 included), works its controls one step
// after the other, then closes it. For checks of the
// Windows build under Wine, where the unit on the line is a simulator that
// reports what it hears.
//   NAME         click the button or trigger the menu item NAME
//   NAME=N       write N into the address field NAME
//   wait=MS      let the window run for MS milliseconds
//   expect=NAME:TEXT  the control NAME shows TEXT within 3 s (a label, a
//                field, a list, the status bar SB1); expect=box:TEXT, a
//                message box with TEXT was opened (boxes are recorded,
//                not shown)
// Every click is followed by 300 ms of the window running, so each frame
// has left before the next. Exit status 1 names a control that is missing,
// 3 an expectation that failed.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "AddressSpinEdit.h"
#include "AppStyle.h"
#include "MessageBox.h"
#include "StatusPanel.h"
#include "../../korvel/Unit1.h"
#include "../../power/Unit1.h"

namespace {

QStringList boxes;

void Run(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The text a control shows; a null string for no such control.
QString Shown(QWidget* window, const QString& name)
{
    QWidget* w = window->findChild<QWidget*>(name);
    if (auto* panel = qobject_cast<seqwidgets::StatusPanel*>(w))
        return panel->PanelText();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        return spin->findChild<QLineEdit*>()->text();
    if (auto* list = qobject_cast<QComboBox*>(w))
        return list->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return QString();
}

bool Expect(QWidget* window, const QString& what)
{
    const qsizetype colon = what.indexOf(QLatin1Char(':'));
    const QString name = what.left(colon);
    const QString text = what.mid(colon + 1);
    QDeadlineTimer until(3000);
    QString shown;
    for (;;) {
        shown = name == QLatin1String("box") ? (boxes.contains(text) ? text : boxes.join(QLatin1Char('|')))
                                             : Shown(window, name);
        if (shown == text || until.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (shown != text) {
        std::fprintf(stderr, "drive_window: %s shows \"%s\", not \"%s\"\n", qPrintable(name),
                     qPrintable(shown), qPrintable(text));
        return false;
    }
    return true;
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
        if (name == QLatin1String("expect")) {
            if (!Expect(window, step.mid(eq + 1)))
                std::exit(3);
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
    seqwidgets::SetMessageSink([](const QString& text) { boxes << text; });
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
