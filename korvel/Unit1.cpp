#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "AddressSpinEdit.h"
#include "BusCodec.h"
#include "ListCombo.h"
#include "MessageBox.h"
#include "PortError.h"
#include "PortMenu.h"
#include "StatusPanel.h"
#include "WindowFont.h"

namespace korvel {

namespace {

seqwidgets::AddressSpinEdit* NewSpinEdit(const QString& name)
{
    auto* s = new seqwidgets::AddressSpinEdit;
    s->setObjectName(name);
    return s;
}

seqwidgets::ListCombo* NewList(const QString& name)
{
    auto* c = new seqwidgets::ListCombo;
    c->setObjectName(name);
    c->setMinimumContentsLength(4);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
}

QGroupBox* NewGroup(const QString& name, const QString& title)
{
    auto* g = new QGroupBox(title);
    g->setObjectName(name);
    return g;
}

QString Number(int value) { return QString::number(value); }

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    BuildWindow();
    FormCreate();
}

TForm1::~TForm1() = default;

// --- Window -----------------------------------------------------------------

QLabel* TForm1::NewLabel(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text);
    l->setObjectName(QStringLiteral("Label%1").arg(++labelCount_));
    l->setBuddy(buddy);
    return l;
}

QPushButton* TForm1::NewButton(const QString& name, const QString& text, void (TForm1::*handler)())
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, handler);
    return b;
}

