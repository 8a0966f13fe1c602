// The reading and writing side of a SerialLink, on a thread of its own: it
// owns the port (a serial device or a TCP connection, as a QIODevice), stamps
// each read with the time the line woke it and cuts the stream into
// chunks by the silence rule, so a window that is busy for a while changes
// nothing about where a chunk ends. After a device is lost it tries to open
// it again every second until told otherwise.
//
// It talks to its SerialLink through two queues under one mutex (Commands
// in, Events out); a queued call only says "look at the queue" and carries
// nothing. Nothing else is shared between the two threads.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "ChunkAssembler.h"
#include "DeviceLock.h"
#include "HangUpWatch.h"
#include "PortError.h"
#include "TelnetStream.h"
#include "WakeClock.h"

class QIODevice;
class QSerialPort;
class QTcpSocket;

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
    enum Kind { Open, Close, Write } kind;
    std::uint64_t gen = 0;  // the owner's open count this belongs to
    PortTarget target;      // Open
    bool reportBySlot = false;  // Open: answer through the owner's waiting slot, not an event
    QByteArray bytes;       // Write
};

struct LinkEvent {
    enum Kind { Bytes, Chunk, Stale, Sent, Drained, Opened, OpenFailed, Lost, Reconnected, Server } kind;
    std::uint64_t gen = 0;
    QByteArray bytes;           // Bytes, Chunk, Stale (waiting when the port opened)
    std::uint64_t writes = 0;   // Drained: writes taken in by then
    PortFailure failure;        // OpenFailed, Lost: why
    int serverEvent = 0;        // Server: a PortEventKind, told with note
    ServerNote note;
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

class LinkWorker : public QObject {
    Q_OBJECT
public:
    LinkWorker(LinkChannel* channel, QObject* owner);
    ~LinkWorker() override;

    // Connecting, and for rfc2217:// the line settings answered too.
    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr int kRetryMs = 1000;
    // How long an rfc2217:// open waits for the answers a server may leave
    // out (flow control, DTR, RTS, purge) once the line settings are answered.
    static constexpr int kOptionalAnswersMs = 250;

    // Queued by the owner (and the hang-up watch): look at the commands.
    Q_INVOKABLE void Wake();

private:
    void run(LinkCommand& command);
    void open(const PortTarget& target, bool reportBySlot);
    void openSerial();
    void startConnecting();
    void opened();
    void openFailed(const PortFailure& failure);
    void closeDevice();
    void onReadyRead();
    void onSilence();
    void armSilence();
    void onBytesWritten();
    void onSerialError(int error);
    void onSocketConnected();
    void serverSaid(const TelnetStream::Event& event);
    void sendLineSettings();
    void settingAnswered(std::uint8_t code, const TelnetStream::Bytes& value);
    void negotiated();
    void postServer(int kind, const ServerNote& note);
    void onSocketError();
    void onSocketGone();
    void loseDevice(const PortFailure& failure);
    void retry();
    void post(LinkEvent event);

    LinkChannel* channel_;
    QObject* owner_;
    QIODevice* device_ = nullptr;  // the open (or opening) port, null when none
    QSerialPort* serial_ = nullptr;
    QTcpSocket* socket_ = nullptr;  // the network port's socket, when the port is one
    PortTarget target_;
    std::uint64_t gen_ = 0;
    bool reportBySlot_ = false;
    bool connected_ = false;  // the port is open and counted so by the owner
    bool retrying_ = false;   // lost: reopening every second
    std::uint64_t writes_ = 0;
    ChunkAssembler assembler_;
    WakeClock wakeClock_;  // this thread's
    QTimer silence_;
    QTimer connectTimeout_;
    QTimer retry_;
    // rfc2217:// ports: the Telnet stream, and where the opening negotiation stands.
    std::optional<TelnetStream> telnet_;
    bool negotiating_ = false;         // connected, line settings not yet answered
    bool settingsSent_ = false;
    unsigned settingsAwaited_ = 0;     // bit n: the answer to Com Port command n
    unsigned controlsAwaited_ = 0;     // bit n: the answer to SET-CONTROL n
    QByteArray early_;                 // data received while negotiating: stale once open
    QTimer optionalAnswers_;
    HangUpWatch hangUp_;
    DeviceLock deviceLock_;  // held while a serial device is open
    std::atomic<std::uint64_t> hungUp_{0};  // open count whose line hung up (set by the watch)
    std::uint64_t opens_ = 0;  // every open of a device, retries included
};

}  // namespace seqlink
