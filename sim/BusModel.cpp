/*
 * Simulates a bus of power units at the byte level. Receive cuts incoming bytes into frames with a
 * scanner that asks RequestLength for sizes, and handle passes each frame to the bus-wide commands
 * or to the unit addressed. Answers leave as Reply, a log of what happened as Event, and Changed
 * tells that State would now read differently. Switching a whole unit runs on timers after the
 * reply, so the event loop must run for outlets to follow; a per-unit sequence number makes timers
 * of a replaced sequence do nothing.
 */
#include "BusModel.h"

#include <QJsonArray>
#include <QTimer>

#include <cmath>

namespace sim {

namespace {

// What the units hear and say on the bus.
constexpr std::uint8_t kStart = 0xFE;
constexpr std::uint8_t kFromHost = 0x01;
constexpr std::uint8_t kEnd = 0xFF;

// Requests with address byte 0.
constexpr std::uint8_t kQueryAddress = 0x00;
constexpr std::uint8_t kSetAddress = 0x01;
constexpr std::uint8_t kDevicePower = 0x02;
// Requests with a unit address.
constexpr std::uint8_t kQueryStatus = 0x00;
// The values overlap with the bus-wide ones: 0x01 sets the address when the address byte is 0 but
// closes an outlet for a unit. A command byte therefore means nothing without the address before
// it.
constexpr std::uint8_t kCloseOutlet = 0x01;
constexpr std::uint8_t kOpenOutlet = 0x02;
constexpr std::uint8_t kQueryPowerOn = 0x03;
constexpr std::uint8_t kSetPowerOn = 0x04;
constexpr std::uint8_t kQueryPowerOff = 0x05;
constexpr std::uint8_t kSetPowerOff = 0x06;
constexpr std::uint8_t kLinkedSwitch = 0x07;

// Request length from its first four bytes: FE 01 <address> <command>.
int RequestLength(const QByteArray& b)
{
    if (std::uint8_t(b.at(0)) != kStart) {
        return -1;
    }
    if (b.size() < 2) {
        return 0;
    }
    if (std::uint8_t(b.at(1)) != kFromHost) {
        return -1;
    }
    if (b.size() < 4) {
        return 0;
    }
    const auto address = std::uint8_t(b.at(2));
    const auto command = std::uint8_t(b.at(3));
    if (address == 0) {
        return 6;
    }
    switch (command) {
    case kSetPowerOn:
    case kSetPowerOff:
        // Four bytes of head, eight timings and the end byte. A linked switch has two outlets
        // instead, 4 + 2 + 1 = 7, and the rest one parameter, 4 + 1 + 1 = 6. Unknown commands
        // count as 6 too, so that they arrive as frames and can be reported as ignored.
        return 13;
    case kLinkedSwitch:
        return 7;
    default:
        return 6;
    }
}

const char* StateText(std::uint8_t code)
{
    switch (code) {
    case BusModel::kStandby: return "待机";
    case BusModel::kOn: return "开机";
    case BusModel::kSwitchingOn: return "正在开机";
    case BusModel::kSwitchingOff: return "正在关机";
    default: return "?";
    }
}

QJsonArray ToJson(const std::array<std::uint8_t, 8>& values)
{
    QJsonArray a;
    for (const std::uint8_t v : values) {
        a.append(int(v));
    }
    return a;
}

QString RequestName(std::uint8_t address, std::uint8_t command, std::uint8_t parameter)
{
    if (address == 0) {
        switch (command) {
        case kQueryAddress: return QStringLiteral("query address");
        case kSetAddress: return QStringLiteral("set address");
        case kDevicePower: return parameter == 1 ? QStringLiteral("device on") : QStringLiteral("device off");
        default: return QStringLiteral("unknown");
        }
    }
    switch (command) {
    case kQueryStatus: return QStringLiteral("query status");
    case kCloseOutlet: return QStringLiteral("close outlet");
    case kOpenOutlet: return QStringLiteral("open outlet");
    case kQueryPowerOn: return QStringLiteral("query power-on timing");
    case kSetPowerOn: return QStringLiteral("set power-on timing");
    case kQueryPowerOff: return QStringLiteral("query power-off timing");
    case kSetPowerOff: return QStringLiteral("set power-off timing");
    case kLinkedSwitch: return QStringLiteral("linked switch");
    default: return QStringLiteral("unknown");
    }
}

}  // namespace

BusModel::BusModel(const BusOptions& options, QObject* parent)
    : UnitModel(parent),
      timeScale_(options.timeScale),
      firmware_(options.firmware),
      scanner_(kEnd, RequestLength)
{
    // Receive hands the elapsed time to the scanner, so the clock has to run before the first
    // bytes come.
    clock_.start();
    for (const int address : options.addresses) {
        Unit u;
        u.address = std::uint8_t(address);
        u.powerOn = options.powerOn;
        u.powerOff = options.powerOff;
        units_.push_back(u);
        if (address == options.addressUnit) {
            // Keeps the index and not the address, so the unit stays the same one after a set
            // address command. If the address is listed twice, the last one counts.
            addressUnit_ = units_.size() - 1;
        }
    }
}

void BusModel::Receive(const QByteArray& bytes)
{
    const QList<QByteArray> frames = scanner_.Feed(bytes, clock_.elapsed());
    // Taken after Feed, and told before the frames of the same read are handled.
    const RequestScanner::Noise noise = scanner_.TakeNoise();
    if (noise.count > 0) {
        emit Event(QJsonObject{{"event", "noise"}, {"bytes", Hex(noise.head)}, {"count", noise.count}});
    }
    for (const QByteArray& frame : frames) {
        handle(frame);
    }
}

void BusModel::handle(const QByteArray& frame)
{
    const auto address = std::uint8_t(frame.at(2));
    const auto command = std::uint8_t(frame.at(3));
    // There even in the shortest request, since RequestLength gives no frame fewer than 6 bytes.
    const auto parameter = std::uint8_t(frame.at(4));
    const QJsonObject request{{"event", "request"},
                              {"bytes", Hex(frame)},
                              {"request", RequestName(address, command, parameter)},
                              {"address", int(address)}};
    if (address == 0) {
        handleBusWide(command, parameter, request);
        return;
    }
    for (Unit& unit : units_) {
        // The first match answers alone. Set address does not look for duplicates, so two units
        // can come to share an address, and the later one then gets no unit requests.
        if (unit.address == address) {
            handleUnit(unit, frame, request);
            return;
        }
    }
    ignore(request, QStringLiteral("no unit with this address"));
}

void BusModel::handleBusWide(std::uint8_t command, std::uint8_t parameter, const QJsonObject& request)
{
    Unit& answering = units_[addressUnit_];
    switch (command) {
    case kQueryAddress:
        emit Event(request);
        // The length is given because the zero bytes would otherwise end the string after FE.
        emit Reply(QByteArray::fromRawData("\xFE\x00\x00\x00", 4) + char(answering.address) + char(kEnd));
        return;
    case kSetAddress:
        if (parameter == 0) {
            ignore(request, QStringLiteral("0 is no unit address"));
            return;
        }
        emit Event(request);
        // The reply does not carry the new address; a following query address or State shows it.
        answering.address = parameter;
        emit Reply(QByteArray::fromRawData("\xFE\x00\x00\x01\xFF", 5));
        emit Changed();
        return;
    case kDevicePower:
        if (parameter > 1) {
            ignore(request, QStringLiteral("power parameter is neither 0 nor 1"));
            return;
        }
        emit Event(request);
        // Every unit on the bus follows; the address unit acknowledges.
        emit Reply(QByteArray::fromRawData("\xFE\x00\x00\x02", 4) + char(parameter) + char(kEnd));
        // Comes after the reply, so the acknowledgement is out before any unit changes state.
        for (std::size_t i = 0; i < units_.size(); ++i) {
            startSequence(i, parameter == 1);
        }
        return;
    default:
        ignore(request, QStringLiteral("unknown command"));
    }
}

void BusModel::handleUnit(Unit& unit, const QByteArray& frame, const QJsonObject& request)
{
    const auto command = std::uint8_t(frame.at(3));
    // Timers need the index rather than a reference. The subtraction holds only for a unit that is
    // an element of units_.
    const std::size_t index = std::size_t(&unit - units_.data());
    // Counts from the byte after the command. In a 6-byte frame p(0) is the one parameter and p(1)
    // would already be the end byte.
    const auto p = [&frame](int i) { return std::uint8_t(frame.at(4 + i)); };
    const auto timing = [&frame] {
        std::array<std::uint8_t, 8> t{};
        for (int i = 0; i < 8; ++i) {
            t[std::size_t(i)] = std::uint8_t(frame.at(4 + i));
        }
        return t;
    };
    const auto timingBytes = [](const std::array<std::uint8_t, 8>& t) {
        return QByteArray(reinterpret_cast<const char*>(t.data()), 8);
    };

    switch (command) {
    case kQueryStatus:
        emit Event(request);
        emit Reply(statusReply(unit));
        return;
    case kCloseOutlet:
    case kOpenOutlet:
        // Outlets count from 1; setOutlet subtracts 1 for its index and relies on this check.
        if (p(0) < 1 || p(0) > 8) {
            ignore(request, QStringLiteral("no such outlet"));
            return;
        }
        emit Event(request);
        emit Reply(unitReply(unit, command, QByteArray(1, char(p(0)))));
        setOutlet(index, p(0), command == kCloseOutlet ? 1 : 0);
        return;
    case kQueryPowerOn:
        emit Event(request);
        emit Reply(unitReply(unit, command, timingBytes(unit.powerOn)));
        return;
    case kQueryPowerOff:
        emit Event(request);
        emit Reply(unitReply(unit, command, timingBytes(unit.powerOff)));
        return;
    case kSetPowerOn:
    case kSetPowerOff:
        emit Event(request);
        (command == kSetPowerOn ? unit.powerOn : unit.powerOff) = timing();
        // A fault asked for with the misstore command, good for one table. With misstore 3, a sent
        // table of 1, 2, 3, 4 and so on is kept as 1, 2, 4, 4. The reply is the same as for a good
        // store, so a host notices only by reading the table back.
        if (misstoreSlot_ > 0) {
            auto& slot = (command == kSetPowerOn ? unit.powerOn : unit.powerOff)[std::size_t(misstoreSlot_ - 1)];
            slot = std::uint8_t(slot + 1);
            misstoreSlot_ = 0;
        }
        emit Reply(unitReply(unit, command, QByteArray(1, '\0')));
        emit Changed();
        return;
    case kLinkedSwitch:
        if (p(0) < 1 || p(0) > 8 || p(1) < 1 || p(1) > 8) {
            ignore(request, QStringLiteral("no such outlet"));
            return;
        }
        emit Event(request);
        emit Reply(unitReply(unit, command, QByteArray().append(char(p(0))).append(char(p(1)))));
        // Open first, then close: the same outlet in both ends up closed.
        setOutlet(index, p(0), 0);
        setOutlet(index, p(1), 1);
        return;
    default:
        ignore(request, QStringLiteral("unknown command"));
    }
}

// Each timer counts from the start of the sequence, not from the outlet before. With timeScale_ 1
// and power-on times 1, 0, 3 and then zeros, outlet 1 closes after 1000 ms and outlet 3 after 3000
// ms. The others are left as they are, and the second step brings the state to kOn.
void BusModel::startSequence(std::size_t index, bool on)
{
    Unit& unit = units_[index];
    // A new sequence does not stop the timers of the old one. They still fire, find a higher
    // number in the unit and return before touching an outlet or stepsLeft.
    const unsigned sequence = ++unit.sequence;
    unit.state = on ? kSwitchingOn : kSwitchingOff;
    unit.stepsLeft = 0;
    emit Changed();

    const auto finish = [this, index, on] {
        units_[index].state = on ? kOn : kStandby;
        emit Event(QJsonObject{{"event", "unit"},
                               {"address", int(units_[index].address)},
                               {"state", int(units_[index].state)},
                               {"stateText", StateText(units_[index].state)}});
        emit Changed();
    };

    // A copy, so the table read here stays the same through the loop; the delays are fixed now,
    // and a table stored during the sequence counts from the next one.
    const std::array<std::uint8_t, 8> times = on ? unit.powerOn : unit.powerOff;
    for (int k = 1; k <= 8; ++k) {
        const std::uint8_t seconds = times[std::size_t(k - 1)];
        // Zero means "leave out" only when switching on. When switching off, an outlet with 0
        // opens at once, so that none stays closed.
        if (on && seconds == 0) {
            continue;  // not powered in the power-on sequence
        }
        // Timers fire from the event loop, after this function has returned, so stepsLeft is
        // complete before the first step counts it down.
        ++unit.stepsLeft;
        const int ms = int(std::lround(seconds * 1000.0 * timeScale_));
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, index, sequence, k, on, finish] {
            Unit& u = units_[index];
            if (u.sequence != sequence) {
                return;  // a newer sequence took over
            }
            setOutlet(index, k, on ? 1 : 0);
            if (--u.stepsLeft == 0) {
                finish();
            }
        });
    }
    // Reached when all power-on times are 0. The unit still has to leave kSwitchingOn, and does so
    // from the event loop like any other sequence, not inside this call.
    if (unit.stepsLeft == 0) {
        QTimer::singleShot(0, this, [this, index, sequence, finish] {
            if (units_[index].sequence == sequence) {
                finish();
            }
        });
    }
}

