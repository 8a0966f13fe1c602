/*
 * Runs the Telnet layer between the TCP connection and the listener, and holds back the open until
 * the server has confirmed the line. Once connected, each read goes through the Telnet parser,
 * which splits it into data, replies to send and events. Agreement on the Com Port option triggers
 * the settings, and each answer clears a bit in one of two masks. When these are empty, or a short
 * timer ends, the port is reported open. The parser exists only from connecting until Close, so
 * its absence tells a running read that the connection is over.
 */
#include "Rfc2217Transport.h"

namespace seqlink {

namespace {

constexpr qsizetype kMostEarly = 64 * 1024;  // data kept from before the open

}  // namespace

Rfc2217Transport::Rfc2217Transport(TransportListener& listener, QString host, quint16 port)
    : TcpTransport(listener, std::move(host), port), optionalAnswers_(this)
{
    optionalAnswers_.setSingleShot(true);
    connect(&optionalAnswers_, &QTimer::timeout, this, &Rfc2217Transport::negotiated);
}

Rfc2217Transport::~Rfc2217Transport()
{
    // Named with its class because a destructor does not dispatch to further overrides; the base
    // destructor could no longer reach this version.
    Rfc2217Transport::Close();
}

void Rfc2217Transport::Close()
{
    TcpTransport::Close();
    telnet_.reset();
    optionalAnswers_.stop();
    early_.clear();
}

void Rfc2217Transport::Write(const QByteArray& bytes)
{
    TelnetStream::Bytes escaped;
    // In Telnet the byte 255 starts a command, so a 255 in the data must be escaped or the server
    // would take what follows as one.
    TelnetStream::Escape(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size()), escaped);
    sendTelnet(escaped);
}

void Rfc2217Transport::connected()
{
    // Open once the server has set the line; the connect time-out covers
    // the negotiation too.
    negotiate();
    // A fresh parser for each connection, so a command cut off in the last one cannot swallow the
    // first bytes of this one.
    telnet_.emplace();
    settingsSent_ = false;
    early_.clear();
    sendTelnet(telnet_->Start());
}

void Rfc2217Transport::arrived(const QByteArray& bytes)
{
    TelnetStream::Bytes data;
    telnet_->Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                  data);
    // Replies go out before the events are handled: an event can end the connection and take the
    // parser with it, and the settings must follow the option replies.
    sendTelnet(telnet_->TakeReplies());
    QByteArray received(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    if (state() == State::Negotiating) {
        // Before the open: nothing asked yet, so nothing here is an answer.
        early_ += received.left(kMostEarly - early_.size());
        // Cleared even if an event below opens the port, since these bytes are then handed over as
        // early data and must not arrive twice. The cap keeps the oldest: with 65,000 bytes held,
        // 536 more fit.
        received.clear();
    }
    for (const TelnetStream::Event& event : telnet_->TakeEvents()) {
        serverSaid(event);
        if (!telnet_) {
            return;  // the open failed on what the server said
        }
    }
    if (!received.isEmpty() && state() == State::Open) {
        listener_.TransportReceived(received);
    }
}

void Rfc2217Transport::serverSaid(const TelnetStream::Event& event)
{
    const bool negotiating = state() == State::Negotiating;
    switch (event.kind) {
    case TelnetStream::Event::ComPortAgreed:
        // A repeated agreement must not send the settings again, which would also set the masks
        // back to waiting.
        if (negotiating && !settingsSent_) {
            sendLineSettings();
        }
        break;
    case TelnetStream::Event::ComPortRefused:
        if (negotiating) {
            openFailed({FailureKind::NoComPortOption, {}});
        }
        break;
    case TelnetStream::Event::ComPortAnswer:
        if (negotiating) {
            settingAnswered(event.code, event.value);
        }
        break;
    case TelnetStream::Event::LineState:
    case TelnetStream::Event::ModemState: {
        ServerNote note;
        note.bits = event.value.front();
        listener_.TransportServerSaid(
            event.kind == TelnetStream::Event::LineState ? PortEventKind::LineState : PortEventKind::ModemState, note);
        break;
    }
    }
}

void Rfc2217Transport::sendLineSettings()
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
    // The three control requests share one command code, so their answers are told apart by value
    // and tracked in a mask of their own.
    controlsAwaited_ = 1U << kControlNoFlow | 1U << kControlDtrOn | 1U << kControlRtsOn;
    sendTelnet(out);
}

void Rfc2217Transport::settingAnswered(std::uint8_t code, const TelnetStream::Bytes& value)
{
    using namespace telnet;
    quint32 number = 0;
    for (std::size_t i = 0; i < value.size() && i < 4; ++i) {
        // Highest byte first: 0, 0, 37, 128 gives 37 * 256 + 128 = 9600. Bytes after the fourth
        // are ignored, and an empty value counts as 0.
        number = number << 8 | value[i];
    }
    const auto expect = [this, number](quint32 wanted, FailureKind wrong) {
        if (number != wanted) {
            // The server may answer with the value it really uses, so a different one fails the
            // open and is passed along for the report.
            openFailed({wrong, {}, number});
            return false;
        }
        return true;
    };
    switch (code) {
    case kSetBaudRate:
        if (!expect(kBaudRate, FailureKind::WrongBaudRate)) {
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
        // Keeps the shift within the 32 bits of the mask; a control value that was not awaited
        // clears nothing.
        if (number < 32) {
            controlsAwaited_ &= ~(1U << number);
        }
        break;
    case kPurgeData:
        break;
    default:
        return;
    }
    // For a control answer this clears a bit that was never set, so only the other mask changes.
    settingsAwaited_ &= ~(1U << code);
    constexpr unsigned kLine = 1U << kSetBaudRate | 1U << kSetDataSize | 1U << kSetParity | 1U << kSetStopSize;
    if ((settingsAwaited_ & kLine) != 0) {
        return;
    }
    // The line is set; what is still missing, a server may never send.
    stopConnectTimeout();
    if (settingsAwaited_ == 0 && controlsAwaited_ == 0) {
        negotiated();
    } else if (!optionalAnswers_.isActive()) {
        // Started once, so later answers do not prolong the wait; the last one missing still opens
        // the port at once.
        optionalAnswers_.start(kOptionalAnswersMs);
    }
}

void Rfc2217Transport::negotiated()
{
    // Both the last answer and the timer lead here, and the port must be reported open only once.
    if (state() != State::Negotiating) {
        return;
    }
    optionalAnswers_.stop();
    listener_.TransportServerSaid(PortEventKind::LineSet, {});
    const bool purgeMissing = (settingsAwaited_ & (1U << telnet::kPurgeData)) != 0;
    if (controlsAwaited_ != 0 || purgeMissing) {
        ServerNote note;
        note.controlUnanswered = controlsAwaited_ != 0;
        note.purgeUnanswered = purgeMissing;
        listener_.TransportServerSaid(PortEventKind::SettingsUnanswered, note);
    }
    // Nothing was sent yet: whatever came is from before.
    const QByteArray early = std::move(early_);
    // The local copy keeps the bytes valid even if the listener closes the port while taking them,
    // as Close empties the member.
    early_.clear();
    opened(early);
}

void Rfc2217Transport::sendTelnet(const TelnetStream::Bytes& bytes)
{
    if (!bytes.empty()) {
        send(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
}

}  // namespace seqlink
