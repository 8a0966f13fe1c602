#include "SerialLink.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>

namespace seqlink {

namespace {

// A switch pauses after the close and again after the name, so the old port
// settles before the new one opens; both pass on the link's thread.
constexpr int kSwitchPauseMs = 50;
// How long an owner waits for its worker to open or close a port; only a
// worker stuck in the system ever takes this long.
constexpr auto kAnswerTimeout = std::chrono::seconds(20);

// "COMn" with n from 1 to 999; 0 for any other name.
int CommNumber(const QString& name)
{
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("COM([1-9][0-9]{0,2})")));
    const QRegularExpressionMatch m = pattern.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The link's reading and writing thread: builds the worker on itself, so
// every object of the port lives there from the start.
class LinkThread : public QThread {
public:
    LinkThread(LinkChannel* channel, QObject* owner, QObject* parent)
        : QThread(parent), channel_(channel), owner_(owner)
    {
        setObjectName(QStringLiteral("seqlink"));  // the name top -H and a debugger show
    }

    LinkWorker* StartWorker()
    {
        start();
        std::unique_lock<std::mutex> lock(channel_->mutex);
        channel_->openAnswered.wait(lock, [this] { return worker_ != nullptr; });
        return worker_;
    }

protected:
    void run() override
    {
        auto worker = std::make_unique<LinkWorker>(channel_, owner_);
        {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            worker_ = worker.get();
            channel_->openAnswered.notify_all();
        }
        exec();
        // Ended under the channel's lock, which the owner takes before it
        // quits this thread and again after: what either side did before
        // is done before the other goes on (also for ThreadSanitizer, which
        // cannot see QThread's own hand-over).
        std::lock_guard<std::mutex> lock(channel_->mutex);
        worker.reset();
    }

private:
    LinkChannel* channel_;
    QObject* owner_;
    LinkWorker* worker_ = nullptr;  // guarded by channel_->mutex
};

}  // namespace

SerialLink::SerialLink(QObject* parent)
    : QObject(parent)
{
    auto* thread = new LinkThread(&channel_, this, this);
    thread_ = thread;
    worker_ = thread->StartWorker();
}

SerialLink::~SerialLink()
{
    Close();
    { std::lock_guard<std::mutex> lock(channel_.mutex); }  // see LinkThread::run
    thread_->quit();
    thread_->wait();
    { std::lock_guard<std::mutex> lock(channel_.mutex); }
}

QString SerialLink::DeviceForName(const QString& commName)
{
    const int n = CommNumber(commName);
    if (n == 0) {
        return commName;
    }
    const QByteArray override = qgetenv("SEQ_COM" + QByteArray::number(n));
    if (!override.isEmpty()) {
        return QString::fromLocal8Bit(override);
    }
#ifdef Q_OS_WIN
    return commName;
#else
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

QList<PortInfo> SerialLink::AvailablePorts()
{
    QList<PortInfo> ports;
    const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    ports.reserve(found.size());
    for (const QSerialPortInfo& info : found) {
        ports.append(PortInfo{info.portName(), info.description(), info.manufacturer(),
                              info.systemLocation()});
    }
    return ports;
}

bool SerialLink::IsNetworkName(const QString& name, QString* host, quint16* port, bool* rfc2217)
{
    // tcp://HOST:PORT or rfc2217://HOST:PORT, HOST a name or address without
    // ':', '/', '[' or ']', or an address in brackets ([::1]); PORT 1 to 65535.
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
            QStringLiteral(R"((tcp|rfc2217)://(?:\[([^\]]+)\]|([^:/\[\]]+)):([0-9]{1,5}))")),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch()) {
        return false;
    }
    const int p = m.captured(4).toInt();
    if (p < 1 || p > 65535) {
        return false;
    }
    if (host) {
        *host = m.hasCaptured(2) ? m.captured(2) : m.captured(3);
    }
    if (port) {
        *port = static_cast<quint16>(p);
    }
    if (rfc2217) {
        *rfc2217 = m.captured(1).compare(QLatin1String("rfc2217"), Qt::CaseInsensitive) == 0;
    }
    return true;
}

void SerialLink::SetCommName(const QString& name)
{
    commName_ = name;
}

void SerialLink::Open()
{
    openOrThrow(0);
}

void SerialLink::openOrThrow(int pauseMs)
{
    std::optional<PortError> failure;
    open(true, [&failure](const PortError* failed) {
        if (failed) {
            failure = *failed;
        }
    }, pauseMs);
    if (failure) {
        throw *failure;
    }
}

void SerialLink::Open(OpenDone done)
{
    open(false, done);
}

void SerialLink::open(bool waitForNetwork, const OpenDone& done, int pauseMs)
{
    if (state_ == State::Open || state_ == State::Connecting) {
        const PortError error({FailureKind::AlreadyOpen, {}});
        emit PortEvent(PortEventKind::OpenFailed, commName_, error.failure());
        if (done) {
            done(&error);
        }
        return;
    }
    if (state_ == State::Waiting) {
        Close();  // a new open ends the wait for the lost device
    }

    writes_ = 0;
    PortTarget target;
    const QString device = DeviceForName(commName_);
    if (device.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)
        || device.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive)) {
        if (!IsNetworkName(device, &target.host, &target.tcpPort, &target.rfc2217)) {
            finishOpen({FailureKind::BadName, {}}, done);
            return;
        }
        if (!waitForNetwork) {
            state_ = State::Connecting;
            pending_ = done;
            send(LinkCommand::Open(++gen_, std::move(target), false, pauseMs));
            return;
        }
    } else {
        target.device = device;
    }
    const OpenOutcome outcome = ask(LinkCommand::Open(++gen_, std::move(target), true, pauseMs));
    finishOpen(outcome.failure, done);
}

