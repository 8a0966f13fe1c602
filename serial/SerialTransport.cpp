#include "SerialTransport.h"

#include <QFile>
#include <QSerialPort>

#include <cerrno>
#include <climits>

namespace seqlink {

namespace {

constexpr qsizetype kMostWaiting = 64 * 1024;  // stale input kept at an open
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

SerialTransport::SerialTransport(TransportListener& listener, QString device)
    : Transport(listener), device_(std::move(device))
{
}

SerialTransport::~SerialTransport()
{
    Close();
}

void SerialTransport::Open()
{
    Close();
    if (!deviceLock_.Take(device_)) {
        listener_.TransportOpenFailed({FailureKind::Busy, qt_error_string(EWOULDBLOCK)});
        return;
    }
    auto* port = new QSerialPort(this);
    port->setPortName(device_);
    port->setBaudRate(kBaudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    const auto fail = [this, port](const PortFailure& failure) {
        delete port;
        deviceLock_.Release();
        listener_.TransportOpenFailed(failure);
    };
    if (!port->open(QIODevice::ReadWrite)) {
        fail(SerialFailure(*port));
        return;
    }
    // What the unit sent while nobody had the port open is still in the
    // system's input buffer; taken now, it is told apart from what comes
    // after the open.
    const QByteArray stale = TakeWaiting(*port);
    if (!port->isOpen()) {
        fail({FailureKind::WentAway, port->errorString()});
        return;
    }
    port_ = port;
    ++opens_;
    connect(port, &QSerialPort::readyRead, this, [this] {
        const QByteArray bytes = port_->readAll();
        if (!bytes.isEmpty()) {
            listener_.TransportReceived(bytes);
        }
    });
    connect(port, &QSerialPort::bytesWritten, this, [this] {
        if (port_->bytesToWrite() == 0) {
            listener_.TransportDrained();
        }
    });
    connect(port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onError(static_cast<int>(error)); });
    // A pseudo-terminal refuses the modem-line ioctls; the line works all the same.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
#ifdef Q_OS_UNIX
    // A port may fail to report its line hanging up (some Qt releases only
    // loop on it); the watch sees it without waking anything meanwhile.
    hangUp_.Start(static_cast<int>(port->handle()), [this, opens = opens_] {
        // Only a number crosses to the link's thread, where the call is made.
        hungUp_.store(opens);
        QMetaObject::invokeMethod(this, "HungUp", Qt::QueuedConnection);
    });
#endif
    listener_.TransportOpened(stale);
}

void SerialTransport::Close()
{
    hangUp_.Stop();  // before the descriptor closes
    if (port_ != nullptr) {
        port_->disconnect(this);
        port_->close();
        // Possibly inside one of its own signals: deleted once that returns.
        port_->deleteLater();
        port_ = nullptr;
    }
    deviceLock_.Release();  // once the port's own descriptor is closed
}

void SerialTransport::HungUp()
{
    // Not for a port closed or opened again since.
    if (port_ != nullptr && hungUp_.exchange(0) == opens_) {
        lose({FailureKind::HungUp, {}});
    }
}

void SerialTransport::Write(const QByteArray& bytes)
{
    if (port_ != nullptr) {
        port_->write(bytes);
    }
}

void SerialTransport::onError(int error)
{
    switch (static_cast<QSerialPort::SerialPortError>(error)) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // A line that fails to read or write is gone (unplugged adapter,
        // hung-up terminal). Left open, the port repeats the error without end.
        lose({FailureKind::WentAway, port_->errorString()});
        break;
    default:
        // NoError on every open, UnsupportedOperationError from the modem
        // lines of a pseudo-terminal.
        break;
    }
}

void SerialTransport::lose(const PortFailure& failure)
{
    Close();
    listener_.TransportLost(failure);
}

}  // namespace seqlink
