#include "Unit1.h"
#include "korvel/ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "AddressSpinEdit.h"
#include "BusCodec.h"
#include "BusDescribe.h"
#include "Language.h"
#include "ListCombo.h"
#include "MessageBox.h"
#include "PortError.h"
#include "PortMenu.h"
#include "StatusPanel.h"
#include "TrafficMenu.h"
#include "WindowFont.h"

namespace korvel {

namespace {

QString Number(int value) { return QString::number(value); }

// The codec's state texts, for the translation catalogue: the codec knows
// no Qt, the window shows them translated.
[[maybe_unused]] const char* const kCodecTexts[] = {
    QT_TRANSLATE_NOOP("korvel::TForm1", "待机"),     QT_TRANSLATE_NOOP("korvel::TForm1", "开机"),
    QT_TRANSLATE_NOOP("korvel::TForm1", "正在开机"), QT_TRANSLATE_NOOP("korvel::TForm1", "正在关机"),
    QT_TRANSLATE_NOOP("korvel::TForm1", "断开"),     QT_TRANSLATE_NOOP("korvel::TForm1", "闭合"),
};
constexpr int kUnitStates = 4;
constexpr int kOutletStates = 2;

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(QStringLiteral("COM1"), parent) {}

TForm1::TForm1(const QString& startPort, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), startPort_(startPort)
{
    // The font first: the form's widgets are made in it, rather than laid
    // out once in the default font and again when it changes.
    seqwidgets::ApplyWindowFont(this);
    ui->setupUi(this);
    BuildWindow();
    seqwidgets::AddTrafficMenu(this, Comm1, BusDescribe::Describe);
    FormCreate();
}

TForm1::~TForm1() = default;

// --- Window -----------------------------------------------------------------

// What the form cannot say: the frame, the port menu, the handlers and the
// fixed size.
void TForm1::BuildWindow()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    SpinEdit1 = ui->SpinEdit1;
    SpinEdit2 = ui->SpinEdit2;
    SpinEdit3 = ui->SpinEdit3;
    SpinEdit4 = ui->SpinEdit4;
    SpinEdit5 = ui->SpinEdit5;
    SpinEdit6 = ui->SpinEdit6;
    ComboBox = {ui->ComboBox1,  ui->ComboBox2,  ui->ComboBox3,  ui->ComboBox4,  ui->ComboBox5,  ui->ComboBox6,
                ui->ComboBox7,  ui->ComboBox8,  ui->ComboBox9,  ui->ComboBox10, ui->ComboBox11, ui->ComboBox12,
                ui->ComboBox13, ui->ComboBox14, ui->ComboBox15, ui->ComboBox16, ui->ComboBox17, ui->ComboBox18};
    Edit = {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5,
            ui->Edit6, ui->Edit7, ui->Edit8, ui->Edit9, ui->Edit10};
    PageControl1 = ui->PageControl1;
    SB1 = ui->SB1;

