/*
 * Runs a serial link and its request queue as one line with a state, and turns what passes on it
 * into a stream of Traffic records. Signals of the link and the queue are wired up in the
 * constructor, and most end in tap or setState. opens_ numbers the attempts to open: the callback
 * made by told changes the state only while its number is the latest, so each newer open, switch
 * or close outdates it. keeping_ decides whether a failed attempt is retried.
 */
#include "Line.h"

#include <QPointer>

#include "SerialLink.h"

namespace device {

QString Line::DeviceForName(const QString& commName)
{
    return seqlink::SerialLink::DeviceForName(commName);
}

bool Line::IsNetworkName(const QString& name, QString* host, quint16* port, bool* rfc2217)
{
    return seqlink::SerialLink::IsNetworkName(name, host, port, rfc2217);
}

QList<PortInfo> Line::AvailablePorts()
{
    return seqlink::SerialLink::AvailablePorts();
}

// The queue is given *link_, so link_ must be constructed first, which the order of their
// declarations decides.
Line::Line(QObject* parent)
    : QObject(parent), link_(std::make_unique<seqlink::SerialLink>()), queue_(*link_)
{
    qRegisterMetaType<device::Traffic>();
    reopen_.setSingleShot(true);
    reopen_.setInterval(kReopenMs);
    connect(&reopen_, &QTimer::timeout, this, &Line::tryOpen);

    using L = seqlink::SerialLink;
    connect(link_.get(), &L::ReceiveData, this, &Line::ReceiveData);
    connect(link_.get(), &L::BytesArrived, this, &Line::BytesArrived);
    connect(link_.get(), &L::FrameOnLine, this, &Line::FrameOnLine);
    connect(link_.get(), &L::StaleInput, this, [this](const QByteArray& bytes) {
        tap(Traffic::Direction::Stale, bytes);
        emit StaleInput(bytes);
    });
    connect(link_.get(), &L::FrameWritten, this, [this](const QByteArray& bytes, bool sent) {
        tap(sent ? Traffic::Direction::Sent : Traffic::Direction::NotSent, bytes);
        emit FrameWritten(bytes, sent);
    });
    connect(link_.get(), &L::PortEvent, this,
            [this](PortEventKind kind, const QString& name, const PortFailure& failure, const ServerNote& note) {
                Traffic t;
                t.direction = Traffic::Direction::Port;
                t.event = kind;
                t.name = name;
                t.failure = failure;
                t.note = note;
                emit TrafficMade(t);
                emit PortEvent(kind, name, failure, note);
            });
    // The queue has heard of the loss first: its requests have finished.
    connect(link_.get(), &L::DeviceLost, this, [this](const QString& name) {
        // Only the state changes here; reopen_ is not started, because the link itself tries again
        // after losing an open port.
        setState(State::Lost);
        emit DeviceLost(name);
    });
    connect(link_.get(), &L::DeviceReconnected, this, [this](const QString& name) {
        setState(State::Open);
        emit DeviceReconnected(name);
    });

    connect(&queue_, &RequestQueue::Taken, this, [this](const QByteArray& bytes) { tap(Traffic::Direction::Received, bytes); });
    connect(&queue_, &RequestQueue::Heard, this,
            [this](const QByteArray& bytes, int) { tap(Traffic::Direction::Received, bytes); });
    connect(&queue_, &RequestQueue::Ignored, this, [this](const QByteArray& bytes) { tap(Traffic::Direction::Ignored, bytes); });
}

Line::~Line()
{
    reopen_.stop();
    // Outdates pending callbacks. The QPointer in told clears only in the QObject destructor,
    // after the members are gone, so it alone would not stop one that fires while they are
    // destroyed.
    ++opens_;
}

void Line::SetCommName(const QString& name)
{
    link_->SetCommName(name);
}

QString Line::CommName() const
{
    return link_->CommName();
}

bool Line::IsOpen() const
{
    return link_->IsOpen();
}

bool Line::Write(const QByteArray& bytes)
{
    return link_->Write(bytes);
}

bool Line::Write(const char* bytes, qsizetype count)
{
    return link_->Write(bytes, count);
}

void Line::tap(Traffic::Direction direction, const QByteArray& bytes)
{
    Traffic t;
    t.direction = direction;
    t.bytes = bytes;
    emit TrafficMade(t);
}

void Line::setState(State state)
{
    if (state == state_) {
        return;
    }
    state_ = state;
    emit StateChanged(state);
}

// Numbers a new attempt and wraps its callback. If attempt 4 ends after attempt 5 began, 4 is not
// equal to 5 and the state is left alone, but the caller's done still runs, even when the Line no
// longer exists.
OpenDone Line::told(OpenDone done)
{
    const quint64 open = ++opens_;
    QPointer<Line> self(this);
    return [self, open, done = std::move(done)](const PortError* failed) {
        if (!self.isNull() && open == self->opens_) {
            if (failed == nullptr) {
                self->setState(State::Open);
            } else if (self->keeping_) {
                // The link tries again by itself only after losing an open
                // port; a port it could not open yet is tried here.
                self->setState(State::Lost);
                self->reopen_.start();
            } else {
                self->setState(State::Closed);
            }
        }
        if (done) {
            done(failed);
        }
    };
}

void Line::Keep()
{
    keeping_ = true;
    tryOpen();
}

void Line::tryOpen()
{
    reopen_.stop();
    // A lost line stays Lost during retries, so listeners do not see it flip to Opening at each
    // timer tick.
    setState(state_ == State::Lost ? State::Lost : State::Opening);
    link_->Open(told({}));
}

void Line::Open()
{
    keeping_ = false;
    reopen_.stop();
    // This form does not pass through told, so it outdates earlier attempts itself.
    ++opens_;
    setState(State::Opening);
    try {
        link_->Open();
    } catch (const PortError&) {
        // The state must leave Opening before the error goes on to the caller; the link is asked
        // what is really open.
        setState(link_->IsOpen() ? State::Open : State::Closed);
        throw;
    }
    setState(State::Open);
}

void Line::Open(OpenDone done)
{
    keeping_ = false;
    reopen_.stop();
    setState(State::Opening);
    link_->Open(told(std::move(done)));
}

void Line::Close()
{
    keeping_ = false;
    reopen_.stop();
    // An open still under way must not set the line back to Open after this.
    ++opens_;
    link_->Close();
    setState(State::Closed);
    queue_.LineClosed();
}

void Line::SwitchPort(const QString& commName)
{
    keeping_ = false;
    reopen_.stop();
    // As in Open, outdates callbacks of earlier attempts, which could otherwise overwrite the
    // state set below.
    ++opens_;
    setState(State::Opening);
    try {
        link_->SwitchPort(commName);
    } catch (const PortError&) {
        setState(State::Closed);
        throw;
    }
    setState(State::Open);
}

void Line::SwitchPort(const QString& commName, OpenDone done)
{
    keeping_ = false;
    reopen_.stop();
    setState(State::Opening);
    link_->SwitchPort(commName, told(std::move(done)));
}

}  // namespace device
