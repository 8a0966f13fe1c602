// The command line taken apart: the options that apply to every command,
// the protocol, and the command's own words.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "OperationRun.h"
#include "Protocol.h"

namespace seqctl {

struct Invocation {
    QString port = QStringLiteral("COM1");
    int timeoutMs = device::Timing::kDefaultTimeoutMs;  // wait for a reply after the request has left
    int retries = device::Timing::kDefaultRetries;      // sends again when no reply came
    bool json = false;
    bool noWait = false;   // send and end once the frame has left
    bool verbose = false;  // the line's traffic with its meaning on standard error
    bool help = false;
    bool version = false;
    bool listCommands = false;  // every command form, for the completion and the manual page
    bool verify = false;   // import: read the tables back and compare
    int count = 0;         // watch: reports to print, 0 = until Ctrl-C
    bool countGiven = false;
    int offSeconds = 0;    // an outlet cycle's off-time, 0 = the default
    std::optional<device::Protocol> protocol;  // none when not given
    QStringList words;     // the command and its arguments, options taken out

    int Tries() const { return retries + 1; }
};

// Options may stand anywhere (before or after the protocol and command);
// "--name value" and "--name=value" both work. Throws a BadArguments Failure
// for an unknown option, a missing or bad value, or an unknown protocol.
Invocation ParseInvocation(const QStringList& arguments);

}  // namespace seqctl
