// How an operation ends when it does not end well: a kind, which every
// front end maps to its own form (an exit code, an HTTP status), and a
// message in English naming what failed.
#pragma once

#include <QString>

#include <stdexcept>

namespace device {

class Failure : public std::runtime_error {
public:
    enum class Kind {
        BadArguments,  // an argument, an option or a file is wrong: nothing was sent
        NoReply,       // no reply after the tries, or a reply of the wrong kind
        Mismatch,      // a table read back other than it was written
        LineLost,      // the port went away
        QueueFull,     // too many requests already wait on this line
        Cancelled,     // the caller gave up on it
    };

    Failure(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }

private:
    Kind kind_;
    QString message_;
};

inline Failure BadArguments(const QString& message) { return Failure(Failure::Kind::BadArguments, message); }
inline Failure NoReply(const QString& message) { return Failure(Failure::Kind::NoReply, message); }

}  // namespace device
