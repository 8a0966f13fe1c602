/*
 * Simulates a power sequencer that answers framed requests and lets its outlets and screen change
 * over time. Receive() cuts the bytes into frames, and handle() checks each one, reports it,
 * replies and changes the state. Sequences and screen travel run as single-shot timers that end in
 * setOutlet() and moveScreen(); these call sample(), so currents and alarms follow the state.
 * Timers are not cancelled: each remembers the sequence_ or screenMove_ number it began with and
 * does nothing once that number has moved on.
 */
#include "SeqModel.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr std::uint8_t kStart = 0xA0;
constexpr std::uint8_t kFromHost = 0x01;
constexpr std::uint8_t kPayload = 0xA9;
constexpr std::uint8_t kEnd = 0xB1;
// Same value as kPayload but another place: the second byte of a reply, where a request has it
// third.
constexpr std::uint8_t kReplyMark = 0xA9;

constexpr std::uint8_t kSystem = 0x90;
constexpr std::uint8_t kScreen = 0x92;
constexpr std::uint8_t kOutlet = 0x93;
constexpr std::uint8_t kWriteTable = 0x94;
constexpr std::uint8_t kReadTable = 0x95;
constexpr std::uint8_t kCurrents = 0x98;
constexpr std::uint8_t kAlarmStates = 0x99;

constexpr std::uint8_t kSwitchOnTable = 0x00;
constexpr std::uint8_t kSwitchOffTable = 0x20;
constexpr std::uint8_t kThresholdTable = 0x40;
// The size byte of a table write must equal one of these: ten slots of one byte for delays, ten of
// two bytes for thresholds.
constexpr std::uint8_t kDelayBytes = 10;
constexpr std::uint8_t kThresholdBytes = 20;

// Request length from its first bytes: A0 01 A9 <command> [<table>].
int RequestLength(const QByteArray& b)
{
    // Compared byte by byte, so a wrong byte is rejected as soon as it is seen, while a correct
    // but short beginning waits for more.
    const std::uint8_t head[] = {kStart, kFromHost, kPayload};
    for (int i = 0; i < 3; ++i) {
        if (b.size() <= i) {
            return 0;
        }
        if (std::uint8_t(b.at(i)) != head[i]) {
            return -1;
        }
    }
    if (b.size() < 4) {
        return 0;
    }
    switch (std::uint8_t(b.at(3))) {
    case kSystem:
    case kScreen:
        return 6;
    case kOutlet:
    // handle() uses only the first of the two argument bytes of a table read.
    case kReadTable:
        return 7;
    case kCurrents:
    case kAlarmStates:
        return 5;
    case kWriteTable:
        if (b.size() < 5) {
            return 0;
        }
        switch (std::uint8_t(b.at(4))) {
        case kSwitchOnTable:
        case kSwitchOffTable:
            // Four bytes of head, the table, the size, the data and the end byte: 17 in all for
            // delays, 27 for thresholds. The length comes from the table byte alone; handle()
            // compares the size byte later.
            return 6 + 1 + kDelayBytes;
        case kThresholdTable:
            return 6 + 1 + kThresholdBytes;
        default:
            return -1;
        }
    default:
        return -1;
    }
}

// The cast to int makes flags come out as 0 and 1 rather than false and true.
template <typename T, std::size_t N>
QJsonArray ToJson(const std::array<T, N>& values)
{
    QJsonArray a;
    for (const T v : values) {
        a.append(int(v));
    }
    return a;
}

