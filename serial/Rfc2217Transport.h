// A network serial port that speaks Telnet with the Com Port option
// (rfc2217://HOST:PORT): once connected it sets the server's line to 9600
// 8N1 (no flow control, DTR and RTS raised, the server's buffers purged)
// and counts as open when the line settings are answered. The Telnet is
// taken out of what it receives and what it sends is escaped; what the
// server tells of its line goes to the listener.
#pragma once

#include <QTimer>

#include <cstdint>
#include <optional>

#include "TcpTransport.h"
#include "TelnetStream.h"

namespace seqlink {

class Rfc2217Transport : public TcpTransport {
public:
    // How long an open waits for the answers a server may leave out (flow
    // control, DTR, RTS, purge) once the line settings are answered.
    static constexpr int kOptionalAnswersMs = 250;

    Rfc2217Transport(TransportListener& listener, QString host, quint16 port);
    ~Rfc2217Transport() override;

    void Close() override;
    void Write(const QByteArray& bytes) override;

protected:
    void connected() override;
    void arrived(const QByteArray& bytes) override;

private:
    void serverSaid(const TelnetStream::Event& event);
    void sendLineSettings();
    void settingAnswered(std::uint8_t code, const TelnetStream::Bytes& value);
    void negotiated();
    void sendTelnet(const TelnetStream::Bytes& bytes);

    std::optional<TelnetStream> telnet_;  // while connected
    bool settingsSent_ = false;
    unsigned settingsAwaited_ = 0;  // bit n: the answer to Com Port command n
    unsigned controlsAwaited_ = 0;  // bit n: the answer to SET-CONTROL n
    QByteArray early_;              // data received while negotiating: stale once open
    QTimer optionalAnswers_;
};

}  // namespace seqlink
