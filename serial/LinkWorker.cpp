#include "LinkWorker.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QCoreApplication>
#include <QNetworkProxy>
#include <QSerialPort>
#include <QTcpSocket>

#include <cerrno>
#include <climits>

#include "SerialLink.h"


namespace seqlink {

namespace {

constexpr qint32 kBaudRate = 9600;
constexpr qsizetype kMostWaiting = 64 * 1024;  // stale input kept at an open
constexpr std::int64_t kNsPerMs = 1'000'000;
#ifdef NAME_MAX
constexpr int kNameMax = NAME_MAX;
#else
constexpr int kNameMax = 255;
#endif

// True when the lock file that keeps other programs off the device could
// not even be named: QSerialPort follows the UUCP convention, "LCK.." and
// the device's name below /dev with '/' written as '_', one file name that
// the system refuses beyond NAME_MAX bytes (ENAMETOOLONG).
bool LockNameTooLong([[maybe_unused]] const QString& device)
{
#ifdef Q_OS_UNIX
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QFile::encodeName(QStringLiteral("LCK..") + name).size() > kNameMax;
#else
    return false;
#endif
}

// Why a serial open failed.
PortFailure SerialFailure(const QSerialPort& port)
{
    const QString system = port.errorString();
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {FailureKind::NoSuchDevice, system};
    case QSerialPort::PermissionError:
        // Qt reports any failure to take the device's lock file as a
        // permission error too, in words that name the lock; and a device
        // another program holds in exclusive mode (EBUSY) as well.
        if (system.contains(QStringLiteral("lock"), Qt::CaseInsensitive)) {
            if (LockNameTooLong(port.portName())) {
                return {FailureKind::NameTooLong, qt_error_string(ENAMETOOLONG)};
            }
            return {FailureKind::Busy, system};
        }
        if (system == qt_error_string(EBUSY)) {
            return {FailureKind::Busy, system};
        }
        return {FailureKind::PermissionDenied, system};
    case QSerialPort::UnsupportedOperationError:
        // ENOTTY from the terminal ioctls: the name opened, but not as a serial line.
        return {FailureKind::NotASerialLine, system};
    case QSerialPort::OpenError:
        return {FailureKind::AlreadyOpen, system};
    default:
        return {FailureKind::Other, system};
    }
}

// Why a network port failed to connect, or its connection ended.
PortFailure SocketFailure(const QTcpSocket& socket)
{
    const QString system = socket.errorString();
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return {FailureKind::Refused, system};
    case QAbstractSocket::HostNotFoundError:
        return {FailureKind::HostNotFound, system};
    case QAbstractSocket::SocketTimeoutError:
        return {FailureKind::TimedOut, system};
    case QAbstractSocket::RemoteHostClosedError:
        return {FailureKind::ServerClosed, system};
    default:
        return {FailureKind::Other, system};
    }
}

// Everything the system holds for a port just opened, read at once (up to
// a bound, for a line that never falls silent). Nothing is connected to the
// port yet, so none of it reaches the chunk rule.
QByteArray TakeWaiting(QSerialPort& port)
{
    QByteArray waiting;
    while (waiting.size() < kMostWaiting && port.waitForReadyRead(0)) {
        waiting += port.readAll();
    }
    if (port.isOpen()) {
        port.clearError();  // the last wait ends in a time-out, which is no fault
    }
    return waiting;
}

}  // namespace

LinkWorker::LinkWorker(LinkChannel* channel, QObject* owner)
    : channel_(channel), owner_(owner), silence_(this), connectTimeout_(this), retry_(this), optionalAnswers_(this)
{
    // Made on the link's thread: every time its loop goes to wait, the
    // clock notes it, so a read can be stamped with when the line woke it.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { wakeClock_.Waiting(); }, Qt::DirectConnection);
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    connect(&silence_, &QTimer::timeout, this, &LinkWorker::onSilence);
    connectTimeout_.setSingleShot(true);
    connectTimeout_.setTimerType(Qt::PreciseTimer);  // a coarse one may end 5 % early
    connect(&connectTimeout_, &QTimer::timeout, this,
            [this] { openFailed({negotiating_ ? FailureKind::NotNegotiated : FailureKind::TimedOut, {}}); });
    optionalAnswers_.setSingleShot(true);
    connect(&optionalAnswers_, &QTimer::timeout, this, &LinkWorker::negotiated);
    // Once a second while waiting for a lost device; a coarse timer is
    // enough and lets the system bundle the wake-ups.
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::CoarseTimer);
    connect(&retry_, &QTimer::timeout, this, &LinkWorker::retry);
}