void SerialLink::finishOpen(const PortFailure& failure, const OpenDone& done)
{
    if (failure.kind == FailureKind::None) {
        state_ = State::Open;
        emit PortEvent(PortEventKind::Opened, commName_, {});
        if (done) {
            done(nullptr);
        }
        return;
    }
    state_ = State::Closed;
    emit PortEvent(PortEventKind::OpenFailed, commName_, failure);
    const PortError error(failure);
    if (done) {
        done(&error);
    }
}

void SerialLink::Close()
{
    const State was = state_;
    if (was == State::Closed) {
        return;
    }
    state_ = State::Closed;
    pending_ = nullptr;
    // Waits until the port is released, so it can be opened again at once
    // (here or by another program).
    ask(LinkCommand::Close(++gen_));
    if (was == State::Open) {
        emit PortEvent(PortEventKind::Closed, commName_, {});
    }
}

bool SerialLink::IsOpen() const
{
    return state_ == State::Open;
}

void SerialLink::SwitchPort(int n)
{
    SwitchPort(QStringLiteral("COM%1").arg(n));
}

void SerialLink::SwitchPort(const QString& commName)
{
    Close();
    SetCommName(commName);
    openOrThrow(2 * kSwitchPauseMs);
}

void SerialLink::SwitchPort(int n, OpenDone done)
{
    SwitchPort(QStringLiteral("COM%1").arg(n), std::move(done));
}

void SerialLink::SwitchPort(const QString& commName, OpenDone done)
{
    Close();
    SetCommName(commName);
    open(false, done, 2 * kSwitchPauseMs);
}

bool SerialLink::Write(const char* bytes, qsizetype count)
{
    if (bytes == nullptr || count <= 0) {
        return false;
    }
    QByteArray copy(bytes, count);
    if (state_ != State::Open) {
        emit FrameWritten(copy, false);
        return false;
    }
    // The worker sends it from its own thread; this returns at once.
    ++writes_;
    send(LinkCommand::Write(gen_, copy));
    emit FrameWritten(copy, true);
    return true;
}

void SerialLink::send(LinkCommand command)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(channel_.mutex);
        channel_.commands.push_back(std::move(command));
        wake = !channel_.workerWoken;
        channel_.workerWoken = true;
    }
    if (wake) {
        QMetaObject::invokeMethod(worker_, "Wake", Qt::QueuedConnection);
    }
}

OpenOutcome SerialLink::ask(LinkCommand command)
{
    const std::uint64_t gen = command.gen;
    send(std::move(command));
    std::unique_lock<std::mutex> lock(channel_.mutex);
    const bool answered = channel_.openAnswered.wait_for(
        lock, kAnswerTimeout, [this, gen] { return channel_.openAnswer && channel_.openAnswer->gen == gen; });
    if (!answered) {
        return {gen, {FailureKind::NoAnswer, {}}};
    }
    OpenOutcome outcome = std::move(*channel_.openAnswer);
    channel_.openAnswer.reset();
    return outcome;
}

void SerialLink::DrainEvents()
{
    // Cleared first: a receiver that runs a nested event loop (a modal box)
    // gets the next events there, each handled once and started in order.
    {
        std::lock_guard<std::mutex> lock(channel_.mutex);
        channel_.ownerWoken = false;
    }
    for (;;) {
        LinkEvent event;
        {
            std::lock_guard<std::mutex> lock(channel_.mutex);
            if (channel_.events.empty()) {
                return;
            }
            event = std::move(channel_.events.front());
            channel_.events.pop_front();
        }
        handle(event);
    }
}

void SerialLink::handle(const LinkEvent& event)
{
    if (event.gen != gen_) {
        return;  // from a port closed since
    }
    switch (event.kind) {
    case LinkEvent::Kind::Bytes:
        if (state_ == State::Open) {
            emit BytesArrived(event.bytes);
        }
        break;
    case LinkEvent::Kind::Chunk:
        if (state_ == State::Open) {
            emit ReceiveData(event.bytes);
        }
        break;
    case LinkEvent::Kind::Sent:
        if (state_ == State::Open) {
            emit FrameOnLine();
        }
        break;
    case LinkEvent::Kind::Stale:
        if (state_ == State::Open) {
            emit StaleInput(event.bytes);
        }
        break;
    case LinkEvent::Kind::Drained:
        if (state_ == State::Open && event.writes == writes_) {
            emit AllWritten();
        }
        break;
    case LinkEvent::Kind::Opened:
    case LinkEvent::Kind::OpenFailed:
        if (state_ == State::Connecting) {
            const OpenDone done = std::move(pending_);
            pending_ = nullptr;
            finishOpen(event.failure, done);
        }
        break;
    case LinkEvent::Kind::Lost:
        if (state_ == State::Open) {
            state_ = State::Waiting;
            emit PortEvent(PortEventKind::Lost, commName_, event.failure);
            emit DeviceLost(commName_);
        }
        break;
    case LinkEvent::Kind::Server:
        // What the server told while opening (or reopening) and after.
        if (state_ != State::Closed) {
            emit PortEvent(event.serverEvent, commName_, {}, event.note);
        }
        break;
    case LinkEvent::Kind::Reconnected:
        if (state_ == State::Waiting) {
            state_ = State::Open;
            emit PortEvent(PortEventKind::Reconnected, commName_, {});
            emit DeviceReconnected(commName_);
        }
        break;
    }
}

}  // namespace seqlink
