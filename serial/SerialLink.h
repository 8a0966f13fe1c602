// One serial port of a window: fixed line settings (9600 8N1, no flow
// control, DTR and RTS raised), opening and switching ports, writes that
// never block, and received bytes delivered as chunks on the owner's thread.
// A port named tcp://HOST:PORT is a network serial port (a device server
// that passes bytes to and from a TCP port); it works like any other, except
// that its line settings are the server's. A port named rfc2217://HOST:PORT
// is one that speaks Telnet with the Com Port option (RFC 2217): the link
// sets its line itself when it opens, and takes the Telnet out of what it
// receives and escapes what it sends.
//
// The port is read and written on a thread of the link's own, which also
// times the silences that end a chunk; everything the link emits, it emits
// on the owner's thread. After a device is lost the link opens it again by
// itself, trying every second, until it is closed or another port is chosen.
//
// The link knows nothing of the protocols spoken over it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "LinkWorker.h"
#include "PortError.h"
#include "PortEvent.h"
#include "PortInfo.h"

class QThread;

namespace seqlink {

class SerialLink : public QObject {
    Q_OBJECT
public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // Device behind "COMn": the environment variable SEQ_COM<n> when set,
    // else "COMn" on Windows and /dev/ttyS<n-1> elsewhere.
    static QString DeviceForName(const QString& commName);
    // "tcp://HOST:PORT" or "rfc2217://HOST:PORT" (the scheme in any case):
    // true, with host, port and whether it speaks RFC 2217 when asked for
    // and the name is well formed (port 1..65535).
    static bool IsNetworkName(const QString& name, QString* host = nullptr, quint16* port = nullptr,
                              bool* rfc2217 = nullptr);
    // Serial ports present on this machine (costs a device scan: call on
    // demand, never on a timer). Pseudo-terminals are never listed.
    static QList<PortInfo> AvailablePorts();

    void SetCommName(const QString& name);  // "COM1".."COM8" or a PortInfo name
    QString CommName() const { return commName_; }

    // Opens CommName() with the line settings; throws PortError and leaves
    // the port closed on failure. A network port is waited for (up to 3 s):
    // for programs without a window.
    void Open();
    // The same, told through done on the owner's thread: before returning
    // for a serial port, once connected or refused (at most 3 s later) for a
    // network port, whose connecting never holds up the caller. done is not
    // called when the port is closed or switched before the outcome.
    void Open(OpenDone done);
    // Nothing when closed; otherwise stops reading and writing and releases the port.
    void Close();
    bool IsOpen() const;

    // Close, pause 50 ms, set the name, pause 50 ms, Open (which may throw:
    // the old port is then closed and the new name set). The pauses pass on
    // the link's thread: a network port's switch, told through done, returns
    // at once.
    void SwitchPort(int n);                  // "COMn"
    void SwitchPort(const QString& commName);
    void SwitchPort(int n, OpenDone done);   // the outcome as Open(done) tells it
    void SwitchPort(const QString& commName, OpenDone done);

    // Queues a copy of the bytes and returns at once; false (nothing sent)
    // when the port is closed or count is 0.
    bool Write(const char* bytes, qsizetype count);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }

signals:
    // One receive chunk (1..2048 bytes), in order, on the owner's thread.
    void ReceiveData(const QByteArray& chunk);
    // The bytes of one read as they arrive, before the silence rule has cut
    // them into chunks (for readers that know a reply's length themselves).
    void BytesArrived(const QByteArray& bytes);
    // Bytes that were waiting in the port when it opened (or opened again
    // after it was lost): sent while nobody had it open, so never a reply to
    // anything asked now. Told once, after the open, before any ReceiveData
    // or BytesArrived.
    void StaleInput(const QByteArray& bytes);
    // The open device went away (unplugged adapter, hung-up line, a network
    // server that closed the connection). The port is closed by then, and
    // the link tries every second to open it again; Close, Open or
    // SwitchPort end the wait.
    void DeviceLost(const QString& commName);
    // The lost device opened again by itself.
    void DeviceReconnected(const QString& commName);
    // Every frame handed to Write: sent is false when it could not leave
    // (port closed, nothing to send).
    void FrameWritten(const QByteArray& bytes, bool sent);
    // A frame handed to Write has been given to the port. Bytes that arrive
    // after this signal were read after the frame went out; bytes before it,
    // before.
    void FrameOnLine();
    // Everything written so far has left for the line (the write queue ran empty).
    void AllWritten();
    // Port events with the port's name, for OpenFailed and Lost why, and
    // for the events of an rfc2217:// server what it told.
    void PortEvent(seqlink::PortEventKind kind, const QString& commName, const seqlink::PortFailure& failure,
                   const seqlink::ServerNote& note = {});

private:
    // Queued by the link's worker: events wait in the queue.
    Q_INVOKABLE void DrainEvents();

    enum class State { Closed, Connecting, Open, Waiting };
    // pauseMs: how long the link's thread waits before it opens (a switch).
    void open(bool waitForNetwork, const OpenDone& done, int pauseMs = 0);
    void openOrThrow(int pauseMs);
    void finishOpen(const PortFailure& failure, const OpenDone& done);
    OpenOutcome ask(LinkCommand command);
    void send(LinkCommand command);
    void handle(const LinkEvent& event);

    QString commName_ = QStringLiteral("COM1");
    State state_ = State::Closed;
    std::uint64_t gen_ = 0;     // counts opens and closes: events of an earlier one are stale
    std::uint64_t writes_ = 0;  // writes handed to the worker since the open
    OpenDone pending_;          // the caller of an open still connecting
    LinkChannel channel_;
    QThread* thread_ = nullptr;
    LinkWorker* worker_ = nullptr;  // lives on thread_
};

}  // namespace seqlink
