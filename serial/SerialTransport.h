// A serial device: 9600 8N1 without flow control, DTR and RTS raised. The
// device's own lock is taken before the port opens and held while it is
// open; a watch on a thread of its own sees the line hang up even when the
// port reports nothing.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

#include "DeviceLock.h"
#include "HangUpWatch.h"
#include "Transport.h"

class QSerialPort;

namespace seqlink {

class SerialTransport : public Transport {
    Q_OBJECT
public:
    SerialTransport(TransportListener& listener, QString device);
    ~SerialTransport() override;

    void Open() override;
    void Close() override;
    void Write(const QByteArray& bytes) override;

    // Queued by the hang-up watch.
    Q_INVOKABLE void HungUp();

private:
    void onError(int error);
    void lose(const PortFailure& failure);

    const QString device_;
    QSerialPort* port_ = nullptr;  // the open port, null when none
    HangUpWatch hangUp_;
    DeviceLock deviceLock_;   // held while the port is open
    std::uint64_t opens_ = 0;  // every open, so a hang-up of an earlier one is told apart
    std::atomic<std::uint64_t> hungUp_{0};  // the open whose line hung up (set by the watch)
};

}  // namespace seqlink