void TForm1::BuildWindow()
{
    setWindowTitle(QStringLiteral("Korvel软件"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    seqwidgets::ApplyWindowFont(this);

    // Menu
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* n1 = bar->addMenu(QStringLiteral("软件"));
    n1->setObjectName(QStringLiteral("N1"));
    QAction* n2 = n1->addAction(QStringLiteral("退出"));
    n2->setObjectName(QStringLiteral("N2"));
    connect(n2, &QAction::triggered, this, &TForm1::N2Click);
    QMenu* n3 = bar->addMenu(QStringLiteral("选择串口"));
    n3->setObjectName(QStringLiteral("N3"));
    const std::array<void (TForm1::*)(), 8> numbered{
        &TForm1::N4Click, &TForm1::N5Click, &TForm1::N6Click, &TForm1::N7Click,
        &TForm1::N8Click, &TForm1::N9Click, &TForm1::N10Click, &TForm1::N11Click};
    QStringList numberedNames;
    for (int n = 4; n <= 11; ++n)
        numberedNames << QStringLiteral("N%1").arg(n);
    PortMenu1 = new seqwidgets::PortMenu(
        n3, numberedNames, [this, numbered](int n) { (this->*numbered[n - 1])(); },
        [this](const QString& name) { PresentPortClick(name); });

    // Tab pages
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(BuildPowerPage(), QStringLiteral("电源控制"));
    PageControl1->addTab(BuildAddressPage(), QStringLiteral("基本参数设置"));
    PageControl1->addTab(BuildTimingPage(), QStringLiteral("开关机时序设置"));
    PageControl1->addTab(BuildStatusPage(), QStringLiteral("设备运行状态"));
    setCentralWidget(PageControl1);

    // Status bar: one panel, 19 pixels
    SB1 = new seqwidgets::StatusPanel;
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setFixedHeight(19);
    SB1->setSizeGripEnabled(false);
    setStatusBar(SB1);

    // Fixed size: the tab pages and status bar take 698 x 404 below the menu.
    setFixedSize(kClientWidth, kClientHeight + bar->sizeHint().height());
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

QWidget* TForm1::BuildPowerPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet3 = page;
    auto* v = new QVBoxLayout(page);

    auto* top = new QHBoxLayout;
    top->addWidget(NewButton(QStringLiteral("Button23"), QStringLiteral("设备开"), &TForm1::Button23Click));
    top->addWidget(NewButton(QStringLiteral("Button24"), QStringLiteral("设备关"), &TForm1::Button24Click));
    top->addStretch();
    v->addLayout(top);

    // 供电控制: address, then one column per outlet, close above open.
    QGroupBox* g4 = NewGroup(QStringLiteral("GroupBox4"), QStringLiteral("供电控制"));
    auto* g4v = new QVBoxLayout(g4);
    SpinEdit4 = NewSpinEdit(QStringLiteral("SpinEdit4"));
    auto* addr4 = new QHBoxLayout;
    addr4->addWidget(NewLabel(QStringLiteral("选择地址"), SpinEdit4));
    addr4->addWidget(SpinEdit4);
    addr4->addStretch();
    g4v->addLayout(addr4);
    const std::array<void (TForm1::*)(), 16> outletHandlers{
        &TForm1::Button7Click,  &TForm1::Button8Click,  &TForm1::Button9Click,
        &TForm1::Button10Click, &TForm1::Button11Click, &TForm1::Button12Click,
        &TForm1::Button13Click, &TForm1::Button14Click, &TForm1::Button15Click,
        &TForm1::Button16Click, &TForm1::Button17Click, &TForm1::Button18Click,
        &TForm1::Button19Click, &TForm1::Button20Click, &TForm1::Button21Click,
        &TForm1::Button22Click};
    auto* grid = new QGridLayout;
    for (int k = 1; k <= 8; ++k) {
        const int closeIndex = 2 * (k - 1);
        grid->addWidget(NewButton(QStringLiteral("Button%1").arg(7 + closeIndex),
                                  QStringLiteral("供电%1闭合").arg(k), outletHandlers[closeIndex]),
                        0, k - 1);
        grid->addWidget(NewButton(QStringLiteral("Button%1").arg(8 + closeIndex),
                                  QStringLiteral("供电%1断开").arg(k),
                                  outletHandlers[closeIndex + 1]),
                        1, k - 1);
    }
    g4v->addLayout(grid);
    v->addWidget(g4);

    // 关联控制
    QGroupBox* g5 = NewGroup(QStringLiteral("GroupBox5"), QStringLiteral("关联控制"));
    auto* g5h = new QHBoxLayout(g5);
    SpinEdit5 = NewSpinEdit(QStringLiteral("SpinEdit5"));
    ComboBox[16] = NewList(QStringLiteral("ComboBox17"));
    ComboBox[17] = NewList(QStringLiteral("ComboBox18"));
    for (int k = 1; k <= 8; ++k) {
        ComboBox[16]->addItem(QStringLiteral("供电%1").arg(k));
        ComboBox[17]->addItem(QStringLiteral("供电%1").arg(k));
    }
    g5h->addWidget(NewLabel(QStringLiteral("选择地址"), SpinEdit5));
    g5h->addWidget(SpinEdit5);
    g5h->addSpacing(12);
    g5h->addWidget(NewLabel(QStringLiteral("选择断开供电口"), ComboBox[16]));
    g5h->addWidget(ComboBox[16]);
    g5h->addSpacing(12);
    g5h->addWidget(NewLabel(QStringLiteral("选择闭合供电口"), ComboBox[17]));
    g5h->addWidget(ComboBox[17]);
    g5h->addSpacing(12);
    g5h->addWidget(NewButton(QStringLiteral("Button25"), QStringLiteral("控   制"), &TForm1::Button25Click));
    g5h->addStretch();
    v->addWidget(g5);
    v->addStretch();
    return page;
}

QWidget* TForm1::BuildAddressPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto* v = new QVBoxLayout(page);
    QGroupBox* g1 = NewGroup(QStringLiteral("GroupBox1"), QStringLiteral("设置地址"));
    auto* h = new QHBoxLayout(g1);
    SpinEdit1 = NewSpinEdit(QStringLiteral("SpinEdit1"));
    // The group title is this field's only caption.
    SpinEdit1->setAccessibleName(QStringLiteral("设置地址"));
    h->addWidget(SpinEdit1);
    h->addWidget(NewButton(QStringLiteral("Button1"), QStringLiteral("查   看"), &TForm1::Button1Click));
    h->addWidget(NewButton(QStringLiteral("Button2"), QStringLiteral("设   置"), &TForm1::Button2Click));
    h->addStretch();
    v->addWidget(g1);
    v->addStretch();
    return page;
}

QWidget* TForm1::BuildTimingPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto* v = new QVBoxLayout(page);

    auto timingGroup = [this](const QString& groupName, const QString& title,
                              seqwidgets::AddressSpinEdit*& spin, const QString& spinName,
                              int firstList, const QString& queryName, void (TForm1::*query)(),
                              const QString& setName, void (TForm1::*set)()) {
        QGroupBox* g = NewGroup(groupName, title);
        auto* gv = new QVBoxLayout(g);
        spin = NewSpinEdit(spinName);
        auto* addr = new QHBoxLayout;
        addr->addWidget(NewLabel(QStringLiteral("选择地址"), spin));
        addr->addWidget(spin);
        addr->addStretch();
        gv->addLayout(addr);
        auto* grid = new QGridLayout;
        for (int k = 0; k < 8; ++k) {
            seqwidgets::ListCombo* list = NewList(QStringLiteral("ComboBox%1").arg(firstList + k));
            ComboBox[firstList - 1 + k] = list;
            grid->addWidget(NewLabel(QStringLiteral("供电%1").arg(k + 1), list), 0, k);
            grid->addWidget(list, 1, k);
        }
        gv->addLayout(grid);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(NewButton(queryName, QStringLiteral("查   看"), query));
        buttons->addWidget(NewButton(setName, QStringLiteral("设   置"), set));
        gv->addLayout(buttons);
        return g;
    };
    v->addWidget(timingGroup(QStringLiteral("GroupBox2"), QStringLiteral("开机时序 (单位：秒)"),
                             SpinEdit2, QStringLiteral("SpinEdit2"), 1, QStringLiteral("Button3"),
                             &TForm1::Button3Click, QStringLiteral("Button4"), &TForm1::Button4Click));
    v->addWidget(timingGroup(QStringLiteral("GroupBox3"), QStringLiteral("关机时序 (单位：秒)"),
                             SpinEdit3, QStringLiteral("SpinEdit3"), 9, QStringLiteral("Button5"),
                             &TForm1::Button5Click, QStringLiteral("Button6"), &TForm1::Button6Click));
    v->addStretch();
    // The power-on lists start with "不供电" (position 0 = not powered).
    for (int i = 0; i < 8; ++i)
        ComboBox[i]->addItem(QStringLiteral("不供电"));
    return page;
}