// Runs before the arguments are checked, so it has to give some name for values that handle() then
// ignores. The scanner hands over only frames of full length, which keeps the argument reads
// inside the frame.
QString RequestName(const QByteArray& f)
{
    const auto arg = [&f](int i) { return std::uint8_t(f.at(4 + i)); };
    const auto table = [&]() -> QString {
        switch (arg(0)) {
        case kSwitchOnTable: return QStringLiteral("switch-on delays");
        case kSwitchOffTable: return QStringLiteral("switch-off delays");
        case kThresholdTable: return QStringLiteral("alarm thresholds");
        default: return QStringLiteral("table %1").arg(arg(0));
        }
    };
    switch (std::uint8_t(f.at(3))) {
    case kSystem: return arg(0) == 1 ? QStringLiteral("system on") : QStringLiteral("system off");
    case kScreen: return arg(0) == 1 ? QStringLiteral("screen up") : QStringLiteral("screen down");
    case kOutlet: return QStringLiteral("outlet %1 %2").arg(arg(0)).arg(arg(1) == 1 ? "on" : "off");
    case kWriteTable: return QStringLiteral("write ") + table();
    case kReadTable: return QStringLiteral("read ") + table();
    case kCurrents: return QStringLiteral("read currents");
    case kAlarmStates: return QStringLiteral("read alarm states");
    default: return QStringLiteral("unknown");
    }
}

const char* StateText(std::uint8_t code)
{
    switch (code) {
    case SeqModel::kStandby: return "standby";
    case SeqModel::kOn: return "on";
    case SeqModel::kSwitchingOn: return "switching on";
    case SeqModel::kSwitchingOff: return "switching off";
    default: return "?";
    }
}

}  // namespace

SeqModel::SeqModel(const SeqOptions& options, QObject* parent)
    : UnitModel(parent), options_(options), random_(options.seed), scanner_(kEnd, RequestLength)
{
    clock_.start();
    sample();
    // The lower bound keeps an interval of zero or less from firing on every pass of the event
    // loop.
    pushTimer_.setInterval(std::max(options_.pushIntervalMs, 10));
    connect(&pushTimer_, &QTimer::timeout, this, &SeqModel::push);
    if (options_.push) {
        pushTimer_.start();
    }
}

void SeqModel::Receive(const QByteArray& bytes)
{
    const QList<QByteArray> frames = scanner_.Feed(bytes, clock_.elapsed());
    // Taken after Feed(), which collects the noise. It is reported ahead of the frames even if it
    // came between them, and count may exceed the bytes shown, since only the first 64 are kept.
    const RequestScanner::Noise noise = scanner_.TakeNoise();
    if (noise.count > 0) {
        emit Event(QJsonObject{{"event", "noise"}, {"bytes", Hex(noise.head)}, {"count", noise.count}});
    }
    for (const QByteArray& frame : frames) {
        handle(frame);
    }
}

