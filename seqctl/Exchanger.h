// The request/await engine: sends a request on the link and waits for the
// reply of the awaited shape, finishing the moment its last byte has come
// (no silence rule, no fixed sleep). Bytes that are not that reply are
// reported as ignored and waiting goes on; with no reply in time the
// request is sent again, up to the tries allowed.
//
// Knows the link and the reply shapes, not which protocol they belong to,
// nor which kind of port the link has.
#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

#include "ReplyScan.h"
#include "SerialLink.h"

namespace seqctl {

class Output;

class Exchanger : public QObject {
public:
    Exchanger(seqlink::SerialLink& link, const Output& output, int timeoutMs, int tries);

    // Sends the request and returns the whole reply. `what` names the
    // request in the message of the NoAnswer Failure thrown when no reply
    // came after every try, or the line went away.
    QByteArray Ask(const std::vector<std::uint8_t>& request, const seqproto::ReplyShape& reply,
                   const QString& what);
    // Sends and returns once the frame has left (a NoAnswer Failure when it
    // could not leave within the timeout).
    void Send(const std::vector<std::uint8_t>& request, const QString& what);
    // Hands every whole reply of one of the shapes to `take` (with the
    // shape's index) until `take` returns false or `stop` returns true
    // (asked every 100 ms, e.g. for Ctrl-C).
    void Listen(const std::vector<seqproto::ReplyShape>& shapes,
                const std::function<bool(std::size_t shape, const QByteArray& reply)>& take,
                const std::function<bool()>& stop);

    // Called with every whole reply taken and every run of bytes ignored.
    void SetReceivedHook(std::function<void(const QByteArray&)> hook) { received_ = std::move(hook); }

    // True once the line went away (every later request fails too).
    bool LineLost() const { return outcome_ == Outcome::Lost; }

private:
    enum class Outcome { Waiting, Reply, TimedOut, Lost, Written };
    // Runs the event loop until the outcome is no longer Waiting.
    void waitForOutcome();
    // Looks for a whole reply in what has arrived; reports what cannot be one.
    void scan();
    bool write(const std::vector<std::uint8_t>& request);

    seqlink::SerialLink& link_;
    const Output& output_;
    int timeoutMs_;
    int tries_;
    QByteArray pending_;                        // bytes not yet taken or reported
    qsizetype ignoredBytes_ = 0;                // reported as ignored during this request
    std::vector<seqproto::ReplyShape> shapes_;  // what is awaited now
    QByteArray reply_;
    std::size_t replyShape_ = 0;
    Outcome outcome_ = Outcome::Waiting;
    bool awaitWritten_ = false;
    std::function<void(const QByteArray&)> received_;
};

}  // namespace seqctl
