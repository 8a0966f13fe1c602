#include "Rack.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

#include "Describe.h"
#include "Failure.h"
#include "Keys.h"
#include "ResultValues.h"

namespace serve {

namespace key = device::key;

namespace {

constexpr int kReopenMs = 1000;

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

Rack::Rack(RackEntry entry, device::Timing timing, QObject* parent)
    : QObject(parent), entry_(std::move(entry)), timing_(timing), queue_(line_), readings_(entry_.protocol, entry_.units)
{
    queue_.SetWaitingLimit(kWaitingLimit);
    reopen_.setSingleShot(true);
    reopen_.setInterval(kReopenMs);
    connect(&reopen_, &QTimer::timeout, this, &Rack::open);
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &Rack::pollNext);

    connect(&line_, &seqlink::SerialLink::DeviceLost, this, [this] { setLink(Line::Lost); });
    connect(&line_, &seqlink::SerialLink::DeviceReconnected, this, [this] {
        setLink(Line::Open);
        schedulePoll(0);
    });
    connect(&line_, &seqlink::SerialLink::FrameWritten, this,
            [this](const QByteArray& bytes, bool sent) { frame(bytes, sent ? QStringLiteral("sent") : QStringLiteral("not sent")); });
    connect(&queue_, &device::RequestQueue::Taken, this, [this](const QByteArray& bytes) { frame(bytes, QStringLiteral("received")); });
    connect(&queue_, &device::RequestQueue::Ignored, this, [this](const QByteArray& bytes) { frame(bytes, QStringLiteral("ignored")); });
    connect(&queue_, &device::RequestQueue::Stale, this, [this](const QByteArray& bytes) { frame(bytes, QStringLiteral("ignored")); });

