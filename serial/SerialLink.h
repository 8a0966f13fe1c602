// One serial port of a window: fixed line settings (9600 8N1, no flow
// control, DTR and RTS raised), opening and switching ports, writes that
// never block, and received bytes delivered as chunks on the owner's thread.
//
// The link knows nothing of the protocols spoken over it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

#include "ChunkAssembler.h"
#include "HangUpWatch.h"
#include "PortError.h"

class QSerialPort;

namespace seqlink {

// Status-bar echo of a sent frame: every byte as two uppercase hex digits
// and a space; korvel's form starts with a space too.
enum class EchoStyle { Korvel, Power };
QString HexEcho(const QByteArray& frame, bool leadingSpace);

// What happened to a port, for whoever keeps a record of the line.
enum class PortEventKind { Opened, OpenFailed, Closed, Lost, Reconnected };

struct PortInfo {
    QString name;          // what menus show and SetCommName takes ("ttyUSB0", "COM3")
    QString description;
    QString manufacturer;
    QString systemLocation;
};

class SerialLink : public QObject {
    Q_OBJECT
public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // Device behind "COMn": the environment variable SEQ_COM<n> when set,
    // else "COMn" on Windows and /dev/ttyS<n-1> elsewhere.
    static QString DeviceForName(const QString& commName);
    // Serial ports present on this machine (costs a device scan: call on
    // demand, never on a timer). Pseudo-terminals are never listed.
    static QList<PortInfo> AvailablePorts();

    void SetCommName(const QString& name);  // "COM1".."COM8" or a PortInfo name
    QString CommName() const { return commName_; }

    // Opens CommName() with the line settings; throws PortError and leaves
    // the port closed on failure.
    void Open();
    // Nothing when closed; otherwise stops reading and writing and releases the port.
    void Close();
    bool IsOpen() const;

    // Close, pause 50 ms, set the name, pause 50 ms, Open (which may throw:
    // the old port is then closed and the new name set).
    void SwitchPort(int n);                  // "COMn"
    void SwitchPort(const QString& commName);

    // Queues a copy of the bytes and returns at once; false (nothing sent)
    // when the port is closed or count is 0.
    bool Write(const char* bytes, qsizetype count);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }

    // Writes the frame and shows its echo through showEcho, in the korvel
    // form (write, then echo with a leading space) or the power form (clear,
    // write, then echo without). The echo is shown whether or not the port
    // is open.
    void Transmit(const QByteArray& frame, EchoStyle style,
                  const std::function<void(const QString&)>& showEcho);

signals:
    // One receive chunk (1..2048 bytes), in order, on the owner's thread.
    void ReceiveData(const QByteArray& chunk);
    // The bytes of one read as they arrive, before the silence rule has cut
    // them into chunks (for readers that know a reply's length themselves).
    void BytesArrived(const QByteArray& bytes);
    // The open device went away (unplugged adapter, hung-up line). The port
    // is closed by then; Open or SwitchPort opens it again.
    void DeviceLost(const QString& commName);
    // Every frame handed to Write: sent is false when it could not leave
    // (port closed, nothing to send).
    void FrameWritten(const QByteArray& bytes, bool sent);
    // Everything written so far has left for the line (the write queue ran empty).
    void AllWritten();
    // Port events with the port's name and, for failures, the system's reason.
    void PortEvent(seqlink::PortEventKind kind, const QString& commName, const QString& reason);

private:
    void onReadyRead();
    void onSilence();
    void armSilence(std::int64_t nowNs);
    void onError(int error);
    void queueChunk(const ChunkAssembler::Chunk& chunk);
    void deliver();
    void loseDevice();

    QSerialPort* port_;
    QString commName_ = QStringLiteral("COM1");
    ChunkAssembler assembler_;
    QElapsedTimer clock_;
    QTimer silence_;
    HangUpWatch hangUp_;
    std::uint64_t opened_ = 0;  // counts opens: a hang-up seen for an earlier one is stale
    std::deque<QByteArray> ready_;  // completed chunks not yet handed out, oldest first
    bool deliveryPosted_ = false;
};

}  // namespace seqlink
