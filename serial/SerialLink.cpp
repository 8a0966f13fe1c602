#include "SerialLink.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>

namespace seqlink {

namespace {

constexpr qint32 kBaudRate = 9600;
constexpr unsigned long kSwitchPauseMs = 50;
constexpr std::int64_t kNsPerMs = 1'000'000;

// "COMn" with n >= 1; 0 for any other name.
int CommNumber(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^COM([1-9][0-9]{0,2})$"));
    const QRegularExpressionMatch m = re.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The system's reason behind a failed open, in plain words.
QString OpenFailureReason(const QSerialPort& port)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("no such device");
    case QSerialPort::PermissionError:
        // Qt reports a device held by another program (its lock file) as a
        // permission error too; its text tells the two apart.
        if (port.errorString().contains(QStringLiteral("lock"), Qt::CaseInsensitive)) {
            return QStringLiteral("busy: another program holds it");
        }
        return QStringLiteral("permission denied");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("not a serial line");
    case QSerialPort::OpenError:
        return QStringLiteral("already open");
    default:
        return port.errorString();
    }
}

}  // namespace

QString HexEcho(const QByteArray& frame, bool leadingSpace)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(frame.size() * 3 + 1);
    if (leadingSpace) {
        text += QLatin1Char(' ');
    }
    for (const char c : frame) {
        const auto b = static_cast<unsigned char>(c);
        text += QLatin1Char(kDigits[b >> 4]);
        text += QLatin1Char(kDigits[b & 0x0F]);
        text += QLatin1Char(' ');
    }
    return text;
}

SerialLink::SerialLink(QObject* parent)
    : QObject(parent), port_(new QSerialPort(this))
{
    clock_.start();

    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    connect(&silence_, &QTimer::timeout, this, &SerialLink::onSilence);

    connect(port_, &QSerialPort::readyRead, this, &SerialLink::onReadyRead);
    connect(port_, &QSerialPort::bytesWritten, this, [this] {
        if (port_->bytesToWrite() == 0) {
            emit AllWritten();
        }
    });
    connect(port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onError(static_cast<int>(error)); });
}

SerialLink::~SerialLink()
{
    Close();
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

void SerialLink::SetCommName(const QString& name)
{
    commName_ = name;
}

void SerialLink::Open()
{
    if (port_->isOpen()) {
        emit PortEvent(PortEventKind::OpenFailed, commName_, QStringLiteral("already open"));
        throw PortError(PortErrorText::kAlreadyOpen, "already open");
    }
    port_->setPortName(DeviceForName(commName_));
    port_->setBaudRate(kBaudRate);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);

    if (!port_->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port_->error();
        const QString reason = OpenFailureReason(*port_);
        emit PortEvent(PortEventKind::OpenFailed, commName_, reason);
        // ENOTTY from the terminal ioctls: the name opened, but not as a serial line.
        if (error == QSerialPort::UnsupportedOperationError) {
            throw PortError(PortErrorText::kNotACommHandle, reason.toStdString());
        }
        throw PortError(PortErrorText::kCannotOpen, reason.toStdString());
    }

    // A pseudo-terminal refuses the modem-line ioctls; the line works all the same.
    port_->setDataTerminalReady(true);
    port_->setRequestToSend(true);

    assembler_ = ChunkAssembler{};
#ifdef Q_OS_UNIX
    // A port may fail to report its line hanging up (some Qt releases only
    // loop on it); the watch sees it without waking this thread meanwhile.
    // (On Windows an unplugged adapter fails the port's reads with a
    // resource error, which onError turns into DeviceLost.)
    hangUp_.Start(static_cast<int>(port_->handle()), [this, opened = ++opened_] {
        QMetaObject::invokeMethod(
            this,
            [this, opened] {
                if (opened == opened_ && port_->isOpen()) {
                    loseDevice();
                }
            },
            Qt::QueuedConnection);
    });
#endif
    emit PortEvent(PortEventKind::Opened, commName_, QString());
}

void SerialLink::Close()
{
    silence_.stop();
    ++opened_;
    hangUp_.Stop();  // before the descriptor closes
    // Bytes of an unfinished chunk belong to this port; they must not lead
    // the first chunk of the next one.
    assembler_ = ChunkAssembler{};
    if (port_->isOpen()) {
        port_->close();
        emit PortEvent(PortEventKind::Closed, commName_, QString());
    }
}

