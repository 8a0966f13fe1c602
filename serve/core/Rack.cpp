/*
 * Runs one rack's line. Operator commands and polls both become runs on the line's queue through
 * startRun, and their results, like the reports a rack sends unasked, go through absorb, which
 * updates the readings and emits what changed. Polling drives itself once the line opens: pollNext
 * takes one step of a round, and that step's end brings on the next step or the wait for the next
 * round. Frames go a separate way, from the line through frame into a bounded list and the Frame
 * signal.
 */
#include "Rack.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

#include "Describe.h"
#include "EventKind.h"
#include "Failure.h"
#include "Ranges.h"
#include "ServeKeys.h"
#include "ResultValues.h"

namespace serve {

namespace key = serve::key;

namespace {

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

// The words of the API and the live stream for a line's state and a frame's
// direction; null for what the traffic view does not show (port events).
QString StateWord(device::Line::State state)
{
    switch (state) {
    case device::Line::State::Open: return QStringLiteral("open");
    case device::Line::State::Opening: return QStringLiteral("opening");
    case device::Line::State::Lost: return QStringLiteral("lost");
    case device::Line::State::Closed: break;
    }
    return QStringLiteral("closed");
}

QString DirectionWord(device::Traffic::Direction direction)
{
    using D = device::Traffic::Direction;
    switch (direction) {
    case D::Sent: return QStringLiteral("sent");
    case D::NotSent: return QStringLiteral("not sent");
    case D::Received: return QStringLiteral("received");
    case D::Ignored:
    case D::Stale: return QStringLiteral("ignored");
    case D::Port: break;
    }
    // This must stay a null string: frame() tests isNull(), and an empty literal would let port
    // events in among the kept frames.
    return QString();
}

}  // namespace

// readings_ is made from entry_, since the parameter has been moved from by then; this needs
// entry_ to be declared before readings_.
Rack::Rack(RackEntry entry, device::Timing timing, QObject* parent)
    : QObject(parent), entry_(std::move(entry)), timing_(timing), readings_(entry_.protocol, entry_.units)
{
    line_.SetCommName(entry_.port);
    line_.Queue().SetWaitingLimit(kWaitingLimit);
    // Single shot, so each poll arms the next one itself and a slow line cannot pile polls up.
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &Rack::pollNext);

    connect(&line_, &device::Line::StateChanged, this, [this](device::Line::State state) {
        emit Event(QJsonObject{{key::kRack, entry_.id}, {key::kKind, NameOf(EventKind::Link)}, {key::kLink, StateWord(state)}});
        // lost_ holds from the first loss until the line is open: Lost, Opening, Lost, Open gives
        // one LinkChanged(true) and one LinkChanged(false). The first opening after the start
        // gives none.
        if (state == device::Line::State::Lost && !lost_) {
            lost_ = true;
            emit LinkChanged(true);
        } else if (state == device::Line::State::Open && lost_) {
            lost_ = false;
            emit LinkChanged(false);
        }
        // The first round starts here, and so does polling after a loss, because pollNext arms no
        // timer when it finds the line not open.
        if (state == device::Line::State::Open) {
            schedulePoll(0);
        }
    });
    connect(&line_, &device::Line::TrafficMade, this, &Rack::frame);