QWidget* TForm1::BuildStatusPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet4"));
    auto* h = new QHBoxLayout(page);

    auto* form = new QFormLayout;
    form->setVerticalSpacing(3);
    static const char* const captions[10] = {"程序版本", "设备状态", "供电口1", "供电口2", "供电口3",
                                             "供电口4",  "供电口5",  "供电口6", "供电口7", "供电口8"};
    for (int i = 0; i < 10; ++i) {
        auto* e = new QLineEdit;
        e->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        e->setMinimumWidth(160);
        Edit[i] = e;
        form->addRow(NewLabel(QString::fromUtf8(captions[i]), e), e);
    }
    h->addLayout(form);
    h->addSpacing(24);

    auto* side = new QVBoxLayout;
    SpinEdit6 = NewSpinEdit(QStringLiteral("SpinEdit6"));
    auto* addr = new QHBoxLayout;
    addr->addWidget(NewLabel(QStringLiteral("选择地址"), SpinEdit6));
    addr->addWidget(SpinEdit6);
    side->addLayout(addr);
    side->addWidget(NewButton(QStringLiteral("Button26"), QStringLiteral("查    看"), &TForm1::Button26Click));
    side->addStretch();
    h->addLayout(side);
    h->addStretch();
    return page;
}

// --- Start-up ---------------------------------------------------------------