bool SerialLink::IsOpen() const
{
    return port_->isOpen();
}

void SerialLink::SwitchPort(int n)
{
    SwitchPort(QStringLiteral("COM%1").arg(n));
}

void SerialLink::SwitchPort(const QString& commName)
{
    Close();
    QThread::msleep(kSwitchPauseMs);
    SetCommName(commName);
    QThread::msleep(kSwitchPauseMs);
    Open();
}

bool SerialLink::Write(const char* bytes, qsizetype count)
{
    if (!port_->isOpen() || bytes == nullptr || count <= 0) {
        if (bytes != nullptr && count > 0) {
            emit FrameWritten(QByteArray(bytes, count), false);
        }
        return false;
    }
    // QSerialPort copies into its write buffer and sends from the event loop.
    const bool sent = port_->write(bytes, count) == count;
    emit FrameWritten(QByteArray(bytes, count), sent);
    return sent;
}

void SerialLink::Transmit(const QByteArray& frame, EchoStyle style,
                          const std::function<void(const QString&)>& showEcho)
{
    const auto show = [&showEcho](const QString& text) {
        if (showEcho) {
            showEcho(text);
        }
    };
    if (style == EchoStyle::Korvel) {
        Write(frame);
        show(HexEcho(frame, true));
    } else {
        show(QString());
        Write(frame);
        show(HexEcho(frame, false));
    }
}

void SerialLink::onReadyRead()
{
    const QByteArray bytes = port_->readAll();
    if (bytes.isEmpty()) {
        return;
    }
    emit BytesArrived(bytes);
    const std::int64_t now = clock_.nsecsElapsed();
    const auto done = assembler_.Arrive(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        static_cast<std::size_t>(bytes.size()), now);
    for (const auto& chunk : done) {
        queueChunk(chunk);
    }
    // Chunks are handed out from an event of their own, never from inside
    // readyRead: QSerialPort does not emit readyRead again while its handler
    // runs, so a receiver that opens a modal box would hold back every
    // later byte until the box closes (and keep the last ones forever when
    // nothing more arrives).
    if (!ready_.empty() && !deliveryPosted_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                deliveryPosted_ = false;
                deliver();
            },
            Qt::QueuedConnection);
    }
    if (!assembler_.HasPending()) {
        silence_.stop();
        return;
    }
    armSilence(now);
}

void SerialLink::armSilence(std::int64_t nowNs)
{
    // Whole milliseconds up to the deadline. A precise timer fires a little
    // after its time; one that fires at or before the deadline is re-armed.
    const std::int64_t remaining = assembler_.DeadlineNs() - nowNs;
    const std::int64_t ms = remaining <= 0 ? 1 : (remaining + kNsPerMs - 1) / kNsPerMs;
    silence_.start(static_cast<int>(ms));
}

void SerialLink::onSilence()
{
    const std::int64_t now = clock_.nsecsElapsed();
    const ChunkAssembler::Chunk chunk = assembler_.Expire(now);
    if (!chunk.empty()) {
        queueChunk(chunk);
        deliver();
        return;
    }
    if (assembler_.HasPending()) {
        armSilence(now);  // fired too early: wait out the rest
    }
}

void SerialLink::queueChunk(const ChunkAssembler::Chunk& chunk)
{
    ready_.emplace_back(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(chunk.size()));
}

void SerialLink::deliver()
{
    // A receiver may run a nested event loop (a modal box) in which this is
    // entered again: each chunk leaves the queue before it is handed out, so
    // every chunk is delivered once and their handling starts in order.
    while (!ready_.empty()) {
        const QByteArray chunk = std::move(ready_.front());
        ready_.pop_front();
        emit ReceiveData(chunk);
    }
}

void SerialLink::onError(int error)
{
    switch (static_cast<QSerialPort::SerialPortError>(error)) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // A line that fails to read or write is gone (unplugged adapter,
        // hung-up terminal). Left open, the port repeats the error without end.
        if (port_->isOpen()) {
            loseDevice();
        }
        break;
    default:
        // NoError on every open, UnsupportedOperationError from the modem
        // lines of a pseudo-terminal, and the reasons of a failed open (which
        // Open turns into its PortError).
        break;
    }
}

void SerialLink::loseDevice()
{
    Close();
    emit PortEvent(PortEventKind::Lost, commName_, QStringLiteral("the device went away"));
    emit DeviceLost(commName_);
}

}  // namespace seqlink