LinkWorker::~LinkWorker()
{
    closeDevice();
}

void LinkWorker::Wake()
{
    if (connected_ && hungUp_.exchange(0) == opens_) {
        loseDevice({FailureKind::HungUp, {}});
    }
    std::deque<LinkCommand> commands;
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->workerWoken = false;
        commands.swap(channel_->commands);
    }
    for (LinkCommand& c : commands) {
        run(c);
    }
}

void LinkWorker::run(LinkCommand& command)
{
    switch (command.kind) {
    case LinkCommand::Open:
        gen_ = command.gen;
        writes_ = 0;
        open(command.target, command.reportBySlot);
        break;
    case LinkCommand::Close:
        closeDevice();
        retrying_ = false;
        retry_.stop();
        gen_ = command.gen;
        {
            // The owner waits until the port is released.
            std::lock_guard<std::mutex> lock(channel_->mutex);
            channel_->openAnswer = OpenOutcome{command.gen, {}};
            // Under the lock: the owner may return and destroy the channel
            // as soon as it sees the answer.
            channel_->openAnswered.notify_all();
        }
        break;
    case LinkCommand::Write:
        if (command.gen != gen_) {
            break;
        }
        ++writes_;
        if (connected_) {
            if (telnet_) {
                TelnetStream::Bytes escaped;
                TelnetStream::Escape(reinterpret_cast<const std::uint8_t*>(command.bytes.constData()),
                                     static_cast<std::size_t>(command.bytes.size()), escaped);
                device_->write(reinterpret_cast<const char*>(escaped.data()), static_cast<qint64>(escaped.size()));
            } else {
                device_->write(command.bytes);
            }
            // In order with the reads: whatever was read before this came
            // before the frame went out.
            post({LinkEvent::Sent, gen_, {}, writes_, {}, 0, {}});
        }
        break;
    }
}

void LinkWorker::open(const PortTarget& target, bool reportBySlot)
{
    closeDevice();
    retrying_ = false;
    retry_.stop();
    target_ = target;
    reportBySlot_ = reportBySlot;
    if (target_.IsNetwork()) {
        startConnecting();
    } else {
        openSerial();
    }
}

void LinkWorker::openSerial()
{
    if (!deviceLock_.Take(target_.device)) {
        openFailed({FailureKind::Busy, qt_error_string(EWOULDBLOCK)});
        return;
    }
    auto* port = new QSerialPort(this);
    port->setPortName(target_.device);
    port->setBaudRate(kBaudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        const PortFailure failure = SerialFailure(*port);
        delete port;
        openFailed(failure);
        return;
    }
    // What the unit sent while nobody had the port open is still in the
    // system's input buffer; taken now, it is told apart from what comes
    // after the open.
    const QByteArray stale = TakeWaiting(*port);
    if (!port->isOpen()) {
        const PortFailure failure{FailureKind::WentAway, port->errorString()};
        delete port;
        openFailed(failure);
        return;
    }
    serial_ = port;
    device_ = port;
    connect(port, &QSerialPort::readyRead, this, &LinkWorker::onReadyRead);
    connect(port, &QSerialPort::bytesWritten, this, &LinkWorker::onBytesWritten);
    connect(port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onSerialError(static_cast<int>(error)); });
    // A pseudo-terminal refuses the modem-line ioctls; the line works all the same.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    opened();
    if (!stale.isEmpty()) {
        post({LinkEvent::Stale, gen_, stale, 0, {}, 0, {}});
    }
#ifdef Q_OS_UNIX
    // A port may fail to report its line hanging up (some Qt releases only
    // loop on it); the watch sees it without waking anything meanwhile.
    hangUp_.Start(static_cast<int>(port->handle()), [this, opens = opens_] {
        hungUp_.store(opens);
        QMetaObject::invokeMethod(this, "Wake", Qt::QueuedConnection);
    });