    pushed_ = device::ReportListener(entry_.protocol);
    if (pushed_.Listens()) {
        // The rack listens all the time.
        queue_.SetListening(pushed_.listen);
        connect(&queue_, &device::RequestQueue::Heard, this, [this](const QByteArray& bytes, int) {
            frame(bytes, QStringLiteral("received"));
            if (pushed_.heard) {
                try {
                    pushed_.heard(bytes, [this](const device::Result& r) { absorb(r); });
                } catch (const device::Failure&) {
                    // a report that decodes as nothing changes nothing; the frame is shown anyway
                }
            }
        });
    }
}

Rack::~Rack()
{
    pollTimer_.stop();
    reopen_.stop();
    // Runs still going end here, unheard: their callbacks touch this rack,
    // and the queue they wait in goes before its children would.
    for (auto* run : findChildren<device::OperationRun*>(Qt::FindDirectChildrenOnly)) {
        run->disconnect(this);
        delete run;
    }
    line_.Close();
}

const device::OperationTable& Rack::Operations() const
{
    return device::OperationsOf(entry_.protocol);
}

void Rack::Start()
{
    open();
}

void Rack::Close()
{
    pollTimer_.stop();
    reopen_.stop();
    line_.Close();
    setLink(Line::Closed);
}

void Rack::open()
{
    setLink(link_ == Line::Lost ? Line::Lost : Line::Opening);
    line_.SetCommName(entry_.port);
    QPointer<Rack> self(this);
    line_.Open([self](const seqlink::PortError* failed) {
        if (self.isNull()) {
            return;
        }
        if (failed != nullptr) {
            // The link tries again by itself only after losing an open port;
            // a port missing from the start is tried here.
            self->setLink(Line::Lost);
            self->reopen_.start();
            return;
        }
        self->setLink(Line::Open);
        self->schedulePoll(0);
    });
}

QString Rack::LinkState() const
{
    switch (link_) {
    case Line::Open: return QStringLiteral("open");
    case Line::Opening: return QStringLiteral("opening");
    case Line::Lost: return QStringLiteral("lost");
    case Line::Closed: break;
    }
    return QStringLiteral("closed");
}

void Rack::setLink(Line state)
{
    if (state == link_) {
        return;
    }
    link_ = state;
    emit Event(QJsonObject{{"rack", entry_.id}, {"kind", "link"}, {"link", LinkState()}});
}

QJsonObject Rack::Summary() const
{
    return QJsonObject{{key::kId, entry_.id},
                       {key::kName, entry_.name},
                       {key::kProtocol, device::NameOf(entry_.protocol)},
                       {key::kPort, entry_.port},
                       {key::kLink, LinkState()},
                       {key::kUnits, device::Array(entry_.units)}};
}

QJsonObject Rack::Detail() const
{
    QJsonObject o = state();
    QJsonArray frames;
    for (const Kept& f : frames_) {
        frames.append(f.json);
    }
    o.insert(key::kTraffic, frames);
    return o;
}

QString Rack::Meaning(const QByteArray& bytes, bool request, const words::Catalogue& words) const
{
    return words::FrameMeaning(entry_.protocol, bytes, request, words);
}

QByteArray Rack::DetailJson(const words::Catalogue* words) const
{
    QByteArray& framesJson = framesJson_[words];
    if (framesJson.isEmpty()) {
        QJsonArray frames;
        for (const Kept& f : frames_) {
            if (words == nullptr) {
                frames.append(f.json);
                continue;
            }
            QJsonObject worded = f.json;
            worded.insert(QStringLiteral("meaning"), Meaning(f.bytes, f.request, *words));
            frames.append(worded);
        }
        framesJson = QJsonDocument(frames).toJson(QJsonDocument::Compact);
    }
    // The state's object, its closing brace replaced by the frames.
    QByteArray json = QJsonDocument(state()).toJson(QJsonDocument::Compact);
    json.chop(1);
    json.reserve(json.size() + framesJson.size() + 16);
    json += ",\"traffic\":";
    json += framesJson;
    json += '}';
    return json;
}

QJsonObject Rack::state() const
{
    QJsonObject o = Summary();
    readings_.AddTo(o, Now());
    return o;
}

// A result of any run (a poll, an operator's command, a pushed report) that
// carries a reading updates what the rack knows.
void Rack::absorb(const device::Result& result)
{
    tell(readings_.Take(result.reading, Now()));
}

void Rack::tell(device::LineReadings::Change change)
{
    using What = device::LineReadings::Change::What;
    if (change.what == What::Nothing) {
        return;
    }
    QJsonObject e = change.what == What::Unit ? readings_.UnitJson(change.unit, Now()) : readings_.PowerJson(Now());
    e.insert(key::kRack, entry_.id);
    e.insert(key::kKind, change.what == What::Unit ? QStringLiteral("unit") : QStringLiteral("power"));
    emit Event(e);
}

void Rack::frame(const QByteArray& bytes, const QString& direction)
{
    const bool request = direction == QLatin1String("sent") || direction == QLatin1String("not sent");
    const QJsonObject f{{"t", Now()},
                        {"dir", direction},
                        {"hex", device::HexText(bytes)},
                        {"meaning", device::DescribeFrame(entry_.protocol, bytes, request)}};
    frames_.push_back(Kept{f, bytes, request});
    while (frames_.size() > std::size_t(kFramesKept)) {
        frames_.pop_front();
    }
    framesJson_.clear();
    QJsonObject e = f;
    e.insert(QStringLiteral("rack"), entry_.id);
    e.insert(QStringLiteral("kind"), QStringLiteral("traffic"));
    emit Frame(e, bytes, request);
}

void Rack::Run(device::Plan plan, RunDone done)
{
    startRun(std::move(plan), device::RequestQueue::Priority::Command, [this, done](const device::OperationRun& run) {
        done(run);
        // What the command switched shows at the next reading: take it now.
        if (!polling_ && pollRound_.empty()) {
            schedulePoll(0);
        }
    });
}

void Rack::startRun(device::Plan plan, device::RequestQueue::Priority priority, RunDone done)
{
    auto* run = new device::OperationRun(queue_, std::move(plan), timing_, priority, this);
    connect(run, &device::OperationRun::ResultMade, this, [this](const device::Result& r) { absorb(r); });
    connect(run, &device::OperationRun::Finished, this, [run, done] {
        done(*run);
        run->deleteLater();
    });
    run->Start();
}

// --- polling --------------------------------------------------------------

void Rack::schedulePoll(int afterMs)
{
    if (entry_.pollSeconds <= 0 || !IsOpen() || polling_) {
        return;
    }
    pollTimer_.start(std::max(0, afterMs));
}

void Rack::pollNext()
{
    if (polling_) {
        return;
    }
    if (!IsOpen()) {
        pollRound_.clear();
        return;
    }
    if (pollRound_.empty()) {
        roundStartedAt_ = Now();
        for (device::PollStep& step : device::PollRound(entry_.protocol, entry_.units, readings_.ThresholdsKnown())) {
            pollRound_.push_back(std::move(step));
        }
    }
    device::PollStep step = std::move(pollRound_.front());
    pollRound_.pop_front();
    const int unit = step.unit;
    polling_ = true;
    startRun(std::move(step.plan), device::RequestQueue::Priority::Poll,
             [this, unit](const device::OperationRun& run) {
                 polling_ = false;
                 const auto& failure = run.failure();
                 if (unit > 0 && failure && failure->kind() == device::Failure::Kind::NoReply) {
                     tell(readings_.Unanswered(unit));
                 }
                 if (!IsOpen()) {
                     pollRound_.clear();
                     return;
                 }
                 if (!pollRound_.empty()) {
                     pollTimer_.start(0);
                     return;
                 }
                 const qint64 period = qint64(entry_.pollSeconds * 1000);
                 schedulePoll(int(std::max<qint64>(0, period - (Now() - roundStartedAt_))));
             });
}

}  // namespace serve