void SeqModel::handle(const QByteArray& f)
{
    const auto arg = [&f](int i) { return std::uint8_t(f.at(4 + i)); };
    const std::uint8_t code = std::uint8_t(f.at(3));
    const QJsonObject request{{"event", "request"}, {"bytes", Hex(f)}, {"request", RequestName(f)}};

    switch (code) {
    case kSystem:
    case kScreen:
        if (arg(0) > 1) {
            ignore(request, QStringLiteral("parameter is neither 0 nor 1"));
            return;
        }
        emit Event(request);
        // Acknowledged with the request's own code and parameter.
        emit Reply(reply(code, QByteArray(1, char(arg(0)))));
        // The acknowledgement goes out before the change begins, so the host hears it ahead of
        // anything the sequence or the screen brings about.
        if (code == kSystem) {
            startSequence(arg(0) == 1);
        } else {
            moveScreen(arg(0) == 1);
        }
        return;
    case kOutlet:
        if (arg(0) < 1 || arg(0) > 8 || arg(1) > 1) {
            ignore(request, QStringLiteral("no such outlet or state"));
            return;
        }
        emit Event(request);
        emit Reply(reply(kOutlet, QByteArray().append(char(arg(0))).append(char(arg(1)))));
        // This leaves a running sequence alone: a step still to come may switch the same outlet
        // again.
        setOutlet(arg(0), arg(1) == 1);
        return;
    case kWriteTable: {
        const std::uint8_t table = arg(0);
        const std::uint8_t size = table == kThresholdTable ? kThresholdBytes : kDelayBytes;
        // Checked before anything is stored, so a refused write changes no slot and leaves an
        // armed misstore waiting.
        if (arg(1) != size) {
            ignore(request, QStringLiteral("table size does not match the table"));
            return;
        }
        emit Event(request);
        for (int slot = 0; slot < 10; ++slot) {
            if (table == kThresholdTable) {
                // High byte first: 07 D0 is stored as 2000.
                options_.thresholds[std::size_t(slot)] = std::uint16_t(arg(2 + 2 * slot) << 8 | arg(3 + 2 * slot));
            } else {
                (table == kSwitchOnTable ? options_.switchOn : options_.switchOff)[std::size_t(slot)] = arg(2 + slot);
            }
        }
        // The fault is used up by one write. A delay sent as 5 is kept as 6 while the reply stays
        // the usual one, so only reading the table back shows it. The casts make a slot at its
        // maximum wrap to 0.
        if (misstoreSlot_ > 0) {
            const std::size_t k = std::size_t(misstoreSlot_ - 1);
            if (table == kThresholdTable) {
                options_.thresholds[k] = std::uint16_t(options_.thresholds[k] + 1);
            } else {
                auto& t = table == kSwitchOnTable ? options_.switchOn : options_.switchOff;
                t[k] = std::uint8_t(t[k] + 1);
            }
            misstoreSlot_ = 0;
        }
        emit Reply(reply(kWriteTable, QByteArray(1, char(table))));
        // New thresholds can change the alarms at once; new delays count only from the next
        // sequence, as startSequence() has already turned the old ones into timers.
        if (table == kThresholdTable) {
            sample();
        }
        emit Changed();
        return;
    }
    case kReadTable: {
        const std::uint8_t table = arg(0);
        if (table != kSwitchOnTable && table != kSwitchOffTable && table != kThresholdTable) {
            ignore(request, QStringLiteral("no such table"));
            return;
        }
        emit Event(request);
        emit Reply(tableReply(table));
        return;
    }
    case kCurrents:
        emit Event(request);
        sample();
        emit Reply(currentsReply());
        emit Changed();
        return;
    case kAlarmStates:
        emit Event(request);
        // A fresh sample, so with noise a slot close to its threshold may differ from what the
        // last currents reply suggested.
        sample();
        emit Reply(alarmsReply());
        emit Changed();
        return;
    default:
        ignore(request, QStringLiteral("unknown command"));
    }
}

void SeqModel::startSequence(bool on)
{
    // Raising the number voids the steps of an earlier sequence. They return before touching
    // stepsLeft_, so the count belongs to the newest sequence alone.
    const unsigned sequence = ++sequence_;
    system_ = on ? kSwitchingOn : kSwitchingOff;
    stepsLeft_ = 0;
    emit Changed();

    const auto finish = [this, on] {
        system_ = on ? kOn : kStandby;
        emit Event(QJsonObject{{"event", "system"}, {"state", int(system_)}, {"stateText", StateText(system_)}});
        emit Changed();
    };
    // Steps are all scheduled before the event loop can run one, so stepsLeft_ holds the full
    // count when the first fires and the last one calls finish(). The timer keeps copies of step
    // and finish because it outlives this call. With a time scale of 0.1, a delay of 8 seconds
    // becomes 800 ms.
    const auto schedule = [&](std::uint8_t seconds, std::function<void()> step) {
        ++stepsLeft_;
        const int ms = int(std::lround(seconds * 1000.0 * options_.timeScale));
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, sequence, step, finish] {
            if (sequence_ != sequence) {
                return;  // a newer sequence took over
            }
            step();
            if (--stepsLeft_ == 0) {
                finish();
            }
        });
    };

    if (on) {
        // Slot 0 of the switch-on table: the outlet is not switched on.
        for (int k = 1; k <= 8; ++k) {
            if (const std::uint8_t s = options_.switchOn[std::size_t(k - 1)]; s > 0) {
                schedule(s, [this, k] { setOutlet(k, true); });
            }
        }
        // The last two slots move the screen: the ninth up, the tenth down, and 0 leaves it out.
        if (options_.switchOn[8] > 0) {
            schedule(options_.switchOn[8], [this] { moveScreen(true); });
        }
        if (options_.switchOn[9] > 0) {
            schedule(options_.switchOn[9], [this] { moveScreen(false); });
        }
    } else {
        for (int k = 1; k <= 8; ++k) {
            // Unlike when switching on, a delay of 0 still counts here: the outlet goes off on the
            // next pass of the event loop. The last two slots of this table are not used.
            schedule(options_.switchOff[std::size_t(k - 1)], [this, k] { setOutlet(k, false); });
        }
    }
    // Happens only when switching on with ten zero delays. Finishing through the event loop keeps
    // the order of the other cases, with the switching state reported first and the end later.
    if (stepsLeft_ == 0) {
        QTimer::singleShot(0, this, [this, sequence, finish] {
            if (sequence_ == sequence) {
                finish();
            }
        });
    }
}