#endif
}

void LinkWorker::startConnecting()
{
    auto* socket = new QTcpSocket(this);
    // Straight to the device server: a proxy the system or the environment
    // names is meant for the web and would only stand in the way.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket_ = socket;
    device_ = socket;
    connect(socket, &QTcpSocket::connected, this, &LinkWorker::onSocketConnected);
    connect(socket, &QTcpSocket::readyRead, this, &LinkWorker::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &LinkWorker::onBytesWritten);
    connect(socket, &QTcpSocket::errorOccurred, this, &LinkWorker::onSocketError);
    connect(socket, &QTcpSocket::disconnected, this, &LinkWorker::onSocketGone);
    connectTimeout_.start(kConnectTimeoutMs);
    socket->connectToHost(target_.host, target_.tcpPort);
}

void LinkWorker::onSocketConnected()
{
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // small frames, wanted at once
    if (target_.rfc2217) {
        // Open once the server has set the line; the connect time-out
        // covers the negotiation too.
        telnet_.emplace();
        negotiating_ = true;
        settingsSent_ = false;
        early_.clear();
        const TelnetStream::Bytes offer = telnet_->Start();
        socket_->write(reinterpret_cast<const char*>(offer.data()), static_cast<qint64>(offer.size()));
        return;
    }
    connectTimeout_.stop();
    opened();
}

void LinkWorker::serverSaid(const TelnetStream::Event& event)
{
    switch (event.kind) {
    case TelnetStream::Event::ComPortAgreed:
        if (negotiating_ && !settingsSent_) {
            sendLineSettings();
        }
        break;
    case TelnetStream::Event::ComPortRefused:
        if (negotiating_) {
            openFailed({FailureKind::NoComPortOption, {}});
        }
        break;
    case TelnetStream::Event::ComPortAnswer:
        if (negotiating_) {
            settingAnswered(event.code, event.value);
        }
        break;
    case TelnetStream::Event::LineState:
    case TelnetStream::Event::ModemState: {
        ServerNote note;
        note.bits = event.value.front();
        postServer(static_cast<int>(event.kind == TelnetStream::Event::LineState ? PortEventKind::LineState
                                                                                  : PortEventKind::ModemState),
                   note);
        break;
    }
    }
}

void LinkWorker::sendLineSettings()
{
    using namespace telnet;
    settingsSent_ = true;
    TelnetStream::Bytes out = TelnetStream::SetBaudRate(kBaudRate);
    const auto add = [&out](std::uint8_t command, std::uint8_t value) {
        const TelnetStream::Bytes c = TelnetStream::ComPort(command, {value});
        out.insert(out.end(), c.begin(), c.end());
    };
    add(kSetDataSize, 8);
    add(kSetParity, kParityNone);
    add(kSetStopSize, kStopBits1);
    add(kSetControl, kControlNoFlow);
    add(kSetControl, kControlDtrOn);
    add(kSetControl, kControlRtsOn);
    // What the server holds from before the connection is not ours.
    add(kPurgeData, kPurgeBoth);
    settingsAwaited_ = 1U << kSetBaudRate | 1U << kSetDataSize | 1U << kSetParity | 1U << kSetStopSize
                       | 1U << kPurgeData;
    controlsAwaited_ = 1U << kControlNoFlow | 1U << kControlDtrOn | 1U << kControlRtsOn;
    socket_->write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()));
}

