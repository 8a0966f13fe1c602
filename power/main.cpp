// power: setup program of the unaddressed power sequencer.
#include <QApplication>

#include "AppStyle.h"
#include "FirstPaintProbe.h"
#include "Language.h"
#include "StartOptions.h"
#include "Unit1.h"

int main(int argc, char* argv[])
{
    // These static setters may run before the application object exists, so the names are already
    // in place for AnswerBeforeStart.
    QApplication::setOrganizationName(QStringLiteral("PowerSequencerTools"));
    QApplication::setApplicationName(QStringLiteral("power"));
    QApplication::setApplicationVersion(QStringLiteral(POWER_VERSION));
    // An answer here ends the program with that exit code before any QApplication is created.
    if (const std::optional<int> answered = seqwidgets::AnswerBeforeStart(argc, argv))
        return *answered;

    QApplication app(argc, argv);
    seqwidgets::UseProgramStyle();
    const seqwidgets::CommandLine commandLine = seqwidgets::ReadCommandLine(QApplication::arguments());
    // A set exit code ends the run before the window is built and a port opened.
    if (commandLine.exitCode)
        return *commandLine.exitCode;
    const seqwidgets::StartOptions& options = commandLine.options;
    // --lang for this run; otherwise the language last chosen from the menu.
    seqwidgets::SetLanguage(options.language.isEmpty() ? seqwidgets::SavedLanguage()
                                                       : seqwidgets::LanguageFromCode(options.language));
    // Built after the language is set, since its constructor already fills in texts and opens the
    // port.
    power::TForm1 Form1(options.port);
    seqwidgets::ExitOnFirstPaintIfAsked(&Form1);
    Form1.show();
    return QApplication::exec();
}
