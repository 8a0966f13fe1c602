// The reading and writing side of a SerialLink, on a thread of its own: it
// drives the port through its transport (a serial device, tcp:// or
// rfc2217://), stamps each read with the time the line woke it and cuts the
// stream into chunks by the silence rule, so a window that is busy for a
// while changes nothing about where a chunk ends. After a device is lost it
// tries to open it again every second until told otherwise.
//
// It talks to its SerialLink through two queues under one mutex (Commands
// in, Events out); a queued call only says "look at the queue" and carries
// nothing. Nothing else is shared between the two threads.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ChunkAssembler.h"
#include "PortError.h"
#include "PortEvent.h"
#include "Transport.h"
#include "WakeClock.h"

namespace seqlink {

// Where a port leads, resolved once when it is opened.
struct PortTarget {
    QString device;       // serial device path or name; empty for a network port
    QString host;         // network port: host and TCP port
    quint16 tcpPort = 0;
    bool rfc2217 = false; // network port that speaks Telnet with the Com Port option
    bool IsNetwork() const { return device.isEmpty(); }
};

struct LinkCommand {
    enum class Kind { Open, Close, Write };

    // Opens target after pauseMs (a port switched), answering through the
    // owner's waiting slot when reportBySlot, else by an event.
    static LinkCommand Open(std::uint64_t gen, PortTarget target, bool reportBySlot, int pauseMs = 0)
    {
        LinkCommand c{Kind::Open, gen};
        c.target = std::move(target);
        c.reportBySlot = reportBySlot;
        c.pauseMs = pauseMs;
        return c;
    }
    // Releases the port; answered through the owner's waiting slot.
    static LinkCommand Close(std::uint64_t gen) { return {Kind::Close, gen}; }
    static LinkCommand Write(std::uint64_t gen, QByteArray bytes)
    {
        LinkCommand c{Kind::Write, gen};
        c.bytes = std::move(bytes);
        return c;
    }

    Kind kind;
    std::uint64_t gen;  // the owner's open count this belongs to
    PortTarget target{};
    bool reportBySlot = false;
    int pauseMs = 0;
    QByteArray bytes{};
};

struct LinkEvent {
    enum class Kind { Bytes, Chunk, Stale, Sent, Drained, Opened, OpenFailed, Lost, Reconnected, Server };

    static LinkEvent Bytes(std::uint64_t gen, QByteArray bytes) { return {Kind::Bytes, gen, std::move(bytes)}; }
    static LinkEvent Chunk(std::uint64_t gen, QByteArray chunk) { return {Kind::Chunk, gen, std::move(chunk)}; }
    // What was waiting when the port opened.
    static LinkEvent Stale(std::uint64_t gen, QByteArray bytes) { return {Kind::Stale, gen, std::move(bytes)}; }
    static LinkEvent Sent(std::uint64_t gen) { return {Kind::Sent, gen}; }
    // The write queue ran empty with writes taken in by then.
    static LinkEvent Drained(std::uint64_t gen, std::uint64_t writes) { return {Kind::Drained, gen, {}, writes}; }
    static LinkEvent Opened(std::uint64_t gen) { return {Kind::Opened, gen}; }
    static LinkEvent OpenFailed(std::uint64_t gen, PortFailure failure)
    {
        return {Kind::OpenFailed, gen, {}, 0, std::move(failure)};
    }
    static LinkEvent Lost(std::uint64_t gen, PortFailure failure) { return {Kind::Lost, gen, {}, 0, std::move(failure)}; }
    static LinkEvent Reconnected(std::uint64_t gen) { return {Kind::Reconnected, gen}; }
    // What an rfc2217:// server told.
    static LinkEvent Server(std::uint64_t gen, PortEventKind kind, ServerNote note)
    {
        return {Kind::Server, gen, {}, 0, {}, kind, note};
    }

    Kind kind = Kind::Bytes;
    std::uint64_t gen = 0;
    QByteArray bytes{};
    std::uint64_t writes = 0;
    PortFailure failure{};
    PortEventKind serverEvent = PortEventKind::LineSet;
    ServerNote note{};
};

// What an open came to.
struct OpenOutcome {
    std::uint64_t gen = 0;
    PortFailure failure;  // kind None when it opened
};

// The queues between a SerialLink and its worker, and the slot an owner
// waiting for an open reads.
struct LinkChannel {
    std::mutex mutex;
    std::deque<LinkCommand> commands;
    bool workerWoken = false;
    std::deque<LinkEvent> events;
    bool ownerWoken = false;
    std::condition_variable openAnswered;
    std::optional<OpenOutcome> openAnswer;
};

class LinkWorker : public QObject, private TransportListener {
    Q_OBJECT
public:
    LinkWorker(LinkChannel* channel, QObject* owner);
    ~LinkWorker() override;

    static constexpr int kRetryMs = 1000;

    // Queued by the owner: look at the commands.
    Q_INVOKABLE void Wake();

private:
    void run(LinkCommand& command);
    void open(const LinkCommand& command);
    void closePort();
    void onSilence();
    void armSilence();
    void retry();
    void answer(const PortFailure& failure);
    void post(LinkEvent event);

    void TransportOpened(const QByteArray& stale) override;
    void TransportOpenFailed(const PortFailure& failure) override;
    void TransportReceived(const QByteArray& data) override;
    void TransportDrained() override;
    void TransportLost(const PortFailure& failure) override;
    void TransportServerSaid(PortEventKind kind, const ServerNote& note) override;

    LinkChannel* channel_;
    QObject* owner_;
    std::unique_ptr<Transport> transport_;  // the port last asked for, open or not
    std::uint64_t gen_ = 0;
    bool reportBySlot_ = false;
    bool connected_ = false;  // the port is open and counted so by the owner
    bool retrying_ = false;   // lost: reopening every second
    std::uint64_t writes_ = 0;
    ChunkAssembler assembler_;
    WakeClock wakeClock_;  // this thread's
    QTimer silence_;
    QTimer switchPause_;  // a switched port opens when it ends
    QTimer retry_;
};

}  // namespace seqlink
