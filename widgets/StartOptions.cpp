/*
 * Reads the command line in two stages that share one parser definition. AnswerBeforeStart() runs
 * before an application object exists and deals with help and version requests alone.
 * ReadCommandLine() runs once there is one, reports errors and returns the chosen options, or an
 * exit code when the program should end instead of starting.
 */
#include "StartOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace seqwidgets {

namespace {

const QStringList kLanguages{QStringLiteral("en"), QStringLiteral("zh")};

// Bundles the parser with its options, so that both stages accept the same arguments. The options
// are members because their values are later looked up through them.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Open the serial port NAME at start instead of COM1 "
                                           "(COM1..COM8, a device such as /dev/ttyUSB0, or a port the menu lists)."),
                            QStringLiteral("NAME")};
    QCommandLineOption lang{QStringLiteral("lang"),
                            QStringLiteral("Interface language: en (English) or zh (Chinese). "
                                           "Without it, the language last chosen from the menu."),
                            QStringLiteral("LANG")};

    Parser()
    {
        parser.setApplicationDescription(QStringLiteral("Power sequencer tool over a serial line."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(port);
        parser.addOption(lang);
    }

    // Parses and checks the option values; the error text when they are wrong.
    QString Parse(const QStringList& arguments)
    {
        // parse() merely records an error, where process() would print it and end the program; the
        // caller can thus choose how to show it.
        if (!parser.parse(arguments))
            return parser.errorText();
        if (!parser.positionalArguments().isEmpty())
            return QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        // The comparison is case-sensitive: "en" passes, "EN" is refused.
        if (parser.isSet(lang) && !kLanguages.contains(parser.value(lang)))
            return QStringLiteral("Unknown language '%1' (en or zh).").arg(parser.value(lang));
        // Catches "--port=", which sets the option with an empty value.
        if (parser.isSet(port) && parser.value(port).isEmpty())
            return QStringLiteral("The port name is empty.");
        return QString();
    }

    bool WantsAnswer() const
    {
        // These options come from addHelpOption() and addVersionOption(), so they are looked up by
        // name.
        return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))
               || parser.isSet(QStringLiteral("version"));
    }
};

void ShowUsageError(const QString& text)
{
#ifdef Q_OS_WIN
    // A window program has no console to print to.
    if (!::GetConsoleWindow()) {
        ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()),
                      reinterpret_cast<const wchar_t*>(QCoreApplication::applicationName().utf16()),
                      MB_OK | MB_ICONERROR);
        // The message box replaces the output to stderr; with a console the text goes there
        // instead.
        return;
    }
#endif
    std::fputs(qPrintable(text), stderr);
    std::fflush(stderr);
}

}  // namespace

std::optional<int> AnswerBeforeStart(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Parser p;
    // Wrong arguments also go on to the normal start, where ReadCommandLine() parses them again
    // and reports the error.
    if (!p.Parse(arguments).isEmpty() || !p.WantsAnswer())
        return std::nullopt;
    // The help text names the program: that takes an application object,
    // though no window system.
    QCoreApplication app(argc, argv);
    p.parser.process(app);  // prints and exits
    return 0;
}

CommandLine ReadCommandLine(const QStringList& arguments)
{
    Parser p;
    CommandLine result;
    const QString error = p.Parse(arguments);
    if (!error.isEmpty()) {
        // The help text follows the error, and both need the application object for the program's
        // name.
        ShowUsageError(QCoreApplication::applicationName() + QStringLiteral(": ") + error + QStringLiteral("\n\n")
                       + p.parser.helpText());
        // Exit code 2 marks wrong usage, against 0 for an answered help or version request.
        result.exitCode = 2;
        return result;
    }
    if (p.WantsAnswer()) {
        p.parser.process(arguments);  // prints and exits
        result.exitCode = 0;
        return result;
    }
    // An option that was not given leaves its field as CommandLine initialised it, so the caller's
    // result differs just where the user asked for something.
    if (p.parser.isSet(p.port))
        result.options.port = p.parser.value(p.port);
    if (p.parser.isSet(p.lang))
        result.options.language = p.parser.value(p.lang);
    return result;
}

}  // namespace seqwidgets