void SeqModel::setOutlet(int outlet, bool on)
{
    bool& slot = outlets_[std::size_t(outlet - 1)];
    // A repeated command brings no event and no new sample, though handle() has already
    // acknowledged it.
    if (slot == on) {
        return;
    }
    slot = on;
    sample();
    emit Event(QJsonObject{{"event", "outlet"}, {"outlet", outlet}, {"on", int(on)}});
    emit Changed();
}

void SeqModel::moveScreen(bool up)
{
    // screenUp_ is the target while the screen moves and its position once at rest. Only a screen
    // resting at the target is left alone; a command during travel starts the full time again, so
    // with 10 seconds of travel, up at 0 s and again at 4 s arrives at 14 s.
    if (screenUp_ == up && !screenMoving_) {
        return;
    }
    const unsigned move = ++screenMove_;
    screenMoving_ = true;
    screenUp_ = up;
    // Sampled after screenMoving_ is set, since the screen slot draws current only while that is
    // true.
    sample();
    emit Event(QJsonObject{{"event", "screen"}, {"moving", up ? "up" : "down"}});
    emit Changed();
    const int ms = int(std::lround(options_.screenTravelS * 1000.0 * options_.timeScale));
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, move] {
        if (screenMove_ != move) {
            return;
        }
        screenMoving_ = false;
        sample();
        emit Event(QJsonObject{{"event", "screen"}, {"position", screenUp_ ? "up" : "down"}});
        emit Changed();
    });
}

void SeqModel::sample()
{
    const auto noisy = [this](int mA) {
        if (options_.noise > 0) {
            // With noise 5 the draw is 0 to 10, which gives -5 to +5 mA.
            mA += int(random_.bounded(2 * options_.noise + 1)) - options_.noise;
        }
        return std::clamp(mA, 0, 65535);
    };
    int total = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        currents_[k] = std::uint16_t(outlets_[k] ? noisy(options_.loads[k]) : 0);
        total += currents_[k];
    }
    currents_[8] = std::uint16_t(screenMoving_ ? noisy(options_.screenLoad) : 0);
    total += currents_[8];
    // The sum of the nine readings above, noise included, so it agrees with them unless the 16-bit
    // limit cuts it. It is added up as an int because nine full slots would overflow 16 bits.
    currents_[9] = std::uint16_t(std::min(total, 65535));
    for (std::size_t s = 0; s < 10; ++s) {
        // A current equal to its threshold raises no alarm: 2000 against 2000 gives 0, 2001 gives
        // 1.
        alarms_[s] = currents_[s] > options_.thresholds[s] ? 1 : 0;
    }
}

void SeqModel::push()
{
    // One sample serves both replies, so the alarm states match the currents sent just before
    // them.
    sample();
    emit Event(QJsonObject{{"event", "push"}});
    emit Reply(currentsReply());
    emit Reply(alarmsReply());
    emit Changed();
}

// Builds the start byte, the mark, a zero, the code and the data. Unlike a request, a reply has no
// end byte, so its length follows from the code and, for tables, from the table byte.
QByteArray SeqModel::reply(std::uint8_t code, const QByteArray& data) const
{
    QByteArray r;
    r.append(char(kStart)).append(char(kReplyMark)).append('\0').append(char(code));
    r.append(data);
    return r;
}

