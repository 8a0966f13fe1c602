/*
 * Keeps the last known state of one rack and reports each change as a JSON event. Polls, operator
 * commands and pushed reports all end in absorb, which stores a reading and emits it, while frames
 * seen on the line go through frame into a short history. Polling is a chain: pollNext takes one
 * operation from the round, its completion starts the next, and the end of the round sets the
 * timer for a new one. The flag polling_ and the list pollRound_ hold that chain together, so
 * every path out of a poll has to leave both consistent.
 */
#include "Rack.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

#include "Describe.h"
#include "Failure.h"
#include "ResultValues.h"

namespace serve {

namespace {

// Wall-clock milliseconds. The ages sent out and the spacing of poll rounds are differences
// between two of these values.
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
    // Ignored and stale frames share one word. Port falls through to a null string, which frame()
    // tests for in order to drop the entry.
    case D::Ignored:
    case D::Stale: return QStringLiteral("ignored");
    case D::Port: break;
    }
    return QString();
}

}  // namespace

Rack::Rack(RackEntry entry, device::Timing timing, QObject* parent)
    : QObject(parent), entry_(std::move(entry)), timing_(timing)
{
    line_.SetCommName(entry_.port);
    line_.Queue().SetWaitingLimit(kWaitingLimit);
    for (const int u : entry_.units) {
        // Every configured unit gets its entry now. unitJson relies on this, because at() throws
        // for a missing key, and absorb uses the same map to reject results for units that are not
        // configured.
        units_[u] = UnitState{};
    }
    // Single shot, because each round decides when the next begins; a repeating timer could fire
    // while a request is still out.
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &Rack::pollNext);

    connect(&line_, &device::Line::StateChanged, this, [this](device::Line::State state) {
        emit Event(QJsonObject{{"rack", entry_.id}, {"kind", "link"}, {"link", StateWord(state)}});
        // A line that opens or comes back is read at once instead of waiting for the rest of the
        // poll period.
        if (state == device::Line::State::Open) {
            schedulePoll(0);
        }
    });
    connect(&line_, &device::Line::TrafficMade, this, &Rack::frame);

    if (entry_.protocol == QLatin1String("power")) {
        // A watch's plan reads the reports the unit pushes; the rack listens all the time.
        const device::Operation* watch = Operations().Find(QStringLiteral("watch"));
        // The plan is prepared but never run as an operation; only its listen and heard parts are
        // used. It is kept in a member because reports can arrive for as long as the rack lives.
        // The power protocol's table must contain "watch", since the pointer is used straight
        // away.
        pushed_ = watch->prepare(*watch, {}, device::Options{});
        line_.Queue().SetListening(pushed_.listen);
        // The line's tap shows the report; here it is read.
        connect(&line_.Queue(), &device::RequestQueue::Heard, this, [this](const QByteArray& bytes, int) {
            if (pushed_.heard) {
                try {
                    pushed_.heard(bytes, [this](const device::Result& r) { absorb(r.object); });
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
        // Cuts both the result and the finished connection, so the done callback of a run that is
        // ended here is not called.
        run->disconnect(this);
        delete run;
    }
    // Disconnected before closing, so that a state change caused by Close cannot emit events from
    // a rack that is being destroyed.
    line_.disconnect(this);
    line_.Close();
}

const device::OperationTable& Rack::Operations() const
{
    return *device::OperationsOf(entry_.protocol);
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

QJsonObject Rack::Summary() const
{
    return QJsonObject{{"id", entry_.id},
                       {"name", entry_.name},
                       {"protocol", entry_.protocol},
                       {"port", entry_.port},
                       {"link", LinkState()},
                       {"units", device::Array(entry_.units)}};
}

QJsonObject Rack::Detail() const
{
    QJsonObject o = state();
    QJsonArray frames;
    for (const QJsonObject& f : frames_) {
        frames.append(f);
    }
    o.insert(QStringLiteral("traffic"), frames);
    return o;
}

QByteArray Rack::DetailJson() const
{
    // Empty can only mean out of date: a rack without frames serialises to "[]", which is two
    // bytes long and therefore cached like any other.
    if (framesJson_.isEmpty()) {
        QJsonArray frames;
        for (const QJsonObject& f : frames_) {
            frames.append(f);
        }
        framesJson_ = QJsonDocument(frames).toJson(QJsonDocument::Compact);
    }
    // The state's object, its closing brace replaced by the frames.
    QByteArray json = QJsonDocument(state()).toJson(QJsonDocument::Compact);
    // For example, {"id":"a"} becomes {"id":"a" and then {"id":"a","traffic":[]}. The leading
    // comma is valid because state() always contains the summary's keys and so is never an empty
    // object.
    json.chop(1);
    // The added key text is 11 bytes and the closing brace 1, so 16 spare bytes are enough to
    // avoid another allocation.
    json.reserve(json.size() + framesJson_.size() + 16);
    json += ",\"traffic\":";
    json += framesJson_;
    json += '}';
    return json;
}

QJsonObject Rack::state() const
{
    QJsonObject o = Summary();
    if (entry_.protocol == QLatin1String("korvel")) {
        QJsonArray units;
        for (const int u : entry_.units) {
            units.append(unitJson(u));
        }
        // Replaces the plain list of unit numbers from Summary with one object per unit, under the
        // same key.
        o.insert(QStringLiteral("units"), units);
    } else {
        const QJsonObject p = powerJson();
        // The power keys differ from all of Summary's, so this merge overwrites nothing.
        for (auto it = p.begin(); it != p.end(); ++it) {
            o.insert(it.key(), it.value());
        }
    }
    return o;
}

QJsonObject Rack::unitJson(int unit) const
{
    const UnitState& s = units_.at(unit);
    // A unit not read yet has null fields and a null age. One that stops replying keeps its last
    // status with "answering" false, and its age goes on growing: read at 10000 and asked about at
    // 12500, it gives 2500.
    QJsonObject o{{"unit", unit},
                  {"firmware", QJsonValue::Null},
                  {"state", QJsonValue::Null},
                  {"outlets", QJsonValue::Null},
                  {"age_ms", s.readAt > 0 ? QJsonValue(Now() - s.readAt) : QJsonValue(QJsonValue::Null)},
                  {"answering", s.answering}};
    if (s.status) {
        for (const char* key : {"firmware", "state", "outlets"}) {
            o.insert(QLatin1String(key), s.status->value(QLatin1String(key)));
        }
    }
    return o;
}

QJsonObject Rack::powerJson() const
{
    // A part that has not been read is left out altogether, unlike a unit's fields, which are
    // null. The age covers currents and alarms only.
    QJsonObject o{{"age_ms", powerReadAt_ > 0 ? QJsonValue(Now() - powerReadAt_) : QJsonValue(QJsonValue::Null)}};
    if (currents_) {
        o.insert(QStringLiteral("currents"), *currents_);
    }
    if (alarms_) {
        o.insert(QStringLiteral("alarms"), *alarms_);
    }
    if (thresholds_) {
        o.insert(QStringLiteral("thresholds"), *thresholds_);
    }
    return o;
}

// A result of any run (a poll, an operator's command, a pushed report) that
// carries a reading updates what the rack knows.
void Rack::absorb(const QJsonObject& result)
{
    if (entry_.protocol == QLatin1String("korvel")) {
        // A result without a unit number becomes -1, which the lookup below then normally does not
        // find.
        const int unit = result.value(QStringLiteral("unit")).toInt(-1);
        const auto it = units_.find(unit);
        // Both keys are required because the stored status is replaced as a whole; a partial
        // result would wipe out fields that are still valid.
        if (it == units_.end() || !result.contains(QStringLiteral("outlets")) || !result.contains(QStringLiteral("state"))) {
            return;
        }
        it->second.status = result;
        it->second.readAt = Now();
        it->second.answering = true;
        it->second.tried = true;
        emitUnit(unit);
        return;
    }
    bool changed = false;
    if (result.contains(QStringLiteral("currents"))) {
        currents_ = result.value(QStringLiteral("currents")).toArray();
        powerReadAt_ = Now();
        changed = true;
    }
    if (result.contains(QStringLiteral("alarms"))) {
        alarms_ = result.value(QStringLiteral("alarms")).toArray();
        powerReadAt_ = Now();
        changed = true;
    }
    // Does not touch powerReadAt_, so reading thresholds does not make old currents look fresh.
    if (result.contains(QStringLiteral("thresholds"))) {
        thresholds_ = result.value(QStringLiteral("thresholds")).toArray();
        changed = true;
    }
    // One event covers the whole result, even when it carried several parts.
    if (changed) {
        emitPower();
    }
}

void Rack::emitUnit(int unit)
{
    QJsonObject e = unitJson(unit);
    e.insert(QStringLiteral("rack"), entry_.id);
    e.insert(QStringLiteral("kind"), QStringLiteral("unit"));
    emit Event(e);
}

void Rack::emitPower()
{
    QJsonObject e = powerJson();
    e.insert(QStringLiteral("rack"), entry_.id);
    e.insert(QStringLiteral("kind"), QStringLiteral("power"));
    emit Event(e);
}

void Rack::frame(const device::Traffic& traffic)
{
    const QString direction = DirectionWord(traffic.direction);
    if (direction.isNull()) {
        return;
    }
    const QJsonObject f{{"t", Now()},
                        {"dir", direction},
                        {"hex", device::HexText(traffic.bytes)},
                        {"meaning", device::DescribeFrame(entry_.protocol, traffic.bytes, traffic.IsRequest())}};
    frames_.push_back(f);
    while (frames_.size() > std::size_t(kFramesKept)) {
        frames_.pop_front();
    }
    // Marks the cached text as out of date; DetailJson rebuilds it at the next read.
    framesJson_.clear();
    // The rack id and kind go only into the event's copy, so the stored frames stay without them.
    QJsonObject e = f;
    e.insert(QStringLiteral("rack"), entry_.id);
    e.insert(QStringLiteral("kind"), QStringLiteral("traffic"));
    emit Event(e);
}

void Rack::Run(device::Plan plan, RunDone done)
{
    // A command that ends during a poll round schedules nothing, since the round already under way
    // carries on by itself. Between rounds, the zero delay restarts the waiting timer and so
    // brings the next round forward.
    startRun(std::move(plan), device::RequestQueue::Priority::Command, [this, done](const device::OperationRun& run) {
        done(run);
        // What the command switched shows at the next reading: take it now.
        if (!polling_ && pollRound_.isEmpty()) {
            schedulePoll(0);
        }
    });
}

void Rack::startRun(device::Plan plan, device::RequestQueue::Priority priority, RunDone done)
{
    // Parented to the rack so that the destructor can find runs which are still going.
    auto* run = new device::OperationRun(line_.Queue(), std::move(plan), timing_, priority, this);
    connect(run, &device::OperationRun::ResultMade, this, [this](const device::Result& r) { absorb(r.object); });
    connect(run, &device::OperationRun::Finished, this, [run, done] {
        done(*run);
        // Deleted later because the run is still emitting Finished at this moment.
        run->deleteLater();
    });
    // Started only after both connections are made, since a full queue can finish the run inside
    // this call.
    run->Start();
}

// --- polling --------------------------------------------------------------

void Rack::schedulePoll(int afterMs)
{
    // A poll period of zero or less turns polling off, including the reading after a command.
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
    // An empty list starts a new round; otherwise this call continues the current one. Units 1 and
    // 2 give "status 1" and then "status 2", each sent by its own call.
    if (pollRound_.isEmpty()) {
        roundStartedAt_ = Now();
        if (entry_.protocol == QLatin1String("korvel")) {
            for (const int u : entry_.units) {
                pollRound_ << QStringList{QStringLiteral("status"), QString::number(u)};
            }
        } else {
            pollRound_ << QStringList{QStringLiteral("currents")} << QStringList{QStringLiteral("alarms")};
            // Thresholds are asked for in each round until one reading succeeds, and then no
            // longer polled.
            if (!thresholds_) {
                pollRound_ << QStringList{QStringLiteral("thresholds")};
            }
        }
    }
    const QStringList words = pollRound_.takeFirst();
    const device::Operation* op = Operations().Find(words.first());
    // Set before startRun, whose callback may run before it returns. Set afterwards, the flag
    // would stay true and polling would stop for good.
    polling_ = true;
    startRun(op->prepare(*op, words.mid(1), device::Options{}), device::RequestQueue::Priority::Poll,
             [this, words](const device::OperationRun& run) {
                 polling_ = false;
                 const auto& failure = run.failure();
                 if (entry_.protocol == QLatin1String("korvel") && failure &&
                     failure->kind() == device::Failure::Kind::NoReply) {
                     UnitState& s = units_[words.at(1).toInt()];
                     // True for the first attempt ever or the first silence after an answer, so a
                     // unit that stays silent is reported once and not in every round. Other kinds
                     // of failure leave the flag as it was.
                     const bool was = s.answering || !s.tried;
                     s.answering = false;
                     s.tried = true;
                     if (was) {
                         emitUnit(words.at(1).toInt());
                     }
                 }
                 if (!IsOpen()) {
                     pollRound_.clear();
                     return;
                 }
                 if (!pollRound_.isEmpty()) {
                     // Goes through the timer rather than calling pollNext directly, so runs that
                     // fail at once do not nest ever deeper.
                     pollTimer_.start(0);
                     return;
                 }
                 // The period counts from the start of the round: with 5 seconds and a round that
                 // took 1200 ms the wait is 3800 ms, and a round longer than the period is
                 // followed by the next at once.
                 const qint64 period = qint64(entry_.pollSeconds * 1000);
                 schedulePoll(int(std::max<qint64>(0, period - (Now() - roundStartedAt_))));
             });
}

}  // namespace serve