void BusModel::setOutlet(std::size_t index, int outlet, std::uint8_t closed)
{
    Unit& unit = units_[index];
    std::uint8_t& slot = unit.outlets[std::size_t(outlet - 1)];
    // No event for an outlet that is already in place, for instance one switched by hand before
    // its step in the sequence came.
    if (slot == closed) {
        return;
    }
    slot = closed;
    emit Event(QJsonObject{{"event", "outlet"},
                           {"address", int(unit.address)},
                           {"outlet", outlet},
                           {"closed", int(closed)}});
    emit Changed();
}

void BusModel::ignore(const QJsonObject& request, const QString& why)
{
    // Keeps the bytes, name and address of the request and replaces its event type, so the log
    // shows one "ignored" entry instead of a "request". No Reply is sent, so the host hears
    // nothing.
    QJsonObject event = request;
    event["event"] = "ignored";
    event["reason"] = why;
    emit Event(event);
}

QByteArray BusModel::unitReply(const Unit& unit, std::uint8_t command, const QByteArray& data) const
{
    QByteArray reply;
    // The address stands second and a zero third, where a request has FE 01 and then the address.
    reply.append(char(kStart)).append(char(unit.address)).append('\0').append(char(command));
    reply.append(data);
    reply.append(char(kEnd));
    return reply;
}

