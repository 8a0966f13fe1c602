// The command line both programs take:
//   --port NAME   open NAME at start instead of COM1 (any name the serial
//                 link takes: COMn, a device path, a port listed in the menu)
//   --lang en|zh  the interface language of this run
//   --help, --version
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace seqwidgets {

struct StartOptions {
    QString port = QStringLiteral("COM1");
    QString language;  // "en", "zh", or empty: the language the user chose last
};

// Before the application object: answers --help and --version without
// touching the window system (they print and end the process, as
// QCommandLineParser does). Returns nullopt when the program goes on; a
// command line it cannot read is left to ReadCommandLine, since Qt's own
// options (-platform, -style...) are only taken out by QApplication.
// Application name and version must be set first.
std::optional<int> AnswerBeforeStart(int argc, char* argv[]);

struct CommandLine {
    std::optional<int> exitCode;  // set: end the program with it, no window
    StartOptions options;
};

// With the application object, on QApplication::arguments(): --help and
// --version as above, a wrong command line prints what is wrong and the
// usage and gives exit code 2; otherwise the options to start with.
CommandLine ReadCommandLine(const QStringList& arguments);

}  // namespace seqwidgets
