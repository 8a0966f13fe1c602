// The two windows behind the fault tests' Program interface.
#include <QPushButton>

#include <array>
#include <cstdint>

#include "FaultKit.h"

// Both windows are called TForm1; each lives in its program's namespace.
#include "../../korvel/Unit1.h"
#include "../../power/Unit1.h"

namespace faults {

namespace {

// Owns the korvel window and hands the base class a plain pointer to it. Status(), Click(),
// ChoosePort() and Show() work through that pointer, so the constructor must set it before any of
// them runs.
class Korvel : public Program {
public:
    Korvel() : form_(std::make_unique<korvel::TForm1>()) { window_ = form_.get(); }

    QMainWindow* Window() override { return form_.get(); }
    device::Line& Link() override { return form_->Comm1; }
    // "设备开" on the first page.
    QPushButton* SendButton() override { return form_->findChild<QPushButton*>(QStringLiteral("Button23")); }
    // Six bytes; SendEcho() spells the same six in hex with a space at both ends, so the two must
    // change together.
    QByteArray SendFrame() const override { return QByteArray::fromHex("FE01000201FF"); }
    QString SendEcho() const override { return QStringLiteral(" FE 01 00 02 01 FF "); }
    // The caller adds up the returned sizes until they reach 256 * 1024, so the result must be
    // above zero or its loop would not end.
    int SendLongFrame() override
    {
        form_->SendComm(korvel::TForm1::kFrameAreaSize);
        return korvel::TForm1::kFrameAreaSize;
    }
    // The leading space is part of the text, since the tests compare the whole string: port 1
    // gives " COM1 打开成功！".
    QString OpenedText(int n, const QString&) const override { return QStringLiteral(" COM%1 打开成功！").arg(n); }
    QString FailedText(int n) const override { return QStringLiteral(" COM%1 打开失败！").arg(n); }
    QString LostText(int n) const override { return QStringLiteral(" COM%1 设备已断开！").arg(n); }
    QString ReconnectedText(const QString& name) const override { return QStringLiteral(" %1 重新连接成功！").arg(name); }
    bool FailureInBox() const override { return false; }

private:
    std::unique_ptr<korvel::TForm1> form_;
};

class Power : public Program {
public:
    Power() : form_(std::make_unique<power::TForm1>()) { window_ = form_.get(); }

    QMainWindow* Window() override { return form_.get(); }
    device::Line& Link() override { return form_->CommTavro; }
    // "查   看" of the switch-on delays, on the first page.
    QPushButton* SendButton() override { return form_->findChild<QPushButton*>(QStringLiteral("Button20")); }
    // Seven bytes: A0 01, the four payload bytes A9 95 00 0A, then B1. The echo has a trailing
    // space but, unlike korvel's, no leading one.
    QByteArray SendFrame() const override { return QByteArray::fromHex("A001A995000AB1"); }
    QString SendEcho() const override { return QStringLiteral("A0 01 A9 95 00 0A B1 "); }
    int SendLongFrame() override
    {
        std::array<std::uint8_t, power::TForm1::kPayloadSize> payload{};
        payload.fill(0x55);
        form_->SendComm(payload.data(), power::TForm1::kPayloadSize);
        return power::TForm1::kPayloadSize + 3;  // A0 01, the payload, B1
    }
    // power says nothing once a port opens; a failure goes to a box.
    QString OpenedText(int, const QString& before) const override { return before; }
    // Empty because FailureInBox() is true here: the tests then look for the error among the box
    // messages.
    QString FailedText(int) const override { return QString(); }
    QString LostText(int n) const override { return QStringLiteral("COM%1 设备已断开！").arg(n); }
    QString ReconnectedText(const QString& name) const override { return name + QStringLiteral(" 重新连接成功！"); }
    bool FailureInBox() const override { return true; }

private:
    std::unique_ptr<power::TForm1> form_;
};

}  // namespace

// Any name other than "korvel" gives the power window. SEQ_COM1 must be set before the call, as
// the port is opened during construction.
std::unique_ptr<Program> Start(const QString& program)
{
    if (program == QLatin1String("korvel"))
        return std::make_unique<Korvel>();
    return std::make_unique<Power>();
}

}  // namespace faults
