// An unaddressed power sequencer, as power sees it on its line.
//
// It keeps the system state (0 standby, 1 on, 2 switching on, 3 switching
// off), eight outlets, a motorised projection screen, the switch-on and
// switch-off delay tables and ten current alarm thresholds. Its currents
// follow the outlets that are on (a load per outlet and a little noise),
// the screen port draws while the screen travels, and slot 10 is the total.
// A slot is in alarm while its current is above its threshold.
#pragma once

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <array>
#include <cstdint>

#include "RequestScanner.h"
#include "UnitModel.h"

namespace sim {

struct SeqOptions {
    double timeScale = 1.0;
    std::array<int, 8> loads{120, 350, 800, 1500, 230, 60, 900, 400};  // mA per outlet when on
    int screenLoad = 250;       // mA while the screen travels
    int screenTravelS = 10;     // seconds from one end to the other
    int noise = 5;              // currents vary by up to this many mA either way
    quint32 seed = 1;
    bool push = false;          // report currents and alarm states unasked
    int pushIntervalMs = 1000;
    std::array<std::uint8_t, 10> switchOn{1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    std::array<std::uint8_t, 10> switchOff{8, 7, 6, 5, 4, 3, 2, 1, 0, 0};
    std::array<std::uint16_t, 10> thresholds{2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 1000, 8000};
};

class SeqModel : public UnitModel {
    Q_OBJECT
public:
    enum SystemState : std::uint8_t { kStandby = 0, kOn = 1, kSwitchingOn = 2, kSwitchingOff = 3 };

    explicit SeqModel(const SeqOptions& options, QObject* parent = nullptr);

    void Receive(const QByteArray& bytes) override;
    QJsonObject State() const override;
    QByteArray FloodReply() const override;
    // "load K MA": outlet K (1..8, 9 the screen) now draws MA.
    bool Command(const QStringList& words) override;
    QStringList CommandHelp() const override;

private:
    void handle(const QByteArray& frame);
    void startSequence(bool on);
    void setOutlet(int outlet, bool on);
    void moveScreen(bool up);
    void sample();  // new currents and alarm states
    void push();
    QByteArray reply(std::uint8_t code, const QByteArray& data) const;
    QByteArray tableReply(std::uint8_t table) const;
    QByteArray currentsReply() const;
    QByteArray alarmsReply() const;
    void ignore(const QJsonObject& request, const QString& why);

    SeqOptions options_;
    int misstoreSlot_ = 0;  // "misstore K": the next table written keeps slot K one off
    std::uint8_t system_ = kStandby;
    std::array<bool, 8> outlets_{};
    bool screenUp_ = true;
    bool screenMoving_ = false;
    unsigned sequence_ = 0;
    unsigned screenMove_ = 0;
    int stepsLeft_ = 0;
    std::array<std::uint16_t, 10> currents_{};
    std::array<std::uint8_t, 10> alarms_{};
    QRandomGenerator random_;
    RequestScanner scanner_;
    QElapsedTimer clock_;
    QTimer pushTimer_;
};

}  // namespace sim