QByteArray BusModel::statusReply(const Unit& unit) const
{
    // Four firmware bytes, the state and eight outlets make 13 bytes of data; with the head of 4
    // and the end byte the whole reply is 18 bytes long.
    QByteArray data(reinterpret_cast<const char*>(firmware_.data()), 4);
    data.append(char(unit.state));
    data.append(reinterpret_cast<const char*>(unit.outlets.data()), 8);
    return unitReply(unit, kQueryStatus, data);
}

QByteArray BusModel::FloodReply() const
{
    return statusReply(units_[addressUnit_]);
}

QJsonObject BusModel::State() const
{
    QJsonArray units;
    for (const Unit& u : units_) {
        units.append(QJsonObject{{"address", int(u.address)},
                                 {"state", int(u.state)},
                                 {"stateText", StateText(u.state)},
                                 {"outlets", ToJson(u.outlets)},
                                 {"powerOn", ToJson(u.powerOn)},
                                 {"powerOff", ToJson(u.powerOff)}});
    }
    return QJsonObject{{"unit", "korvel"},
                       {"firmware", QStringLiteral("%1.%2.%3.%4")
                                        .arg(firmware_[0]).arg(firmware_[1]).arg(firmware_[2]).arg(firmware_[3])},
                       {"addressUnit", int(units_[addressUnit_].address)},
                       {"units", units}};
}

bool BusModel::Command(const QStringList& words)
{
    // value(0) gives an empty string for an empty list, so no words at all count as an unknown
    // command. False tells the caller that the word isn't one of this model's.
    if (words.value(0) != QLatin1String("misstore")) {
        return false;
    }
    misstoreSlot_ = TakeMisstore(words, 8);
    return true;
}

QStringList BusModel::CommandHelp() const
{
    return {QStringLiteral("misstore K      the next timing table stored keeps slot K (1..8) one more than sent")};
}

}  // namespace sim