QByteArray SeqModel::tableReply(std::uint8_t table) const
{
    // The table number leads the data, but no size byte follows it as in a write: a delay table
    // makes a reply of 15 bytes, the thresholds one of 25.
    QByteArray data(1, char(table));
    if (table == kThresholdTable) {
        for (const std::uint16_t v : options_.thresholds) {
            data.append(char(v >> 8)).append(char(v & 0xFF));
        }
    } else {
        const auto& t = table == kSwitchOnTable ? options_.switchOn : options_.switchOff;
        data.append(reinterpret_cast<const char*>(t.data()), 10);
    }
    return reply(kReadTable, data);
}

QByteArray SeqModel::currentsReply() const
{
    QByteArray data;
    for (const std::uint16_t v : currents_) {
        data.append(char(v >> 8)).append(char(v & 0xFF));
    }
    return reply(kCurrents, data);
}

QByteArray SeqModel::alarmsReply() const
{
    return reply(kAlarmStates, QByteArray(reinterpret_cast<const char*>(alarms_.data()), 10));
}

// At 25 bytes this is the longest reply the model builds. It takes no sample, so repeated calls
// give the same bytes until a threshold changes.
QByteArray SeqModel::FloodReply() const
{
    return tableReply(kThresholdTable);
}

// Reports the request with the reason under a changed event name. No reply is sent, so the host
// sees only silence.
void SeqModel::ignore(const QJsonObject& request, const QString& why)
{
    QJsonObject event = request;
    event["event"] = "ignored";
    event["reason"] = why;
    emit Event(event);
}

bool SeqModel::Command(const QStringList& words)
{
    if (words.value(0) == QLatin1String("misstore")) {
        misstoreSlot_ = TakeMisstore(words, 10);
        return true;
    }
    // False is kept for words this model does not know. A load command with bad numbers is still
    // its own, so it reports the usage and returns true.
    if (words.value(0) != QLatin1String("load")) {
        return false;
    }
    bool okK = false;
    bool okMa = false;
    // A missing word comes back as an empty string, which fails to convert and so ends in the
    // usage message.
    const int k = words.value(1).toInt(&okK);
    const int mA = words.value(2).toInt(&okMa);
    if (!okK || !okMa || k < 1 || k > 9 || mA < 0 || mA > 65535) {
        emit Event(QJsonObject{{"event", "error"}, {"message", "usage: load K MA (K 1..8 outlet, 9 screen; MA 0..65535)"}});
        return true;
    }
    (k == 9 ? options_.screenLoad : options_.loads[std::size_t(k - 1)]) = mA;
    // The load of an outlet that is off is stored, but its current stays 0 until it is switched
    // on.
    sample();
    emit Changed();
    return true;
}

QStringList SeqModel::CommandHelp() const
{
    return {QStringLiteral("load K MA       outlet K (1..8, 9 = screen) draws MA mA from now on"),
            QStringLiteral("misstore K      the next table written keeps slot K (1..10) one more than sent")};
}

// Shows the last sample without taking a new one, so reading the state does not disturb the noise
// or the alarms.
QJsonObject SeqModel::State() const
{
    return QJsonObject{{"unit", "power"},
                       {"system", int(system_)},
                       {"systemText", StateText(system_)},
                       {"outlets", ToJson(outlets_)},
                       {"screen", screenUp_ ? "up" : "down"},
                       {"screenMoving", screenMoving_},
                       {"switchOn", ToJson(options_.switchOn)},
                       {"switchOff", ToJson(options_.switchOff)},
                       {"thresholds", ToJson(options_.thresholds)},
                       {"loads", ToJson(options_.loads)},
                       {"currents", ToJson(currents_)},
                       {"alarms", ToJson(alarms_)},
                       {"push", pushTimer_.isActive()}};
}

}  // namespace sim
