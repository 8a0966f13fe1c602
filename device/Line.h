// One line per port: the link, the queue that puts one request on it at a
// time, the line's state and one tap of its traffic. Every front end (the
// windows, seqctl, the server's racks) talks to a unit through a Line and
// nothing below it.
//
// A window writes a frame at once (Write) and reads the link's chunks, cut
// by the 100 ms silence rule (ReceiveData); seqctl and the server submit
// requests to Queue() and read the tap, where every byte has its typed
// direction in the order it went and came.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "PortError.h"
#include "PortEvent.h"
#include "PortInfo.h"
#include "RequestQueue.h"

namespace seqlink {
class SerialLink;
}

namespace device {

// What the link tells, named on this floor so that a front end needs no
// header of the link's.
using PortInfo = seqlink::PortInfo;
using PortError = seqlink::PortError;
using PortFailure = seqlink::PortFailure;
using PortFailureKind = seqlink::FailureKind;
using PortEventKind = seqlink::PortEventKind;
using ServerNote = seqlink::ServerNote;
using OpenDone = seqlink::OpenDone;
namespace PortErrorText = seqlink::PortErrorText;

// The failure in plain English words, for the command line.
inline QString EnglishWords(const PortFailure& failure) { return seqlink::EnglishWords(failure); }
// The fixed text of an open that failed this way, as the windows show it.
inline const char* OpenErrorText(PortFailureKind kind) { return seqlink::OpenErrorText(kind); }

// One entry of a line's traffic.
struct Traffic {
    enum class Direction {
        Sent,      // a frame left for the line
        NotSent,   // a frame that could not leave (port closed)
        Received,  // a reply taken by the request on the line, or a report heard unasked
        Ignored,   // bytes that answered nothing
        Stale,     // bytes waiting in the port when it opened
        Port,      // a port event: see event, name, failure, note
    };
    Direction direction = Direction::Sent;
    QByteArray bytes;
    PortEventKind event = PortEventKind::Opened;
    QString name;  // the port's name, for a port event
    PortFailure failure;
    ServerNote note;

    // A frame the line was asked to send (the codecs word it as a request).
    bool IsRequest() const { return direction == Direction::Sent || direction == Direction::NotSent; }
};

class Line : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Opening, Open, Lost };
    // How often a line that Keep()s its port tries a port it cannot open.
    static constexpr int kReopenMs = 1000;

    explicit Line(QObject* parent = nullptr);
    ~Line() override;

    // The link's own answers (see SerialLink.h): the device behind "COMn",
    // whether a name is a network port's, the serial ports present.
    static QString DeviceForName(const QString& commName);
    static bool IsNetworkName(const QString& name, QString* host = nullptr, quint16* port = nullptr,
                              bool* rfc2217 = nullptr);
    static QList<PortInfo> AvailablePorts();

    void SetCommName(const QString& name);
    QString CommName() const;

    // Opens CommName() and keeps it: a port missing or refused now is Lost
    // and tried again every kReopenMs, as is one lost later (the link does
    // that itself), until Close, Open or SwitchPort.
    void Keep();
    // One try, as SerialLink's: throwing PortError (waiting up to 3 s for a
    // network port), or told through done.
    void Open();
    void Open(OpenDone done);
    void Close();
    bool IsOpen() const;
    void SwitchPort(int n) { SwitchPort(QStringLiteral("COM%1").arg(n)); }
    void SwitchPort(const QString& commName);
    void SwitchPort(int n, OpenDone done) { SwitchPort(QStringLiteral("COM%1").arg(n), std::move(done)); }
    void SwitchPort(const QString& commName, OpenDone done);

    State state() const { return state_; }

    // Writes at once, past the queue: false (nothing sent) when closed or empty.
    bool Write(const QByteArray& bytes);
    bool Write(const char* bytes, qsizetype count);

    RequestQueue& Queue() { return queue_; }
    const RequestQueue& Queue() const { return queue_; }

signals:
    void StateChanged(device::Line::State state);
    // The tap: everything sent, received and gone through, in order.
    void TrafficMade(const device::Traffic& traffic);

    // The link's own signals, as it tells them (see SerialLink.h).
    void ReceiveData(const QByteArray& chunk);
    void BytesArrived(const QByteArray& bytes);
    void FrameOnLine();
    void StaleInput(const QByteArray& bytes);
    void DeviceLost(const QString& commName);
    void DeviceReconnected(const QString& commName);
    void FrameWritten(const QByteArray& bytes, bool sent);
    void PortEvent(seqlink::PortEventKind kind, const QString& commName, const seqlink::PortFailure& failure,
                   const seqlink::ServerNote& note = {});

private:
    void setState(State state);
    void tryOpen();
    OpenDone told(OpenDone done);
    void tap(Traffic::Direction direction, const QByteArray& bytes);

    std::unique_ptr<seqlink::SerialLink> link_;
    RequestQueue queue_;  // after the link: it goes first
    State state_ = State::Closed;
    bool keeping_ = false;
    quint64 opens_ = 0;  // counts opens, closes and switches: an outcome of an earlier one is stale
    QTimer reopen_;
};

}  // namespace device

Q_DECLARE_METATYPE(device::Traffic)
