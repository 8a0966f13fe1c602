// How a run of seqctl ends when it does not end well: an exception that
// carries its exit code and the message for standard error.
#pragma once

#include <QString>

#include <stdexcept>

namespace seqctl {

enum ExitCode {
    kDone = 0,
    kNoAnswer = 1,   // no reply after the retries, a reply of the wrong kind, a verification mismatch
    kBadInput = 2,   // usage error or bad input: nothing was sent
    kPortFailed = 3, // the port could not be opened
};

class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
    ExitCode Code() const { return code_; }
    const QString& Message() const { return message_; }

private:
    ExitCode code_;
    QString message_;
};

inline Failure BadInput(const QString& message) { return Failure(kBadInput, message); }
inline Failure NoAnswer(const QString& message) { return Failure(kNoAnswer, message); }

}  // namespace seqctl
