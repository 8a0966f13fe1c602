/*
 * Runs the main window that controls power units over a bus line. A button handler reads its
 * address box and lists, has BusCodec build a frame, and passes it through Send and SendComm to
 * the line Comm1. Handlers do not wait for an answer: replies arrive in Comm1ReceiveData, which
 * updates the same controls and then shows a message. The constructor must fill the widget arrays
 * before FormCreate uses them, and FormCreate opens the port last. ShownStates holds the decoded
 * state codes apart from their texts, so a language change can word them again.
 */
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
#include "FrameEcho.h"
#include "Language.h"
#include "ListCombo.h"
#include "MessageBox.h"
#include "PortMenu.h"
#include "Ranges.h"
#include "StatusPanel.h"
#include "TrafficMenu.h"
#include "WindowFont.h"
#include "Words.h"

namespace korvel {

namespace Range = seqproto::Range;

namespace {

QString Number(int value) { return QString::number(value); }

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(QStringLiteral("COM1"), parent) {}

TForm1::TForm1(const QString& startPort, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), startPort_(startPort)
{
    // The font first: the form's widgets are made in it, rather than laid
    // out once in the default font and again when it changes.
    seqwidgets::ApplyWindowFont(this);
    // The order from here matters: setupUi makes the widgets, BuildWindow stores pointers to them
    // and connects them, and FormCreate fills the lists through those pointers and opens the port.
    // The traffic menu is attached to Comm1 before that opening.
    ui->setupUi(this);
    BuildWindow();
    seqwidgets::AddTrafficMenu(this, Comm1, [](const std::uint8_t* bytes, std::size_t length, bool request) {
        return words::KorvelMeaning(bytes, length, request);
    });
    FormCreate();
}

TForm1::~TForm1() = default;

// --- Window -----------------------------------------------------------------

// What the form cannot say: the frame, the port menu, the handlers and the
// fixed size.
void TForm1::BuildWindow()
{
    // CustomizeWindowHint drops the default title bar hints, so only the ones named here apply.
    // The maximize button is left out, in keeping with the fixed size set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    SpinEdit1 = ui->SpinEdit1;
    SpinEdit2 = ui->SpinEdit2;
    SpinEdit3 = ui->SpinEdit3;
    SpinEdit4 = ui->SpinEdit4;
    SpinEdit5 = ui->SpinEdit5;
    SpinEdit6 = ui->SpinEdit6;
    // Indexes are one less than the form's numbers, and other methods rely on this layout: 0 to 7
    // are the power-on times of outlets 1 to 8, 8 to 15 their power-off times, and 16 and 17 the
    // two outlets of the linked switch.
    ComboBox = {ui->ComboBox1,  ui->ComboBox2,  ui->ComboBox3,  ui->ComboBox4,  ui->ComboBox5,  ui->ComboBox6,
                ui->ComboBox7,  ui->ComboBox8,  ui->ComboBox9,  ui->ComboBox10, ui->ComboBox11, ui->ComboBox12,
                ui->ComboBox13, ui->ComboBox14, ui->ComboBox15, ui->ComboBox16, ui->ComboBox17, ui->ComboBox18};
    // Edit[0] shows the firmware version, Edit[1] the unit state and the rest the outlet states.
    // ShownStates starts at the unit state, so its entry k belongs to Edit[1 + k].
    Edit = {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5,
            ui->Edit6, ui->Edit7, ui->Edit8, ui->Edit9, ui->Edit10};
    PageControl1 = ui->PageControl1;
    SB1 = ui->SB1;

    ui->NLanguage->setText(seqwidgets::OtherLanguageName());
    // Must follow the assignments above, since it connects signals of the widgets in Edit.
    ConnectControls();

    // Fixed size: the tab pages and status bar take 698 x 404 below the menu.
    setFixedSize(kClientWidth, kClientHeight + ui->MainMenu1->sizeHint().height());
    // The window is centred in the area that taskbars and the like leave free. Without any screen
    // it stays where the system puts it.
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

void TForm1::ConnectControls()
{
    // Menu
    connect(ui->N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(ui->NLanguage, &QAction::triggered, this, &TForm1::NLanguageClick);
    // The menu reports a numbered entry through the first callback, and PortClick makes the COM
    // name from the number; the second callback passes a complete port name.
    PortMenu1 = new seqwidgets::PortMenu(
        ui->N3, {QStringLiteral("N4"), QStringLiteral("N5"), QStringLiteral("N6"), QStringLiteral("N7"),
                 QStringLiteral("N8"), QStringLiteral("N9"), QStringLiteral("N10"), QStringLiteral("N11")},
        [this](int n) { PortClick(n); }, [this](const QString& name) { PresentPortClick(name); });

    // "电源控制"
    connect(ui->Button23, &QPushButton::clicked, this, &TForm1::Button23Click);
    connect(ui->Button24, &QPushButton::clicked, this, &TForm1::Button24Click);
    connect(ui->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(ui->Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(ui->Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(ui->Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(ui->Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
    connect(ui->Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    connect(ui->Button13, &QPushButton::clicked, this, &TForm1::Button13Click);
    connect(ui->Button14, &QPushButton::clicked, this, &TForm1::Button14Click);
    connect(ui->Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
    connect(ui->Button16, &QPushButton::clicked, this, &TForm1::Button16Click);
    connect(ui->Button17, &QPushButton::clicked, this, &TForm1::Button17Click);
    connect(ui->Button18, &QPushButton::clicked, this, &TForm1::Button18Click);
    connect(ui->Button19, &QPushButton::clicked, this, &TForm1::Button19Click);
    connect(ui->Button20, &QPushButton::clicked, this, &TForm1::Button20Click);
    connect(ui->Button21, &QPushButton::clicked, this, &TForm1::Button21Click);
    connect(ui->Button22, &QPushButton::clicked, this, &TForm1::Button22Click);
    connect(ui->Button25, &QPushButton::clicked, this, &TForm1::Button25Click);
    // "基本参数设置"
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    // "开关机时序设置"
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    // "设备运行状态"
    connect(ui->Button26, &QPushButton::clicked, this, &TForm1::Button26Click);
    // A state read-out the user types into shows no decoded state any more.
    for (std::size_t k = 0; k < ShownStates.size(); ++k)
        connect(Edit[1 + k], &QLineEdit::textEdited, this, [this, k] { ShownStates[k] = std::nullopt; });
}

// --- Language ---------------------------------------------------------------

void TForm1::changeEvent(QEvent* event)
{
    // Qt sends this event when a translator is installed or removed. The base class still gets the
    // event afterwards, whatever its type.
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
    QMainWindow::changeEvent(event);
}

void TForm1::Retranslate()
{
    seqwidgets::RetranslateKeepingLists(this, [this] { ui->retranslateUi(this); });
    // Set in code rather than taken from the form, so it has to be set again after retranslateUi
    // has put the form's own texts back.
    ui->NLanguage->setText(seqwidgets::OtherLanguageName());

    // Read-outs that show a state keep the state, in the new language.
    FillStateTexts();
    ShowStates();
}

// Writes the text of each known state and skips entries without one, so anything the user typed
// there stays. setText does not emit textEdited, so filling the fields here does not trigger the
// handler that forgets a state. A code indexes the text table directly, hence the tables must
// cover every code a report can store.
void TForm1::ShowStates()
{
    if (ShownStates[0])
        Edit[1]->setText(UnitStateTexts[*ShownStates[0]]);
    for (std::size_t k = 1; k < ShownStates.size(); ++k) {
        if (ShownStates[k])
            Edit[1 + k]->setText(OutletStateTexts[*ShownStates[k]]);
    }
}

void TForm1::NLanguageClick()
{
    // Toggles between the two languages; any current language other than English leads to English.
    const seqwidgets::Language next = seqwidgets::CurrentLanguage() == seqwidgets::Language::English
                                          ? seqwidgets::Language::Chinese
                                          : seqwidgets::Language::English;
    seqwidgets::SaveLanguage(next);
    seqwidgets::SetLanguage(next);
}

void TForm1::FillStateTexts()
{
    // One loop fills both tables, so OutletStateTexts must have at least as many entries as
    // UnitStateTexts. The tables hold finished translations, which is why Retranslate has to
    // refill them before calling ShowStates.
    for (unsigned code = 0; code < UnitStateTexts.size(); ++code) {
        UnitStateTexts[code] = words::UnitState(code);
        OutletStateTexts[code] = words::OutletState(code);
    }
}

// --- Start-up ---------------------------------------------------------------

void TForm1::FormCreate()
{
    // 1. Code tables of the status report.
    FillStateTexts();

    // 2. Seconds in every timing list. A power-on list starts with the
    //    form's "不供电" (the least time, 0 s); a power-off list has no
    //    such entry. Either way a position is the seconds less the least.
    QStringList onSeconds;
    // Starts one above the least because the form's first entry already stands for it. With a
    // least of 0 the added entries begin at 1, so position 5 means 5 s.
    for (int s = Range::kPowerOnMin + 1; s <= Range::kPowerOnMax; ++s)
        onSeconds << Number(s);
    QStringList offSeconds;
    // Starts at the least itself, so position 0 means kPowerOffMin seconds. Button6Click and the
    // power-off report convert with the same offset and must change together with this list.
    for (int s = Range::kPowerOffMin; s <= Range::kPowerOffMax; ++s)
        offSeconds << Number(s);
    for (int i = 0; i < 8; ++i)
        ComboBox[i]->AddEntries(onSeconds);
    for (int i = 8; i < 16; ++i)
        ComboBox[i]->AddEntries(offSeconds);

    // 3. First entries; the linked switch starts on outlets 1 and 2.
    for (int i = 0; i < 16; ++i)
        ComboBox[i]->SetPosition(0);
    ComboBox[16]->SetPosition(0);
    ComboBox[17]->SetPosition(1);

    // 4. First page.
    PageControl1->setCurrentIndex(0);

    // 5. COM1, or the port named at start (the line has no software flow control).
    connect(&Comm1, &device::Line::ReceiveData, this, &TForm1::Comm1ReceiveData);
    connect(&Comm1, &device::Line::DeviceLost, this, &TForm1::Comm1DeviceLost);
    connect(&Comm1, &device::Line::DeviceReconnected, this, &TForm1::Comm1DeviceReconnected);
    // Comes last so that the lists are ready and the signals connected before the line can deliver
    // anything. With false the port is named and opened directly, as there is no earlier port to
    // switch from.
    OpenPort(startPort_, false);
}

// --- Port -------------------------------------------------------------------

void TForm1::OpenPort(const QString& commName, bool switching)
{
    // Told once the port opened or failed: at once for a serial port, once connected for a network port.
    const device::OpenDone shown = [this, commName](const device::PortError* failed) {
        // A null pointer means the port opened. The name is captured by value because the callback
        // may run after OpenPort has returned, when the caller's string may be gone. The status
        // bar gets a function instead of a finished string, so tr runs when the function is called
        // and not before.
        if (failed)
            SB1->SetTranslatedText([commName] { return tr(" %1 打开失败！").arg(commName); });
        else
            SB1->SetTranslatedText([commName] { return tr(" %1 打开成功！").arg(commName); });
    };
    // A port chosen from the menu replaces the one in use, whereas at start-up the name is set
    // first and then opened. Both ways report through the same callback.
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
// Entry 3 opens "COM3". Unlike this one, PresentPortClick hands its name on unchanged.
void TForm1::PortClick(int n) { OpenPort(QStringLiteral("COM%1").arg(n), true); }
void TForm1::PresentPortClick(const QString& name) { OpenPort(name, true); }

// --- Commands ---------------------------------------------------------------

void TForm1::SendComm(int count)
{
    // Keeps the count within the frame area before it is used as a length: a negative count
    // becomes 0 and a too large one is cut.
    count = std::clamp(count, 0, kFrameAreaSize);
    // This QByteArray constructor copies the bytes, so refilling FrameArea for a later command
    // cannot alter this frame.
    const QByteArray frame(reinterpret_cast<const char*>(FrameArea.data()), count);
    seqwidgets::Transmit(Comm1, frame, seqwidgets::EchoStyle::Korvel,
                         [this](const QString& echo) { SB1->SetPanelTextNow(echo); });
}

void TForm1::Send(const std::vector<std::uint8_t>& frame)
{
    // A frame longer than FrameArea is cut to fit. A shorter one leaves bytes of an earlier frame
    // behind it, which do no harm because SendComm gets the length n and reads no further.
    const std::size_t n = std::min<std::size_t>(frame.size(), FrameArea.size());
    std::copy_n(frame.begin(), n, FrameArea.begin());
    SendComm(static_cast<int>(n));
}

// Shared by the sixteen outlet buttons. The unit address is read at the click, so one address box
// serves all eight outlets; outlets count from 1.
void TForm1::OutletClick(int outlet, bool close)
{
    const int unit = SpinEdit4->Address();
    Send(close ? BusCodec::CloseOutlet(unit, outlet) : BusCodec::OpenOutlet(unit, outlet));
}

// The two device commands carry no unit address, unlike the outlet commands that follow.
void TForm1::Button23Click() { Send(BusCodec::DeviceOn()); }
void TForm1::Button24Click() { Send(BusCodec::DeviceOff()); }
// From here the buttons come in pairs for outlets 1 to 8: the odd-numbered button closes the
// outlet and the even-numbered one opens it.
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
    // The result is empty when the positions could not be resolved, and then nothing is sent. The
    // start positions 0 and 1 become outlets 1 and 2 once kOutletMin is added.
    const auto positions = seqwidgets::ResolvePositions(this, {ComboBox[16], ComboBox[17]});
    if (!positions)
        return;
    // "供电1".."供电8" are the form's entries.
    Send(BusCodec::LinkedSwitch(SpinEdit5->Address(), positions->at(0) + Range::kOutletMin,
                                positions->at(1) + Range::kOutletMin));
}

// Needs no address, since asking for it is the purpose. The answer lands in SpinEdit1, the same
// box Button2Click takes the new address from.
void TForm1::Button1Click() { Send(BusCodec::QueryAddress()); }
void TForm1::Button2Click() { Send(BusCodec::SetAddress(SpinEdit1->Address())); }
// The answer comes back through Comm1ReceiveData, which overwrites SpinEdit2 and the eight
// power-on lists.
void TForm1::Button3Click() { Send(BusCodec::QueryPowerOnTiming(SpinEdit2->Address())); }

void TForm1::Button4Click()
{
    // Listed in outlet order, because the loop below copies position i to timing entry i. If the
    // lists give no usable positions, no frame goes out, so a unit never gets a partly filled
    // timing from here.
    const auto positions = seqwidgets::ResolvePositions(
        this, {ComboBox[0], ComboBox[1], ComboBox[2], ComboBox[3], ComboBox[4], ComboBox[5],
               ComboBox[6], ComboBox[7]});
    if (!positions)
        return;
    BusCodec::Timing t{};
    // Turns list positions back into seconds, the reverse of what the power-on report does. With a
    // least of 0, position 0 sends 0 s, which leaves the outlet unpowered, and position 5 sends 5
    // s.
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = positions->at(static_cast<qsizetype>(i)) + Range::kPowerOnMin;
    Send(BusCodec::SetPowerOnTiming(SpinEdit2->Address(), t));
}

void TForm1::Button5Click() { Send(BusCodec::QueryPowerOffTiming(SpinEdit3->Address())); }

void TForm1::Button6Click()
{
    // The power-off lists begin at index 8, so ComboBox[8] holds the time of outlet 1 and
    // ComboBox[15] that of outlet 8.
    const auto positions = seqwidgets::ResolvePositions(
        this, {ComboBox[8], ComboBox[9], ComboBox[10], ComboBox[11], ComboBox[12], ComboBox[13],
               ComboBox[14], ComboBox[15]});
    if (!positions)
        return;
    BusCodec::Timing t{};
    // The offset differs from the power-on one because these lists have no entry for an unpowered
    // outlet: position 0 sends kPowerOffMin seconds.
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = positions->at(static_cast<qsizetype>(i)) + Range::kPowerOffMin;
    Send(BusCodec::SetPowerOffTiming(SpinEdit3->Address(), t));
}

void TForm1::Button26Click()
{
    // Clears the old read-outs before asking, so that if no answer comes the fields stay empty
    // instead of showing an earlier status.
    for (QLineEdit* e : Edit)
        e->clear();
    // clear() does not emit textEdited, so the stored codes must be dropped explicitly; otherwise
    // the next language change would write the old states back into the empty fields.
    ShownStates.fill(std::nullopt);
    Send(BusCodec::QueryStatus(SpinEdit6->Address()));
}

// --- Replies ----------------------------------------------------------------

namespace {
// Joins several lambdas into one object whose call operators are all visible as overloads, so
// std::visit picks the one for the type held. A reply kind that none of the lambdas accepts is a
// compile error, not a silent gap.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// Lets the compiler deduce the lambda types from the braces at the point of use; their types
// cannot be written out by name.
template <class... F> Overloaded(F...) -> Overloaded<F...>;
}  // namespace

void TForm1::Comm1ReceiveData(const QByteArray& chunk)
{
    // Each chunk is decoded by itself, and no bytes are kept here for the next call. A chunk that
    // is no reply gives std::monostate, which changes no control and leaves the message empty.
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
                       // The address box follows the unit that answered, so the box and the values
                       // shown belong together. The timing replies do the same with their own
                       // boxes.
                       SpinEdit6->SetAddress(r.address);
                       Edit[0]->setText(QString::fromStdString(BusCodec::VersionText(r.version)));
                       // Codes are stored first and worded by ShowStates afterwards, which keeps
                       // them available for a later language change. Entry 0 is the unit, so
                       // outlet k goes to entry 1 + k, and ShownStates must have one entry more
                       // than the report has outlets.
                       ShownStates[0] = r.unitState;
                       for (std::size_t k = 0; k < r.outlets.size(); ++k)
                           ShownStates[1 + k] = r.outlets[k];
                       ShowStates();
                       message = TForm1::tr("查看设备 %1 状态完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOnTimingReport& r) {
                       SpinEdit2->SetAddress(r.address);
                       // Position is seconds less the least, the reverse of the sum in
                       // Button4Click: a reported 5 s with a least of 0 selects position 5.
                       for (std::size_t k = 0; k < r.t.size(); ++k)
                           ComboBox[k]->SetPosition(int(r.t[k]) - Range::kPowerOnMin);
                       message = TForm1::tr("查看设备 %1 开机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOnTimingStored& r) {
                       // A stored reply confirms the write but carries no times into the window,
                       // so the lists keep what the user chose.
                       SpinEdit2->SetAddress(r.address);
                       message = TForm1::tr("设置设备 %1开机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOffTimingReport& r) {
                       SpinEdit3->SetAddress(r.address);
                       // 0 s, below the least, has no entry: the list is left blank.
                       for (std::size_t k = 0; k < r.t.size(); ++k)
                           ComboBox[8 + k]->SetPosition(int(r.t[k]) - Range::kPowerOffMin);
                       message = TForm1::tr("查看设备 %1关机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOffTimingStored& r) {
                       SpinEdit3->SetAddress(r.address);
                       message = TForm1::tr("设置设备 %1关机时序完成！").arg(r.address);
                   },
               },
               reply);
    // Empty when nothing was decoded, so stray bytes on the line bring up no message box.
    if (!message.isEmpty())
        seqwidgets::ShowMessage(this, message);
}

}  // namespace korvel