void TForm1::FormCreate()
{
    // 1. Code tables of the status report.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        UnitStateTexts[code] = QString::fromStdString(BusCodec::UnitStateText(c));
        OutletStateTexts[code] = QString::fromStdString(BusCodec::OutletStateText(c));
    }

    // 2. Seconds 1..255 in every timing list.
    QStringList seconds;
    for (int s = 1; s <= 255; ++s)
        seconds << Number(s);
    for (int i = 0; i < 16; ++i)
        ComboBox[i]->addItems(seconds);

    // 3. First entries; the linked switch starts on outlets 1 and 2.
    for (int i = 0; i < 16; ++i)
        ComboBox[i]->SetPosition(0);
    ComboBox[16]->SetPosition(0);
    ComboBox[17]->SetPosition(1);

    // 4. First page.
    PageControl1->setCurrentIndex(0);

    // 5. COM1 (the line has no software flow control).
    connect(&Comm1, &seqlink::SerialLink::ReceiveData, this, &TForm1::Comm1ReceiveData);
    connect(&Comm1, &seqlink::SerialLink::DeviceLost, this, &TForm1::Comm1DeviceLost);
    connect(&Comm1, &seqlink::SerialLink::DeviceReconnected, this, &TForm1::Comm1DeviceReconnected);
    OpenPort(QStringLiteral("COM1"), false);
}

// --- Port -------------------------------------------------------------------

void TForm1::OpenPort(const QString& commName, bool switching)
{
    // Told once the port opened or failed: at once for a serial port, once connected for a network port.
    const seqlink::OpenDone shown = [this, commName](const seqlink::PortError* failed) {
        SB1->SetPanelText((failed ? QStringLiteral(" %1 打开失败！") : QStringLiteral(" %1 打开成功！")).arg(commName));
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
    SB1->SetPanelTextNow(QStringLiteral(" %1 设备已断开！").arg(commName));
}

void TForm1::Comm1DeviceReconnected(const QString& commName)
{
    SB1->SetPanelText(QStringLiteral(" %1 重新连接成功！").arg(commName));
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
                       message = QStringLiteral("查看设备地址完成！");
                   },
                   [&](const BusCodec::AddressStored&) {
                       message = QStringLiteral("设置设备地址完成！");
                   },
                   [&](const BusCodec::StatusReport& r) {
                       SpinEdit6->SetAddress(r.address);
                       Edit[0]->setText(QString::fromStdString(BusCodec::VersionText(r.version)));
                       Edit[1]->setText(UnitStateTexts[r.unitState]);
                       for (std::size_t k = 0; k < r.outlets.size(); ++k)
                           Edit[2 + k]->setText(OutletStateTexts[r.outlets[k]]);
                       message = QStringLiteral("查看设备 %1 状态完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOnTimingReport& r) {
                       SpinEdit2->SetAddress(r.address);
                       for (std::size_t k = 0; k < r.t.size(); ++k)
                           ComboBox[k]->SetPosition(r.t[k]);
                       message = QStringLiteral("查看设备 %1 开机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOnTimingStored& r) {
                       SpinEdit2->SetAddress(r.address);
                       message = QStringLiteral("设置设备 %1开机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOffTimingReport& r) {
                       SpinEdit3->SetAddress(r.address);
                       // 1..255 seconds sit at positions 0..254; 0 has no entry.
                       for (std::size_t k = 0; k < r.t.size(); ++k)
                           ComboBox[8 + k]->SetPosition(int(r.t[k]) - 1);
                       message = QStringLiteral("查看设备 %1关机时序完成！").arg(r.address);
                   },
                   [&](const BusCodec::PowerOffTimingStored& r) {
                       SpinEdit3->SetAddress(r.address);
                       message = QStringLiteral("设置设备 %1关机时序完成！").arg(r.address);
                   },
               },
               reply);
    if (!message.isEmpty())
        seqwidgets::ShowMessage(this, message);
}

}  // namespace korvel
