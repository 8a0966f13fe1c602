#include "LinkWorker.h"

#include <QAbstractEventDispatcher>

#include "Rfc2217Transport.h"
#include "SerialTransport.h"
#include "TcpTransport.h"

namespace seqlink {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

std::unique_ptr<Transport> MakeTransport(TransportListener& listener, const PortTarget& target)
{
    if (!target.IsNetwork()) {
        return std::make_unique<SerialTransport>(listener, target.device);
    }
    if (target.rfc2217) {
        return std::make_unique<Rfc2217Transport>(listener, target.host, target.tcpPort);
    }
    return std::make_unique<TcpTransport>(listener, target.host, target.tcpPort);
}

QByteArray ToBytes(const ChunkAssembler::Chunk& chunk)
{
    return QByteArray(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(chunk.size()));
}

}  // namespace

LinkWorker::LinkWorker(LinkChannel* channel, QObject* owner)
    : channel_(channel), owner_(owner), silence_(this), switchPause_(this), retry_(this)
{
    // Made on the link's thread: every time its loop goes to wait, the
    // clock notes it, so a read can be stamped with when the line woke it.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { wakeClock_.Waiting(); }, Qt::DirectConnection);
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    connect(&silence_, &QTimer::timeout, this, &LinkWorker::onSilence);
    switchPause_.setSingleShot(true);
    switchPause_.setTimerType(Qt::PreciseTimer);  // a coarse one may end 5 % early
    connect(&switchPause_, &QTimer::timeout, this, [this] { transport_->Open(); });
    // Once a second while waiting for a lost device; a coarse timer is
    // enough and lets the system bundle the wake-ups.
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::CoarseTimer);
    connect(&retry_, &QTimer::timeout, this, &LinkWorker::retry);
}

LinkWorker::~LinkWorker()
{
    closePort();
}

void LinkWorker::Wake()
{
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
    case LinkCommand::Kind::Open:
        open(command);
        break;
    case LinkCommand::Kind::Close:
        closePort();
        transport_.reset();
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
    case LinkCommand::Kind::Write:
        if (command.gen != gen_) {
            break;
        }
        ++writes_;
        if (connected_) {
            transport_->Write(command.bytes);
            // In order with the reads: whatever was read before this came
            // before the frame went out.
            post(LinkEvent::Sent(gen_));
        }
        break;
    }
}

void LinkWorker::open(const LinkCommand& command)
{
    closePort();
    gen_ = command.gen;
    writes_ = 0;
    reportBySlot_ = command.reportBySlot;
    transport_ = MakeTransport(*this, command.target);
    if (command.pauseMs > 0) {
        // A switched port: the old one had time to settle before this opens.
        switchPause_.start(command.pauseMs);
    } else {
        transport_->Open();
    }
}

// Ends whatever the port was doing: open, opening, waiting to open, or lost.
void LinkWorker::closePort()
{
    switchPause_.stop();
    retry_.stop();
    retrying_ = false;
    silence_.stop();
    // Bytes of an unfinished chunk belong to this port; they must not lead
    // the first chunk of the next one.
    assembler_ = ChunkAssembler{};
    connected_ = false;
    if (transport_) {
        transport_->Close();
    }
}

void LinkWorker::TransportOpened(const QByteArray& stale)
{
    connected_ = true;
    assembler_ = ChunkAssembler{};
    if (retrying_) {
        retrying_ = false;
        post(LinkEvent::Reconnected(gen_));
    } else if (reportBySlot_) {
        answer({});
    } else {
        post(LinkEvent::Opened(gen_));
    }
    if (!stale.isEmpty()) {
        post(LinkEvent::Stale(gen_, stale));
    }
}

void LinkWorker::TransportOpenFailed(const PortFailure& failure)
{
    if (retrying_) {
        retry_.start(kRetryMs);  // still gone; try again in a second
    } else if (reportBySlot_) {
        answer(failure);
    } else {
        post(LinkEvent::OpenFailed(gen_, failure));
    }
}

void LinkWorker::TransportReceived(const QByteArray& data)
{
    if (!connected_) {
        return;
    }
    // Stamped now, for the bytes this read carried.
    const std::int64_t woken = wakeClock_.WokenNs();
    post(LinkEvent::Bytes(gen_, data));
    const auto done = assembler_.Arrive(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                        static_cast<std::size_t>(data.size()), woken);
    for (const auto& chunk : done) {
        post(LinkEvent::Chunk(gen_, ToBytes(chunk)));
    }
    armSilence();
}

void LinkWorker::TransportDrained()
{
    if (connected_) {
        post(LinkEvent::Drained(gen_, writes_));
    }
}

void LinkWorker::TransportLost(const PortFailure& failure)
{
    if (!connected_) {
        return;
    }
    closePort();
    post(LinkEvent::Lost(gen_, failure));
    retrying_ = true;
    retry_.start(kRetryMs);
}

void LinkWorker::TransportServerSaid(PortEventKind kind, const ServerNote& note)
{
    post(LinkEvent::Server(gen_, kind, note));
}

void LinkWorker::onSilence()
{
    const ChunkAssembler::Chunk chunk = assembler_.Expire(wakeClock_.WokenNs());
    if (!chunk.empty()) {
        post(LinkEvent::Chunk(gen_, ToBytes(chunk)));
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

void LinkWorker::retry()
{
    if (retrying_ && transport_) {
        transport_->Open();
    }
}

void LinkWorker::answer(const PortFailure& failure)
{
    std::lock_guard<std::mutex> lock(channel_->mutex);
    channel_->openAnswer = OpenOutcome{gen_, failure};
    // Under the lock: the owner may return and destroy the channel as soon
    // as it sees the answer.
    channel_->openAnswered.notify_all();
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
