// The korvel console window: four tab pages of address fields, timing lists
// and buttons, the port menu and a one-panel status bar. Every button sends
// one bus frame built by BusCodec; replies from the units come back through
// Comm1ReceiveData and are written into the fields, then confirmed in a box.
// The layout and its texts are the form Unit1.ui; this class adds the
// behaviour.
#pragma once

#include <QMainWindow>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Line.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace seqwidgets {
class AddressSpinEdit;
class ListCombo;
class PortMenu;
class StatusPanel;
}  // namespace seqwidgets

namespace korvel {

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Size of the window below its menu (tab pages and status bar).
    static constexpr int kClientWidth = 698;
    static constexpr int kClientHeight = 404;
    static constexpr int kFrameAreaSize = 1000;

    explicit TForm1(QWidget* parent = nullptr);
    // Opens startPort instead of COM1 (any name a line takes), with the
    // texts the port menu shows for it.
    explicit TForm1(const QString& startPort, QWidget* parent = nullptr);
    ~TForm1() override;

    // Runs once from the constructor: code tables, list entries, list
    // positions, first page, then opens the start port (COM1).
    void FormCreate();

    // Transmits the first count bytes of the frame area (write, then the
    // echo with a leading space in SB1, repainted at once).
    void SendComm(int count);

    // One receive chunk from the unit(s) on the line.
    void Comm1ReceiveData(const QByteArray& chunk);
    // The open device went away; the port is closed by now.
    void Comm1DeviceLost(const QString& commName);
    void Comm1DeviceReconnected(const QString& commName);

    // A port present on this machine, chosen from "选择串口" (or a network
    // port). Public because the present ports are listed only when the menu
    // opens, from what the machine has: a pseudo-terminal is never among
    // them, so tests choose one by name here.
    void PresentPortClick(const QString& name);

    device::Line Comm1;

protected:
    // QEvent::LanguageChange: the form's texts, then those set in code.
    void changeEvent(QEvent* event) override;

private:
    // Every control's signal to its handler, one connect each.
    void ConnectControls();

    // "电源控制"
    void Button23Click();  // 设备开
    void Button24Click();  // 设备关
    void Button7Click();   // 供电1闭合
    void Button8Click();   // 供电1断开
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();
    void Button16Click();
    void Button17Click();
    void Button18Click();
    void Button19Click();
    void Button20Click();
    void Button21Click();  // 供电8闭合
    void Button22Click();  // 供电8断开
    void Button25Click();  // 关联控制
    // "基本参数设置"
    void Button1Click();  // query address
    void Button2Click();  // set address
    // "开关机时序设置"
    void Button3Click();  // query power-on timing
    void Button4Click();  // set power-on timing
    void Button5Click();  // query power-off timing
    void Button6Click();  // set power-off timing
    // "设备运行状态"
    void Button26Click();  // query status

    // Menu: "软件" → "退出"; "选择串口" → "串口n" (COMn, n = 1..8).
    void N2Click();
    void PortClick(int n);
    // "软件" → "English" / "中文": switches the interface language at once
    // and remembers the choice.
    void NLanguageClick();

    void BuildWindow();
    void Retranslate();
    void FillStateTexts();
    // Edit2..Edit10 from the state codes last decoded.
    void ShowStates();

    // Copies a frame into the frame area and sends it.
    void Send(const std::vector<std::uint8_t>& frame);
    void OutletClick(int outlet, bool close);
    void OpenPort(const QString& commName, bool switching);

    std::unique_ptr<Ui::TForm1> ui;
    seqwidgets::AddressSpinEdit* SpinEdit1 = nullptr;
    seqwidgets::AddressSpinEdit* SpinEdit2 = nullptr;
    seqwidgets::AddressSpinEdit* SpinEdit3 = nullptr;
    seqwidgets::AddressSpinEdit* SpinEdit4 = nullptr;
    seqwidgets::AddressSpinEdit* SpinEdit5 = nullptr;
    seqwidgets::AddressSpinEdit* SpinEdit6 = nullptr;
    std::array<seqwidgets::ListCombo*, 18> ComboBox{};  // ComboBox[0] is ComboBox1
    std::array<QLineEdit*, 10> Edit{};                  // Edit[0] is Edit1
    QTabWidget* PageControl1 = nullptr;
    seqwidgets::StatusPanel* SB1 = nullptr;
    seqwidgets::PortMenu* PortMenu1 = nullptr;

    // Code tables of the status report, indexed by code.
    std::array<QString, 256> UnitStateTexts;
    std::array<QString, 256> OutletStateTexts;
    // The codes shown in Edit2 (unit state) and Edit3..Edit10 (outlets), so
    // that a language switch redraws them; none where the read-out was
    // emptied or the user typed into it.
    std::array<std::optional<std::uint8_t>, 9> ShownStates{};

    std::array<std::uint8_t, kFrameAreaSize> FrameArea{};
    QString startPort_;
};

}  // namespace korvel
