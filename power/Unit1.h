// The setup window of the power sequencer: delay tables, current alarm
// thresholds, live currents and alarm states, and the menus that switch the
// system, the outlets and the projection screen. The layout and its texts
// are the form Unit1.ui; this class adds the behaviour.
#pragma once

#include <QMainWindow>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "SeqCodec.h"
#include "Line.h"

class QAction;
class QFrame;
class QLineEdit;
class QMargins;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QWidget;

namespace seqwidgets {
class ListCombo;
class PortMenu;
class StatusPanel;
}  // namespace seqwidgets

namespace power {

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Builds the controls and runs FormCreate, which ends by opening COM1.
    explicit TForm1(QWidget* parent = nullptr);
    // Opens startPort instead of COM1 (any name a line takes); a failure
    // shows the same box as choosing the port from the menu.
    explicit TForm1(const QString& startPort, QWidget* parent = nullptr);
    ~TForm1() override;

    static constexpr int kPayloadSize = 100;

    // Message texts.
    static const char* const kNotANumber;      // "输入错误，您输入了非数字数！"
    static const char* const kOutOfRange;      // threshold outside 0..65535
    static const char* const kOperationDone;   // "操作成功！"
    static const char* const kTableSaved;      // "保存成功！"
    static const char* const kOnDelaysRead;    // "查看继电器开延时数据成功！"
    static const char* const kOffDelaysRead;   // "查看继电器关延时数据成功！"
    static const char* const kThresholdsRead;  // "查看成功！"

    // "电源时序器设置软件 版本 x.y.z"
    static QString VersionText();
    // Text of one threshold field as a number: blanks and control characters
    // trimmed at both ends, then plain decimal digits with an optional sign,
    // within the signed 32-bit range. False when the text is no such number.
    static bool ParseThreshold(const QString& text, std::int32_t* value);

    void FormCreate();

    // Wraps the first count bytes of payload (a kPayloadSize-byte array) into
    // a sequencer frame, writes it and echoes it into SB1.
    void SendComm(const std::uint8_t* payload, int count);

    // One receive chunk from CommTavro.
    void CommTavroReceiveData(const QByteArray& chunk);
    void CommTavroDeviceLost(const QString& commName);
    void CommTavroDeviceReconnected(const QString& commName);

    // A port present on this machine, chosen from "选择串口" (or a network
    // port). Public because the present ports are listed only when the menu
    // opens, from what the machine has: a pseudo-terminal is never among
    // them, so tests choose one by name here.
    void PresentPortClick(const QString& name);

    device::Line CommTavro;

protected:
    void showEvent(QShowEvent* event) override;
    // QEvent::LanguageChange: the form's texts, then those set in code.
    void changeEvent(QEvent* event) override;

private:
    // Every control's signal to its handler, one connect each.
    void connectControls();

    // Buttons.
    void Button1Click();   // read alarm thresholds
    void Button2Click();   // write alarm thresholds
    void Button3Click();   // read currents
    void Button4Click();   // read alarm states
    void Button20Click();  // read switch-on delays
    void Button21Click();  // write switch-on delays
    void Button22Click();  // read switch-off delays
    void Button23Click();  // write switch-off delays

    // Menus.
    void N2Click();         // "软件" -> "退出"
    void PortClick(int n);  // "选择串口" -> "串口n"
    void N13Click();        // "系统开"
    void N14Click();        // "系统关"
    void N24Click();        // "电源1" -> "开"
    void N25Click();        // "电源1" -> "关"
    void N26Click();
    void N27Click();
    void N28Click();
    void N29Click();
    void N30Click();
    void N31Click();
    void N32Click();
    void N33Click();
    void N34Click();
    void N35Click();
    void N36Click();
    void N37Click();
    void N38Click();        // "电源8" -> "开"
    void N39Click();        // "电源8" -> "关"
    void N41Click();        // "投影幕" -> "升"
    void N42Click();        // "投影幕" -> "降"
    void N44Click();        // "帮助" -> "版本"
    void NLanguageClick();  // "帮助" -> "English" / "中文"

    void OutletClick(int outlet, bool on);
    void buildWindow();
    void placeCentred(const QMargins& frame);
    void retranslate();
    void fillAlarmTexts();
    // Edit21..Edit30 from the alarm codes last decoded.
    void showAlarms();
    void sendPayload(const Bytes& payload);
    void openPort(const std::function<void(const device::OpenDone&)>& open);
    void showMessage(const char* text);

    std::array<std::uint8_t, kPayloadSize> payload_{};
    std::array<QString, 256> alarmTexts_;
    // The alarm codes shown in Edit21..Edit30, so that a language switch
    // redraws them; none before a report or where the user typed.
    std::array<std::optional<std::uint8_t>, SeqCodec::kSlots> shownAlarms_{};

    std::unique_ptr<Ui::TForm1> ui;
    seqwidgets::PortMenu* portMenu_ = nullptr;
    seqwidgets::StatusPanel* SB1 = nullptr;
    std::array<seqwidgets::ListCombo*, 20> lists_{};  // ComboBox22..ComboBox41
    std::array<QLineEdit*, 30> edits_{};              // Edit1..Edit30
    bool placed_ = false;
    QString startPort_;
};

}  // namespace power