    // Menu
    connect(ui->N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(ui->NLanguage, &QAction::triggered, this, &TForm1::NLanguageClick);
    ui->NLanguage->setText(seqwidgets::OtherLanguageName());
    const std::array<void (TForm1::*)(), 8> numbered{
        &TForm1::N4Click, &TForm1::N5Click, &TForm1::N6Click, &TForm1::N7Click,
        &TForm1::N8Click, &TForm1::N9Click, &TForm1::N10Click, &TForm1::N11Click};
    QStringList numberedNames;
    for (int n = 4; n <= 11; ++n)
        numberedNames << QStringLiteral("N%1").arg(n);
    PortMenu1 = new seqwidgets::PortMenu(
        ui->N3, numberedNames, [this, numbered](int n) { (this->*numbered[n - 1])(); },
        [this](const QString& name) { PresentPortClick(name); });

    // Buttons
    const std::pair<QPushButton*, void (TForm1::*)()> buttons[] = {
        {ui->Button1, &TForm1::Button1Click},   {ui->Button2, &TForm1::Button2Click},
        {ui->Button3, &TForm1::Button3Click},   {ui->Button4, &TForm1::Button4Click},
        {ui->Button5, &TForm1::Button5Click},   {ui->Button6, &TForm1::Button6Click},
        {ui->Button7, &TForm1::Button7Click},   {ui->Button8, &TForm1::Button8Click},
        {ui->Button9, &TForm1::Button9Click},   {ui->Button10, &TForm1::Button10Click},
        {ui->Button11, &TForm1::Button11Click}, {ui->Button12, &TForm1::Button12Click},
        {ui->Button13, &TForm1::Button13Click}, {ui->Button14, &TForm1::Button14Click},
        {ui->Button15, &TForm1::Button15Click}, {ui->Button16, &TForm1::Button16Click},
        {ui->Button17, &TForm1::Button17Click}, {ui->Button18, &TForm1::Button18Click},
        {ui->Button19, &TForm1::Button19Click}, {ui->Button20, &TForm1::Button20Click},
        {ui->Button21, &TForm1::Button21Click}, {ui->Button22, &TForm1::Button22Click},
        {ui->Button23, &TForm1::Button23Click}, {ui->Button24, &TForm1::Button24Click},
        {ui->Button25, &TForm1::Button25Click}, {ui->Button26, &TForm1::Button26Click},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);

    // Fixed size: the tab pages and status bar take 698 x 404 below the menu.
    setFixedSize(kClientWidth, kClientHeight + ui->MainMenu1->sizeHint().height());
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

// --- Language ---------------------------------------------------------------

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QMainWindow::changeEvent(event);
}

void TForm1::Retranslate()
{
    seqwidgets::RetranslateKeepingLists(this, [this] { ui->retranslateUi(this); });
    ui->NLanguage->setText(seqwidgets::OtherLanguageName());

    // Read-outs that show a state keep the state, in the new language.
    const auto oldUnit = UnitStateTexts;
    const auto oldOutlet = OutletStateTexts;
    FillStateTexts();
    auto relabel = [](QLineEdit* e, const std::array<QString, 256>& from, const std::array<QString, 256>& to) {
        const auto at = std::find(from.begin(), from.end(), e->text());
        if (!e->text().isEmpty() && at != from.end())
            e->setText(to[std::size_t(at - from.begin())]);
    };
    relabel(Edit[1], oldUnit, UnitStateTexts);
    for (int k = 2; k < 10; ++k)
        relabel(Edit[k], oldOutlet, OutletStateTexts);
}

void TForm1::NLanguageClick()
{
    const seqwidgets::Language next = seqwidgets::CurrentLanguage() == seqwidgets::Language::English
                                          ? seqwidgets::Language::Chinese
                                          : seqwidgets::Language::English;
    seqwidgets::SaveLanguage(next);
    seqwidgets::SetLanguage(next);
}

void TForm1::FillStateTexts()
{
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        UnitStateTexts[code] = code < kUnitStates ? tr(BusCodec::UnitStateText(c).c_str())
                                                  : tr("未知状态(%1)").arg(code);
        OutletStateTexts[code] = code < kOutletStates ? tr(BusCodec::OutletStateText(c).c_str())
                                                      : tr("未知状态(%1)").arg(code);
    }
}

// --- Start-up ---------------------------------------------------------------

void TForm1::FormCreate()
{
    // 1. Code tables of the status report.
    FillStateTexts();

    // 2. Seconds 1..255 in every timing list.
    QStringList seconds;
    for (int s = 1; s <= 255; ++s)
        seconds << Number(s);
    for (int i = 0; i < 16; ++i)
        ComboBox[i]->AddEntries(seconds);

    // 3. First entries; the linked switch starts on outlets 1 and 2.
    for (int i = 0; i < 16; ++i)
        ComboBox[i]->SetPosition(0);
    ComboBox[16]->SetPosition(0);
    ComboBox[17]->SetPosition(1);

    // 4. First page.
    PageControl1->setCurrentIndex(0);

    // 5. COM1, or the port named at start (the line has no software flow control).
    connect(&Comm1, &seqlink::SerialLink::ReceiveData, this, &TForm1::Comm1ReceiveData);
    connect(&Comm1, &seqlink::SerialLink::DeviceLost, this, &TForm1::Comm1DeviceLost);
    connect(&Comm1, &seqlink::SerialLink::DeviceReconnected, this, &TForm1::Comm1DeviceReconnected);
    OpenPort(startPort_, false);
}

// --- Port -------------------------------------------------------------------

void TForm1::OpenPort(const QString& commName, bool switching)
{
    // Told once the port opened or failed: at once for a serial port, once connected for a network port.
    const seqlink::OpenDone shown = [this, commName](const seqlink::PortError* failed) {
        if (failed)
            SB1->SetTranslatedText([commName] { return tr(" %1 打开失败！").arg(commName); });
        else
            SB1->SetTranslatedText([commName] { return tr(" %1 打开成功！").arg(commName); });
    };
    if (switching) {
        Comm1.SwitchPort(commName, shown);
    } else {
        Comm1.SetCommName(commName);
        Comm1.Open(shown);
    }
}

void TForm1::Comm1DeviceLost(const QString& commName)
{
    SB1->SetTranslatedText([commName] { return tr(" %1 设备已断开！").arg(commName); }, true);
}

void TForm1::Comm1DeviceReconnected(const QString& commName)
{
    SB1->SetTranslatedText([commName] { return tr(" %1 重新连接成功！").arg(commName); });
}

void TForm1::N2Click() { close(); }
void TForm1::N4Click() { OpenPort(QStringLiteral("COM1"), true); }
void TForm1::N5Click() { OpenPort(QStringLiteral("COM2"), true); }
void TForm1::N6Click() { OpenPort(QStringLiteral("COM3"), true); }
void TForm1::N7Click() { OpenPort(QStringLiteral("COM4"), true); }
void TForm1::N8Click() { OpenPort(QStringLiteral("COM5"), true); }
void TForm1::N9Click() { OpenPort(QStringLiteral("COM6"), true); }
void TForm1::N10Click() { OpenPort(QStringLiteral("COM7"), true); }
void TForm1::N11Click() { OpenPort(QStringLiteral("COM8"), true); }
void TForm1::PresentPortClick(const QString& name) { OpenPort(name, true); }

// --- Commands ---------------------------------------------------------------

void TForm1::SendComm(int count)
{
    count = std::clamp(count, 0, kFrameAreaSize);
    const QByteArray frame(reinterpret_cast<const char*>(FrameArea.data()), count);
    Comm1.Transmit(frame, seqlink::EchoStyle::Korvel,
                   [this](const QString& echo) { SB1->SetPanelTextNow(echo); });
}

void TForm1::Send(const std::vector<std::uint8_t>& frame)
{
    const std::size_t n = std::min<std::size_t>(frame.size(), FrameArea.size());
    std::copy_n(frame.begin(), n, FrameArea.begin());
    SendComm(static_cast<int>(n));
}

void TForm1::OutletClick(int outlet, bool close)
{
    const int unit = SpinEdit4->Address();
    Send(close ? BusCodec::CloseOutlet(unit, outlet) : BusCodec::OpenOutlet(unit, outlet));
}

void TForm1::Button23Click() { Send(BusCodec::DeviceOn()); }
void TForm1::Button24Click() { Send(BusCodec::DeviceOff()); }
void TForm1::Button7Click() { OutletClick(1, true); }
void TForm1::Button8Click() { OutletClick(1, false); }
void TForm1::Button9Click() { OutletClick(2, true); }
void TForm1::Button10Click() { OutletClick(2, false); }
void TForm1::Button11Click() { OutletClick(3, true); }
void TForm1::Button12Click() { OutletClick(3, false); }
void TForm1::Button13Click() { OutletClick(4, true); }
void TForm1::Button14Click() { OutletClick(4, false); }
void TForm1::Button15Click() { OutletClick(5, true); }
void TForm1::Button16Click() { OutletClick(5, false); }
void TForm1::Button17Click() { OutletClick(6, true); }
void TForm1::Button18Click() { OutletClick(6, false); }
void TForm1::Button19Click() { OutletClick(7, true); }
void TForm1::Button20Click() { OutletClick(7, false); }
void TForm1::Button21Click() { OutletClick(8, true); }
void TForm1::Button22Click() { OutletClick(8, false); }

void TForm1::Button25Click()
{
    const auto positions = seqwidgets::ResolvePositions(this, {ComboBox[16], ComboBox[17]});
    if (!positions)
        return;
    Send(BusCodec::LinkedSwitch(SpinEdit5->Address(), positions->at(0) + 1, positions->at(1) + 1));
}

void TForm1::Button1Click() { Send(BusCodec::QueryAddress()); }
void TForm1::Button2Click() { Send(BusCodec::SetAddress(SpinEdit1->Address())); }
void TForm1::Button3Click() { Send(BusCodec::QueryPowerOnTiming(SpinEdit2->Address())); }

void TForm1::Button4Click()
{
    const auto positions = seqwidgets::ResolvePositions(
        this, {ComboBox[0], ComboBox[1], ComboBox[2], ComboBox[3], ComboBox[4], ComboBox[5],
               ComboBox[6], ComboBox[7]});
    if (!positions)
        return;
    BusCodec::Timing t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = positions->at(static_cast<qsizetype>(i));
    Send(BusCodec::SetPowerOnTiming(SpinEdit2->Address(), t));
}

void TForm1::Button5Click() { Send(BusCodec::QueryPowerOffTiming(SpinEdit3->Address())); }

void TForm1::Button6Click()
{
    const auto positions = seqwidgets::ResolvePositions(
        this, {ComboBox[8], ComboBox[9], ComboBox[10], ComboBox[11], ComboBox[12], ComboBox[13],
               ComboBox[14], ComboBox[15]});
    if (!positions)
        return;
    BusCodec::Timing t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = positions->at(static_cast<qsizetype>(i)) + 1;
    Send(BusCodec::SetPowerOffTiming(SpinEdit3->Address(), t));
}

void TForm1::Button26Click()
{
    for (QLineEdit* e : Edit)
        e->clear();
    Send(BusCodec::QueryStatus(SpinEdit6->Address()));
}

// --- Replies ----------------------------------------------------------------

namespace {
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;
}  // namespace

void TForm1::Comm1ReceiveData(const QByteArray& chunk)
{
    const BusCodec::Reply reply = BusCodec::Decode(
        reinterpret_cast<const std::uint8_t*>(chunk.constData()), static_cast<std::size_t>(chunk.size()));

    // Window updates first, then the message (which may wait for the user
    // while later replies are handled on top of it).
    QString message;
    std::visit(Overloaded{
                   [&](std::monostate) {},
                   [&](const BusCodec::AddressReport& r) {
                       SpinEdit1->SetAddress(r.address);
                       message = TForm1::tr("查看设备地址完成！");
                   },
                   [&](const BusCodec::AddressStored&) {
                       message = TForm1::tr("设置设备地址完成！");
                   },
                   [&](const BusCodec::StatusReport& r) {
                       SpinEdit6->SetAddress(r.address);
                       Edit[0]->setText(QString::fromStdString(BusCodec::VersionText(r.version)));
                       Edit[1]->setText(UnitStateTexts[r.unitState]);
                       for (std::size_t k = 0; k < r.outlets.size(); ++k)
                           Edit[2 + k]->setText(OutletStateTexts[r.outlets[k]]);
                       message = TForm1::tr("查看设备 %1 状态完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOnTimingReport& r) {
                       SpinEdit2->SetAddress(r.address);
                       for (std::size_t k = 0; k < r.t.size(); ++k)
                           ComboBox[k]->SetPosition(r.t[k]);
                       message = TForm1::tr("查看设备 %1 开机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOnTimingStored& r) {
                       SpinEdit2->SetAddress(r.address);
                       message = TForm1::tr("设置设备 %1开机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOffTimingReport& r) {
                       SpinEdit3->SetAddress(r.address);
                       // 1..255 seconds sit at positions 0..254; 0 has no entry.
                       for (std::size_t k = 0; k < r.t.size(); ++k)
                           ComboBox[8 + k]->SetPosition(int(r.t[k]) - 1);
                       message = TForm1::tr("查看设备 %1关机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOffTimingStored& r) {
                       SpinEdit3->SetAddress(r.address);
                       message = TForm1::tr("设置设备 %1关机时序完成！").arg(r.address);
                   },
               },
               reply);
    if (!message.isEmpty())
        seqwidgets::ShowMessage(this, message);
}

}  // namespace korvel
