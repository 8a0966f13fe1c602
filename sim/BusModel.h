// A bus of addressed sequencer units, as korvel sees it on its line.
//
// Each unit keeps its address, its eight outlet states, its power-on and
// power-off timing and its state code (0 standby, 1 on, 2 switching on,
// 3 switching off). Bus-wide commands (address byte 0) reach every unit; the
// address query and the address setting are answered by one unit, the
// address unit. A unit answers only requests that carry its address.
#pragma once

#include <QElapsedTimer>
#include <QList>

#include <array>
#include <cstdint>
#include <vector>

#include "RequestScanner.h"
#include "UnitModel.h"

namespace sim {

struct BusOptions {
    QList<int> addresses{1};
    int addressUnit = 0;  // address of the unit answering address requests; 0: the first
    double timeScale = 1.0;
    std::array<std::uint8_t, 4> firmware{1, 0, 0, 3};
    std::array<std::uint8_t, 8> powerOn{1, 2, 3, 4, 5, 6, 7, 8};
    std::array<std::uint8_t, 8> powerOff{8, 7, 6, 5, 4, 3, 2, 1};
};

class BusModel : public UnitModel {
    Q_OBJECT
public:
    enum StateCode : std::uint8_t { kStandby = 0, kOn = 1, kSwitchingOn = 2, kSwitchingOff = 3 };

    struct Unit {
        std::uint8_t address = 1;
        std::uint8_t state = kStandby;
        std::array<std::uint8_t, 8> outlets{};  // 0 open, 1 closed
        std::array<std::uint8_t, 8> powerOn{};  // seconds, 0 = not powered
        std::array<std::uint8_t, 8> powerOff{};
        unsigned sequence = 0;  // bumps when a sequence starts: older steps are void
        int stepsLeft = 0;
    };

    explicit BusModel(const BusOptions& options, QObject* parent = nullptr);

    void Receive(const QByteArray& bytes) override;
    QJsonObject State() const override;
    QByteArray FloodReply() const override;
    bool Command(const QStringList& words) override;
    QStringList CommandHelp() const override;

    const std::vector<Unit>& Units() const { return units_; }

private:
    void handle(const QByteArray& frame);
    void handleBusWide(std::uint8_t command, std::uint8_t parameter, const QJsonObject& request);
    void handleUnit(Unit& unit, const QByteArray& frame, const QJsonObject& request);
    void startSequence(std::size_t index, bool on);
    void setOutlet(std::size_t index, int outlet, std::uint8_t closed);
    void ignore(const QJsonObject& request, const QString& why);
    QByteArray statusReply(const Unit& unit) const;
    QByteArray unitReply(const Unit& unit, std::uint8_t command, const QByteArray& data) const;

    std::vector<Unit> units_;
    std::size_t addressUnit_ = 0;
    double timeScale_;
    std::array<std::uint8_t, 4> firmware_;
    RequestScanner scanner_;
    QElapsedTimer clock_;
    int misstoreSlot_ = 0;  // "misstore K": the next timing stored keeps slot K one off
};

}  // namespace sim