void LinkWorker::settingAnswered(std::uint8_t code, const TelnetStream::Bytes& value)
{
    using namespace telnet;
    quint32 number = 0;
    for (std::size_t i = 0; i < value.size() && i < 4; ++i) {
        number = number << 8 | value[i];
    }
    const auto expect = [this, number](quint32 wanted, FailureKind wrong) {
        if (number != wanted) {
            openFailed({wrong, {}, number});
            return false;
        }
        return true;
    };
    switch (code) {
    case kSetBaudRate:
        if (!expect(static_cast<quint32>(kBaudRate), FailureKind::WrongBaudRate)) {
            return;
        }
        break;
    case kSetDataSize:
        if (!expect(8, FailureKind::WrongDataSize)) {
            return;
        }
        break;
    case kSetParity:
        if (!expect(kParityNone, FailureKind::WrongParity)) {
            return;
        }
        break;
    case kSetStopSize:
        if (!expect(kStopBits1, FailureKind::WrongStopSize)) {
            return;
        }
        break;
    case kSetControl:
        if (number < 32) {
            controlsAwaited_ &= ~(1U << number);
        }
        break;
    case kPurgeData:
        break;
    default:
        return;
    }
    settingsAwaited_ &= ~(1U << code);
    constexpr unsigned kLine = 1U << kSetBaudRate | 1U << kSetDataSize | 1U << kSetParity | 1U << kSetStopSize;
    if ((settingsAwaited_ & kLine) != 0) {
        return;
    }
    // The line is set; what is still missing, a server may never send.
    connectTimeout_.stop();
    if (settingsAwaited_ == 0 && controlsAwaited_ == 0) {
        negotiated();
    } else if (!optionalAnswers_.isActive()) {
        optionalAnswers_.start(kOptionalAnswersMs);
    }
}

void LinkWorker::negotiated()
{
    if (!negotiating_) {
        return;
    }
    optionalAnswers_.stop();
    negotiating_ = false;
    postServer(static_cast<int>(PortEventKind::LineSet), {});
    const bool purgeMissing = (settingsAwaited_ & (1U << telnet::kPurgeData)) != 0;
    if (controlsAwaited_ != 0 || purgeMissing) {
        ServerNote note;
        note.controlUnanswered = controlsAwaited_ != 0;
        note.purgeUnanswered = purgeMissing;
        postServer(static_cast<int>(PortEventKind::SettingsUnanswered), note);
    }
    // Nothing was sent yet: whatever came is from before.
    const QByteArray early = std::move(early_);
    early_.clear();
    opened();
    if (!early.isEmpty()) {
        post({LinkEvent::Stale, gen_, early, 0, {}, 0, {}});
    }
}

void LinkWorker::postServer(int kind, const ServerNote& note)
{
    post({LinkEvent::Server, gen_, {}, 0, {}, kind, note});
}

void LinkWorker::opened()
{
    connected_ = true;
    ++opens_;
    assembler_ = ChunkAssembler{};
    if (retrying_) {
        retrying_ = false;
        post({LinkEvent::Reconnected, gen_, {}, 0, {}, 0, {}});
    } else if (reportBySlot_) {
        {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            channel_->openAnswer = OpenOutcome{gen_, {}};
            // Under the lock: the owner may return and destroy the channel
            // as soon as it sees the answer.
            channel_->openAnswered.notify_all();
        }
    } else {
        post({LinkEvent::Opened, gen_, {}, 0, {}, 0, {}});
    }
}

void LinkWorker::openFailed(const PortFailure& failure)
{
    closeDevice();
    if (retrying_) {
        retry_.start(kRetryMs);  // still gone; try again in a second
        return;
    }
    if (reportBySlot_) {
        {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            channel_->openAnswer = OpenOutcome{gen_, failure};
            // Under the lock: the owner may return and destroy the channel
            // as soon as it sees the answer.
            channel_->openAnswered.notify_all();
        }
    } else {
        post({LinkEvent::OpenFailed, gen_, {}, 0, failure, 0, {}});
    }
}

void LinkWorker::closeDevice()
{
    silence_.stop();
    connectTimeout_.stop();
    hangUp_.Stop();  // before the descriptor closes
    // Bytes of an unfinished chunk belong to this port; they must not lead
    // the first chunk of the next one.
    assembler_ = ChunkAssembler{};
    connected_ = false;
    telnet_.reset();
    negotiating_ = false;
    optionalAnswers_.stop();
    early_.clear();
    if (device_ == nullptr) {
        deviceLock_.Release();
        return;
    }
    device_->disconnect(this);
    if (socket_ != nullptr) {
        socket_->abort();
    } else {
        device_->close();
    }
    deviceLock_.Release();  // once the port's own descriptor is closed
    // Possibly inside one of its own signals: deleted once that returns.
    device_->deleteLater();
    device_ = nullptr;
    serial_ = nullptr;
    socket_ = nullptr;
}

