// A protocol's commands as seqctl offers them: each checks its arguments
// first (throwing a BadInput Failure, before the port is even opened) and
// hands back the job that then runs on the line.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "Failure.h"
#include "Invocation.h"

namespace seqctl {

class Exchanger;
class Output;

// What a job has to work with once the port is open.
struct Session {
    Exchanger& line;
    const Output& out;
    const Invocation& inv;
};

using Job = std::function<void(Session&)>;

struct Command {
    QString name;     // first word: "status"
    QStringList usage;  // its forms: "timing UNIT on|off", "timing UNIT on|off set t1,..,t8"
    QString summary;    // what it does, for --help
    std::function<Job(const Command& self, const QStringList& args, const Invocation& inv)> prepare;
};

struct CommandTable {
    QString protocol;  // "korvel", "power"
    QString about;     // one line for --help
    QList<Command> commands;

    const Command* Find(const QString& name) const
    {
        for (const Command& c : commands) {
            if (c.name == name) {
                return &c;
            }
        }
        return nullptr;
    }
};

const CommandTable& KorvelCommands();
const CommandTable& PowerCommands();

// A BadInput Failure that shows the command's forms.
Failure Misused(const Command& command, const QString& what);
// --no-wait is for commands that only switch or store (their reply is an
// acknowledgement at most); anything that reads refuses it.
void RefuseNoWait(const Invocation& inv, const QString& command);

}  // namespace seqctl