    pushed_ = device::ReportListener(entry_.protocol);
    if (pushed_.Listens()) {
        // The rack listens all the time; the line's tap shows the report, here it is read.
        line_.Queue().SetListening(pushed_.listen);
        connect(&line_.Queue(), &device::RequestQueue::Heard, this, [this](const QByteArray& bytes, int) {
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
    // Runs still going end here, unheard: their callbacks touch this rack,
    // and the queue they wait in goes before its children would.
    for (auto* run : findChildren<device::OperationRun*>(Qt::FindDirectChildrenOnly)) {
        run->disconnect(this);
        delete run;
    }
    // Cut off before closing, so that a state change made by Close() is not emitted from a rack
    // being destroyed.
    line_.disconnect(this);
    line_.Close();
}

Rack* Rack::Find(const QList<Rack*>& racks, const QString& id)
{
    for (Rack* r : racks) {
        if (r->Entry().id == id) {
            return r;
        }
    }
    return nullptr;
}

const device::OperationTable& Rack::Operations() const
{
    return device::OperationsOf(entry_.protocol);
}

void Rack::Start()
{
    line_.Keep();
}

void Rack::Close()
{
    pollTimer_.stop();
    line_.Close();
}

QString Rack::LinkState() const
{
    return StateWord(line_.state());
}

device::Failure Rack::NotOpen() const
{
    return device::Failure(device::Failure::Kind::LineLost, QStringLiteral("rack %1: the line is %2").arg(entry_.id, LinkState()));
}

QJsonObject Rack::Summary() const
{
    const bool power = entry_.protocol == device::Protocol::Power;
    QJsonObject o{{key::kId, entry_.id},
                  {key::kName, entry_.name},
                  {key::kProtocol, device::NameOf(entry_.protocol)},
                  {key::kPort, entry_.port},
                  {key::kLink, LinkState()},
                  {key::kUnits, device::Array(entry_.units)},
                  {key::kNames, NamesJson()},
                  // What the page draws and keeps, told rather than known twice.
                  {key::kOutletCount, power ? seqproto::Range::kPowerOutletMax : seqproto::Range::kOutlets},
                  {key::kTrafficKept, kFramesKept}};
    if (power) {
        o.insert(key::kSlotCount, seqproto::Range::kSlots);
    }
    return o;
}

QJsonValue Rack::NamesJson() const
{
    if (entry_.protocol == device::Protocol::Power) {
        // A power rack has no units; its one list of names is asked for as unit 0.
        return QJsonArray::fromStringList(entry_.NamesOf(0));
    }
    QJsonObject byUnit;
    for (const int u : entry_.units) {
        byUnit.insert(QString::number(u), QJsonArray::fromStringList(entry_.NamesOf(u)));
    }
    return byUnit;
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
    // A catalogue not asked for since the last frame gets an empty entry here. Empty can stand for
    // "not made yet" because even a list without frames is stored as "[]". The key is the
    // catalogue's address, so a catalogue must stay in place and unchanged while the rack serves
    // it.
    QByteArray& framesJson = framesJson_[words];
    if (framesJson.isEmpty()) {
        QJsonArray frames;
        for (const Kept& f : frames_) {
            if (words == nullptr) {
                frames.append(f.json);
                continue;
            }
            QJsonObject worded = f.json;
            worded.insert(key::kMeaning, Meaning(f.bytes, f.request, *words));
            frames.append(worded);
        }
        framesJson = QJsonDocument(frames).toJson(QJsonDocument::Compact);
    }
    // The state's object, its closing brace replaced by the frames.
    QByteArray json = QJsonDocument(state()).toJson(QJsonDocument::Compact);
    // {"id":"a"} loses its brace and becomes {"id":"a","traffic":[...]}. The comma is right only
    // because state() never gives an empty object. The 16 spare bytes cover the 12 added around
    // the frames.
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
    // One time for the whole result, so the currents told and the readings stored carry the same
    // moment.
    const qint64 now = Now();
    const auto* report = std::get_if<device::PowerReport>(&result.reading);
    if (report != nullptr && entry_.protocol == device::Protocol::Power) {
        if (report->currents) {
            emit CurrentsRead(now, *report->currents);
        }
        if (report->alarms) {
            const device::PowerSlots before = alarms_;
            alarms_ = *report->alarms;
            for (std::size_t i = 0; i < alarms_.size(); ++i) {
                // Only zero against non-zero counts: index 2 going from 0 to 1 emits
                // AlarmChanged(3, true), while 1 to 2 emits nothing. alarms_ starts as zeros, so
                // an alarm already standing at the first reading is told as raised.
                if ((before[i] != 0) != (alarms_[i] != 0)) {
                    emit AlarmChanged(int(i) + 1, alarms_[i] != 0);
                }
            }
        }
    }
    tell(readings_.Take(result.reading, now));
}

void Rack::tell(device::LineReadings::Change change)
{
    using What = device::LineReadings::Change::What;
    if (change.what == What::Nothing) {
        return;
    }
    QJsonObject e = change.what == What::Unit ? readings_.UnitJson(change.unit, Now()) : readings_.PowerJson(Now());
    e.insert(key::kNames, QJsonArray::fromStringList(entry_.NamesOf(change.unit)));
    e.insert(key::kRack, entry_.id);
    e.insert(key::kKind, NameOf(change.what == What::Unit ? EventKind::Unit : EventKind::Power));
    emit Event(e);
}

void Rack::frame(const device::Traffic& traffic)
{
    const QString direction = DirectionWord(traffic.direction);
    if (direction.isNull()) {
        return;
    }
    const bool request = traffic.IsRequest();
    const QJsonObject f{{key::kTime, Now()},
                        {key::kDirection, direction},
                        {key::kHex, device::HexText(traffic.bytes)},
                        {key::kMeaning, device::DescribeFrame(entry_.protocol, traffic.bytes, request)}};
    frames_.push_back(Kept{f, traffic.bytes, request});
    while (frames_.size() > std::size_t(kFramesKept)) {
        frames_.pop_front();
    }
    // The cached arrays of all languages lack the new frame and may still hold the one just
    // dropped.
    framesJson_.clear();
    // The kept frame stays without rack and kind, which only the stream's copy needs.
    QJsonObject e = f;
    e.insert(key::kRack, entry_.id);
    e.insert(key::kKind, NameOf(EventKind::Traffic));
    emit Frame(e, traffic.bytes, request);
}

QPointer<device::OperationRun> Rack::Run(device::Plan plan, RunDone done)
{
    return startRun(std::move(plan), device::RequestQueue::Priority::Command, [this, done](const device::OperationRun& run) {
        done(run);
        // What the command switched shows at the next reading: take it now.
        if (!polling_ && pollRound_.empty()) {
            // Restarting the timer replaces what is left of the wait: with 8 seconds to go, the
            // next round starts now. A round under way is left alone, as its last step schedules
            // the next one.
            schedulePoll(0);
        }
    });
}

device::OperationRun* Rack::startRun(device::Plan plan, device::RequestQueue::Priority priority, RunDone done)
{
    // The rack is the run's parent, which is how the destructor finds runs that are still going.
    auto* run = new device::OperationRun(line_.Queue(), std::move(plan), timing_, priority, this);
    connect(run, &device::OperationRun::ResultMade, this, [this](const device::Result& r) { absorb(r); });
    connect(run, &device::OperationRun::Finished, this, [this, run, done] {
        ++tally_.runs;
        if (run->failure()) {
            ++tally_.failed[run->failure()->kind()];
        }
        // The run must outlive the callback, which reads its failure and results, and it is itself
        // emitting here, so it is deleted later from the event loop. Until then the pointer
        // startRun returns stays good, even for a run that finished inside Start().
        done(*run);
        run->deleteLater();
    });
    // Started only after both connections are made: a run refused by a full queue can finish
    // within this call, and its end would go unheard.
    run->Start();
    return run;
}

// --- polling --------------------------------------------------------------

void Rack::schedulePoll(int afterMs)
{
    // A period of 0 or less turns polling off. While a poll is on the queue nothing is armed,
    // since its end decides what comes next.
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
        // What is left of the round is dropped, so a line that comes back begins a whole new one.
        pollRound_.clear();
        return;
    }
    if (pollRound_.empty()) {
        // Taken at the start of the round, so the period runs from start to start and not from the
        // end of the last step.
        roundStartedAt_ = Now();
        for (device::PollStep& step : device::PollRound(entry_.protocol, entry_.units, readings_.ThresholdsKnown())) {
            pollRound_.push_back(std::move(step));
        }
    }
    device::PollStep step = std::move(pollRound_.front());
    pollRound_.pop_front();
    const int unit = step.unit;
    // Set before startRun, as the step is taken off the round before it: the run may finish inside
    // that call, and setting the flag afterwards would leave it true and stop polling for good.
    polling_ = true;
    startRun(std::move(step.plan), device::RequestQueue::Priority::Poll,
             [this, unit](const device::OperationRun& run) {
                 polling_ = false;
                 const auto& failure = run.failure();
                 // Only silence marks a unit as unanswered; other failures leave its state as it
                 // was. Unit 0 names no single unit, so it is passed over.
                 if (unit > 0 && failure && failure->kind() == device::Failure::Kind::NoReply) {
                     tell(readings_.Unanswered(unit));
                 }
                 if (!IsOpen()) {
                     pollRound_.clear();
                     return;
                 }
                 if (!pollRound_.empty()) {
                     // Going through the timer lets this run finish first, and keeps steps that
                     // fail at once from nesting ever deeper.
                     pollTimer_.start(0);
                     return;
                 }
                 const qint64 period = qint64(entry_.pollSeconds * 1000);
                 // With a period of 5 seconds, a round that took 1200 ms waits 3800 ms; one that
                 // took 6000 ms is followed at once.
                 schedulePoll(int(std::max<qint64>(0, period - (Now() - roundStartedAt_))));
             });
}

}  // namespace serve