void LinkWorker::onReadyRead()
{
    if (!connected_ && !negotiating_) {
        return;
    }
    QByteArray bytes = device_->readAll();
    if (bytes.isEmpty()) {
        return;
    }
    // Stamped now, for the data bytes this read carried.
    const std::int64_t woken = wakeClock_.WokenNs();
    if (telnet_) {
        TelnetStream::Bytes data;
        telnet_->Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                      data);
        const TelnetStream::Bytes replies = telnet_->TakeReplies();
        if (!replies.empty()) {
            socket_->write(reinterpret_cast<const char*>(replies.data()), static_cast<qint64>(replies.size()));
        }
        bytes = QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
        if (negotiating_) {
            // Before the open: nothing asked yet, so nothing here is an answer.
            early_ += bytes.left(kMostWaiting - early_.size());
            bytes.clear();
        }
        for (const TelnetStream::Event& event : telnet_->TakeEvents()) {
            serverSaid(event);
            if (!telnet_) {
                return;  // the open failed on what the server said
            }
        }
        if (bytes.isEmpty() || !connected_) {
            return;  // Telnet alone: no data, and no silence restarted
        }
    }
    post({LinkEvent::Bytes, gen_, bytes, 0, {}, 0, {}});
    const auto done = assembler_.Arrive(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        static_cast<std::size_t>(bytes.size()), woken);
    for (const auto& chunk : done) {
        post({LinkEvent::Chunk, gen_,
              QByteArray(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(chunk.size())), 0, {}, 0, {}});
    }
    armSilence();
}

void LinkWorker::onSilence()
{
    const ChunkAssembler::Chunk chunk = assembler_.Expire(wakeClock_.WokenNs());
    if (!chunk.empty()) {
        post({LinkEvent::Chunk, gen_,
              QByteArray(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(chunk.size())), 0, {}, 0, {}});
    }
    armSilence();
}

void LinkWorker::armSilence()
{
    if (!assembler_.HasPending()) {
        silence_.stop();
        return;
    }
    // Whole milliseconds from now up to the deadline. A precise timer fires
    // a little after its time; one that fires at or before the deadline is
    // re-armed.
    const std::int64_t remaining = assembler_.DeadlineNs() - WakeClock::NowNs();
    silence_.start(static_cast<int>(remaining <= 0 ? 1 : (remaining + kNsPerMs - 1) / kNsPerMs));
}

void LinkWorker::onBytesWritten()
{
    if (connected_ && device_->bytesToWrite() == 0) {
        post({LinkEvent::Drained, gen_, {}, writes_, {}, 0, {}});
    }
}

void LinkWorker::onSerialError(int error)
{
    switch (static_cast<QSerialPort::SerialPortError>(error)) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // A line that fails to read or write is gone (unplugged adapter,
        // hung-up terminal). Left open, the port repeats the error without end.
        if (connected_) {
            loseDevice({FailureKind::WentAway, serial_->errorString()});
        }
        break;
    default:
        // NoError on every open, UnsupportedOperationError from the modem
        // lines of a pseudo-terminal.
        break;
    }
}

void LinkWorker::onSocketError()
{
    if (socket_ == nullptr) {
        return;
    }
    const PortFailure failure = SocketFailure(*socket_);
    if (connected_) {
        loseDevice(failure);
    } else {
        openFailed(failure);
    }
}

void LinkWorker::onSocketGone()
{
    if (connected_) {
        loseDevice({FailureKind::ServerClosed, {}});
    } else if (negotiating_) {
        openFailed({FailureKind::ServerClosed, {}});
    }
}

void LinkWorker::loseDevice(const PortFailure& failure)
{
    closeDevice();
    post({LinkEvent::Lost, gen_, {}, 0, failure, 0, {}});
    retrying_ = true;
    retry_.start(kRetryMs);
}

void LinkWorker::retry()
{
    if (!retrying_) {
        return;
    }
    if (target_.IsNetwork()) {
        startConnecting();
    } else {
        openSerial();
    }
}

void LinkWorker::post(LinkEvent event)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        channel_->events.push_back(std::move(event));
        wake = !channel_->ownerWoken;
        channel_->ownerWoken = true;
    }
    if (wake) {
        QMetaObject::invokeMethod(owner_, "DrainEvents", Qt::QueuedConnection);
    }
}

}  // namespace seqlink
