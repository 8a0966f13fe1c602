#include "Unit1.h"

#include "ListCombo.h"
#include "MessageBox.h"
#include "PortMenu.h"
#include "StatusPanel.h"
#include "WindowFont.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QWindow>

#include <optional>
#include <variant>

#ifndef POWER_VERSION
#define POWER_VERSION "0.0.0"
#endif

namespace power {

namespace {

constexpr int kOuterWidth = 690;
constexpr int kOuterHeight = 397;
constexpr int kColumns = 10;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

const char* const kOutletLabels[kColumns] = {"电源1", "电源2", "电源3", "电源4", "电源5",
                                             "电源6", "电源7", "电源8", "电动幕口", "总电流"};

QLabel* newLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Heading on the left of a row, the block's buttons on its right.
void addHeadingRow(QGridLayout* grid, int row, QLabel* heading, const QList<QPushButton*>& buttons)
{
    grid->addWidget(heading, row, 0, 1, 6);
    auto* box = new QHBoxLayout;
    box->addStretch(1);
    for (QPushButton* b : buttons)
        box->addWidget(b);
    grid->addLayout(box, row, 6, 1, kColumns - 6);
}

}  // namespace

const char* const TForm1::kNotANumber = "输入错误，您输入了非数字数！";
const char* const TForm1::kOutOfRange = "输入错误，报警参数必须在 0 到 65535 mA 之间！";
const char* const TForm1::kOperationDone = "操作成功！";
const char* const TForm1::kTableSaved = "保存成功！";
const char* const TForm1::kOnDelaysRead = "查看继电器开延时数据成功！";
const char* const TForm1::kOffDelaysRead = "查看继电器关延时数据成功！";
const char* const TForm1::kThresholdsRead = "查看成功！";

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("电源时序器设置软件"));
    seqwidgets::ApplyWindowFont(this);

    buildMenu();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = buildDelayPage();
    TabSheet2 = buildAlarmPage();
    PageControl1->addTab(TabSheet1, QStringLiteral("延时参数设置"));
    PageControl1->addTab(TabSheet2, QStringLiteral("报警参数设置"));
    PageControl1->setCurrentIndex(0);
    setCentralWidget(PageControl1);

    SB1 = new seqwidgets::StatusPanel(this);
    SB1->setObjectName(QStringLiteral("SB1"));
    setStatusBar(SB1);

    // Placed before FormCreate, so a port error box stands over the window's place.
    placeCentred(QMargins());

    connect(&CommTavro, &seqlink::SerialLink::ReceiveData, this, &TForm1::CommTavroReceiveData);
    connect(&CommTavro, &seqlink::SerialLink::DeviceLost, this, &TForm1::CommTavroDeviceLost);
    connect(&CommTavro, &seqlink::SerialLink::DeviceReconnected, this, &TForm1::CommTavroDeviceReconnected);

    FormCreate();
}

TForm1::~TForm1() = default;

QString TForm1::VersionText()
{
    return QStringLiteral("电源时序器设置软件 版本 ") + QStringLiteral(POWER_VERSION);
}

// --- Layout ------------------------------------------------------------------

void TForm1::buildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    auto named = [](QMenu* m, const QString& name) {
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        return m;
    };
    auto addItem = [this](QMenu* menu, const QString& name, const QString& text, auto handler) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    QMenu* n1 = named(MainMenu1->addMenu(QStringLiteral("软件")), QStringLiteral("N1"));
    addItem(n1, QStringLiteral("N2"), QStringLiteral("退出"), [this] { N2Click(); });

    QMenu* n3 = named(MainMenu1->addMenu(QStringLiteral("选择串口")), QStringLiteral("N3"));
    QStringList portNames;
    for (int n = 4; n <= 11; ++n)
        portNames << QStringLiteral("N%1").arg(n);
    portMenu_ = new seqwidgets::PortMenu(
        n3, portNames, [this](int n) { PortClick(n); },
        [this](const QString& name) { PresentPortClick(name); });

    QMenu* n12 = named(MainMenu1->addMenu(QStringLiteral("系统控制")), QStringLiteral("N12"));
    addItem(n12, QStringLiteral("N13"), QStringLiteral("系统开"), [this] { N13Click(); });
    addItem(n12, QStringLiteral("N14"), QStringLiteral("系统关"), [this] { N14Click(); });

    // "电源k" is N(15+k); its "开" is N(22+2k), its "关" N(23+2k).
    QMenu* n15 = named(MainMenu1->addMenu(QStringLiteral("电源控制")), QStringLiteral("N15"));
    for (int k = 1; k <= 8; ++k) {
        QMenu* outlet = named(n15->addMenu(QStringLiteral("电源%1").arg(k)), QStringLiteral("N%1").arg(15 + k));
        addItem(outlet, QStringLiteral("N%1").arg(22 + 2 * k), QStringLiteral("开"),
                [this, k] { OutletClick(k, true); });
        addItem(outlet, QStringLiteral("N%1").arg(23 + 2 * k), QStringLiteral("关"),
                [this, k] { OutletClick(k, false); });
    }
    QMenu* n40 = named(n15->addMenu(QStringLiteral("投影幕")), QStringLiteral("N40"));
    addItem(n40, QStringLiteral("N41"), QStringLiteral("升"), [this] { N41Click(); });
    addItem(n40, QStringLiteral("N42"), QStringLiteral("降"), [this] { N42Click(); });

    QMenu* n43 = named(MainMenu1->addMenu(QStringLiteral("帮助")), QStringLiteral("N43"));
    addItem(n43, QStringLiteral("N44"), QStringLiteral("版本"), [this] { N44Click(); });
}

seqwidgets::ListCombo* TForm1::newList(const QString& name, QWidget* parent)
{
    auto* list = new seqwidgets::ListCombo(parent);
    list->setObjectName(name);
    // Ten lists share a row of a small window: size them by a few characters,
    // not by their 256 entries.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(3);
    list->setMinimumWidth(40);
    list->setMaxVisibleItems(20);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return list;
}

QLineEdit* TForm1::newEdit(int n, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("Edit%1").arg(n));
    edit->setMinimumWidth(40);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return edit;
}

QPushButton* TForm1::newButton(int n, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("Button%1").arg(n));
    button->setAutoDefault(false);
    return button;
}

QWidget* TForm1::buildDelayPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);

    auto* button20 = newButton(20, QStringLiteral("查   看"), page);
    auto* button21 = newButton(21, QStringLiteral("保   存"), page);
    auto* button22 = newButton(22, QStringLiteral("查   看"), page);
    auto* button23 = newButton(23, QStringLiteral("保   存"), page);
    connect(button20, &QPushButton::clicked, this, &TForm1::Button20Click);
    connect(button21, &QPushButton::clicked, this, &TForm1::Button21Click);
    connect(button22, &QPushButton::clicked, this, &TForm1::Button22Click);
    connect(button23, &QPushButton::clicked, this, &TForm1::Button23Click);

    // Switch-on delays: ComboBox22..ComboBox31.
    addHeadingRow(grid, 0, newLabel(QStringLiteral("配置开机延时参数  (单位秒)"), page), {button20, button21});
    const QStringList onLabels = {QStringLiteral("电源1"), QStringLiteral("电源2"), QStringLiteral("电源3"),
                                  QStringLiteral("电源4"), QStringLiteral("电源5"), QStringLiteral("电源6"),
                                  QStringLiteral("电源7"), QStringLiteral("电源8"), QStringLiteral("幕升"),
                                  QStringLiteral("幕降")};
    for (int c = 0; c < kColumns; ++c) {
        auto* list = newList(QStringLiteral("ComboBox%1").arg(22 + c), page);
        QLabel* label = newLabel(onLabels.at(c), page);
        label->setBuddy(list);
        list->setAccessibleName(QStringLiteral("开机延时 ") + onLabels.at(c));
        grid->addWidget(label, 1, c);
        grid->addWidget(list, 2, c);
        lists_[static_cast<std::size_t>(c)] = list;
    }
    lists_[8]->setEnabled(false);  // ComboBox30 "幕升"
    lists_[9]->setEnabled(false);  // ComboBox31 "幕降"

    grid->setRowMinimumHeight(3, 8);
    Bevel2 = new QFrame(page);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setFrameShape(QFrame::HLine);
    Bevel2->setFrameShadow(QFrame::Sunken);
    grid->addWidget(Bevel2, 4, 0, 1, kColumns);
    grid->setRowMinimumHeight(5, 8);

    // Switch-off delays: ComboBox32..ComboBox40, and ComboBox41 hidden.
    addHeadingRow(grid, 6, newLabel(QStringLiteral("配置关机延时参数  (单位秒)"), page), {button22, button23});
    for (int c = 0; c < kColumns; ++c) {
        auto* list = newList(QStringLiteral("ComboBox%1").arg(32 + c), page);
        grid->addWidget(list, 8, c);
        lists_[static_cast<std::size_t>(kColumns + c)] = list;
        if (c < 8) {
            QLabel* label = newLabel(onLabels.at(c), page);
            label->setBuddy(list);
            list->setAccessibleName(QStringLiteral("关机延时 ") + onLabels.at(c));
            grid->addWidget(label, 7, c);
        } else if (c == 8) {
            QLabel* label = newLabel(QStringLiteral("电动幕延时保护"), page);
            label->setBuddy(list);
            list->setAccessibleName(QStringLiteral("关机延时 电动幕延时保护"));
            grid->addWidget(label, 7, 8, 1, 2);
        } else {
            list->setAccessibleName(QStringLiteral("关机延时 10"));
            QSizePolicy keep = list->sizePolicy();
            keep.setRetainSizeWhenHidden(true);  // the tenth column keeps its width
            list->setSizePolicy(keep);
            list->setEnabled(false);
            list->setVisible(false);
        }
    }
    grid->setRowStretch(9, 1);
    return page;
}

QWidget* TForm1::buildAlarmPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);

    auto* button1 = newButton(1, QStringLiteral("查   看"), page);
    auto* button2 = newButton(2, QStringLiteral("保   存"), page);
    auto* button3 = newButton(3, QStringLiteral("查   看"), page);
    auto* button4 = newButton(4, QStringLiteral("查   看"), page);
    button3->setEnabled(false);
    button4->setEnabled(false);
    connect(button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    struct Block {
        const char* heading;
        const char* accessible;
        QList<QPushButton*> buttons;
    };
    const Block blocks[3] = {
        {"功率报警参数设置(单位：mA)  1----10", "报警参数 ", {button1, button2}},
        {"实时功率查看(单位：mA)    1----10", "实时功率 ", {button3}},
        {"报警信息     1----10", "报警信息 ", {button4}},
    };
    int row = 0;
    for (int b = 0; b < 3; ++b) {
        if (b > 0)
            grid->setRowMinimumHeight(row++, 6);
        addHeadingRow(grid, row++, newLabel(QString::fromUtf8(blocks[b].heading), page), blocks[b].buttons);
        for (int c = 0; c < kColumns; ++c) {
            const int n = b * kColumns + c + 1;
            QLineEdit* edit = newEdit(n, page);
            QLabel* label = newLabel(QString::fromUtf8(kOutletLabels[c]), page);
            label->setBuddy(edit);
            edit->setAccessibleName(QString::fromUtf8(blocks[b].accessible) + QString::fromUtf8(kOutletLabels[c]));
            grid->addWidget(label, row, c);
            grid->addWidget(edit, row + 1, c);
            edits_[static_cast<std::size_t>(n - 1)] = edit;
        }
        row += 2;
    }
    grid->setRowStretch(row, 1);
    return page;
}

void TForm1::placeCentred(const QMargins& frame)
{
    // The size is the outer size, borders and caption included.
    resize(kOuterWidth - frame.left() - frame.right(), kOuterHeight - frame.top() - frame.bottom());
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
    }
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (placed_)
        return;
    placed_ = true;
    // The frame is known once the window is shown.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (!frame.isNull())
        placeCentred(frame);
}

// --- Start ---------------------------------------------------------------------

void TForm1::FormCreate()
{
    for (std::size_t code = 0; code < alarmTexts_.size(); ++code)
        alarmTexts_[code] = QString::fromStdString(SeqCodec::AlarmStateText(static_cast<std::uint8_t>(code)));

    for (seqwidgets::ListCombo* list : lists_)
        list->clear();
    for (std::size_t i = 0; i < lists_.size(); ++i)
        lists_[i]->addItem(i < kColumns ? QStringLiteral("不打开") : QStringLiteral("0"));
    QStringList seconds;
    for (int s = 1; s < kDelayEntries; ++s)
        seconds << QString::number(s);
    for (seqwidgets::ListCombo* list : lists_)
        list->addItems(seconds);
    for (seqwidgets::ListCombo* list : lists_)
        list->SetPosition(0);

    CommTavro.SetCommName(QStringLiteral("COM1"));
    openPort([this](const seqlink::OpenDone& done) { CommTavro.Open(done); });
}

// --- Sending -------------------------------------------------------------------

void TForm1::SendComm(const std::uint8_t* payload, int count)
{
    if (count < 0)
        count = 0;
    if (count > kPayloadSize)
        count = kPayloadSize;
    const Bytes frame = SeqCodec::Frame(Bytes(payload, payload + count));
    CommTavro.Transmit(QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size())),
                       seqlink::EchoStyle::Power, [this](const QString& text) { SB1->SetPanelText(text); });
}

void TForm1::sendPayload(const Bytes& payload)
{
    payload_.fill(0);
    const std::size_t n = payload.size() < payload_.size() ? payload.size() : payload_.size();
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n), payload_.begin());
    SendComm(payload_.data(), static_cast<int>(n));
}

void TForm1::showMessage(const char* text) { seqwidgets::ShowMessage(this, QString::fromUtf8(text)); }

// --- Ports ---------------------------------------------------------------------

void TForm1::openPort(const std::function<void(const seqlink::OpenDone&)>& open)
{
    // Told once the port opened or failed: at once for a serial port, once connected for a network port.
    open([this](const seqlink::PortError* failed) {
        if (failed)
            seqwidgets::ShowMessage(this, QString::fromUtf8(failed->what()));
    });
}

void TForm1::PortClick(int n)
{
    openPort([this, n](const seqlink::OpenDone& done) { CommTavro.SwitchPort(n, done); });
}

void TForm1::PresentPortClick(const QString& name)
{
    openPort([this, name](const seqlink::OpenDone& done) { CommTavro.SwitchPort(name, done); });
}

void TForm1::CommTavroDeviceLost(const QString& commName)
{
    SB1->SetPanelTextNow(commName + QStringLiteral(" 设备已断开！"));
}

void TForm1::CommTavroDeviceReconnected(const QString& commName)
{
    SB1->SetPanelText(commName + QStringLiteral(" 重新连接成功！"));
}

// --- Menu commands ---------------------------------------------------------------

void TForm1::N2Click() { close(); }
void TForm1::N13Click() { sendPayload(SeqCodec::SystemOn()); }
void TForm1::N14Click() { sendPayload(SeqCodec::SystemOff()); }
void TForm1::OutletClick(int outlet, bool on) { sendPayload(SeqCodec::OutletSwitch(outlet, on)); }
void TForm1::N41Click() { sendPayload(SeqCodec::ScreenUp()); }
void TForm1::N42Click() { sendPayload(SeqCodec::ScreenDown()); }
void TForm1::N44Click() { seqwidgets::ShowMessage(this, VersionText()); }

// --- Buttons ---------------------------------------------------------------------

void TForm1::Button20Click() { sendPayload(SeqCodec::ReadSwitchOnDelays()); }
void TForm1::Button22Click() { sendPayload(SeqCodec::ReadSwitchOffDelays()); }
void TForm1::Button1Click() { sendPayload(SeqCodec::ReadThresholds()); }
void TForm1::Button3Click() { sendPayload(SeqCodec::ReadCurrents()); }
void TForm1::Button4Click() { sendPayload(SeqCodec::ReadAlarmStates()); }

void TForm1::Button21Click()
{
    const QList<seqwidgets::ListCombo*> lists(lists_.begin(), lists_.begin() + 8);  // ComboBox22..29
    const std::optional<QList<int>> positions = seqwidgets::ResolvePositions(this, lists);
    if (!positions)
        return;
    std::array<int, SeqCodec::kSlots> table{};  // slots 9 and 10 stay 0
    for (int i = 0; i < 8; ++i)
        table[static_cast<std::size_t>(i)] = positions->at(i);
    sendPayload(SeqCodec::WriteSwitchOnDelays(table));
}

void TForm1::Button23Click()
{
    const QList<seqwidgets::ListCombo*> lists(lists_.begin() + kColumns, lists_.begin() + kColumns + 9);  // ComboBox32..40
    const std::optional<QList<int>> positions = seqwidgets::ResolvePositions(this, lists);
    if (!positions)
        return;
    std::array<int, SeqCodec::kSlots> table{};
    for (int i = 0; i < 9; ++i)
        table[static_cast<std::size_t>(i)] = positions->at(i);
    table[9] = positions->at(8);  // the screen's protection delay fills slot 10 too
    sendPayload(SeqCodec::WriteSwitchOffDelays(table));
}

bool TForm1::ParseThreshold(const QString& text, std::int32_t* value)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;

    bool negative = false;
    if (begin < end && (text.at(begin) == QLatin1Char('+') || text.at(begin) == QLatin1Char('-'))) {
        negative = text.at(begin) == QLatin1Char('-');
        ++begin;
    }
    if (begin == end)
        return false;

    // Magnitude limit: 2147483647, or 2147483648 for a negative number.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return false;
    }
    *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

void TForm1::Button2Click()
{
    std::array<std::int32_t, SeqCodec::kSlots> mA{};
    bool allNumbers = true;
    for (std::size_t i = 0; i < SeqCodec::kSlots; ++i)
        allNumbers = ParseThreshold(edits_[i]->text(), &mA[i]) && allNumbers;
    if (!allNumbers) {
        showMessage(kNotANumber);
        return;
    }
    for (std::int32_t v : mA) {
        if (v < kMinThreshold || v > kMaxThreshold) {
            showMessage(kOutOfRange);
            return;
        }
    }
    sendPayload(SeqCodec::WriteThresholds(mA));
}

// --- Replies ---------------------------------------------------------------------

void TForm1::CommTavroReceiveData(const QByteArray& chunk)
{
    const SeqCodec::Reply reply =
        SeqCodec::Decode(reinterpret_cast<const std::uint8_t*>(chunk.constData()), static_cast<std::size_t>(chunk.size()));

    auto selectDelays = [this](std::size_t first, const SeqCodec::DelayTable& table) {
        for (std::size_t i = 0; i < SeqCodec::kSlots; ++i)
            lists_[first + i]->SetPosition(table[i]);
    };
    auto writeNumbers = [this](std::size_t first, const SeqCodec::ThresholdTable& table) {
        for (std::size_t i = 0; i < SeqCodec::kSlots; ++i)
            edits_[first + i]->setText(QString::number(table[i]));
    };

    const char* message = nullptr;
    std::visit(Overloaded{
                   [](const std::monostate&) {},
                   [&](const SeqCodec::OperationDone&) { message = kOperationDone; },
                   [&](const SeqCodec::TableSaved&) { message = kTableSaved; },
                   [&](const SeqCodec::SwitchOnDelays& r) {
                       const auto& [values] = r;
                       selectDelays(0, values);
                       message = kOnDelaysRead;
                   },
                   [&](const SeqCodec::SwitchOffDelays& r) {
                       const auto& [values] = r;
                       selectDelays(kColumns, values);
                       message = kOffDelaysRead;
                   },
                   [&](const SeqCodec::Thresholds& r) {
                       const auto& [values] = r;
                       writeNumbers(0, values);
                       message = kThresholdsRead;
                   },
                   [&](const SeqCodec::Currents& r) {
                       const auto& [values] = r;
                       writeNumbers(kColumns, values);
                   },
                   [&](const SeqCodec::AlarmStates& r) {
                       const auto& [codes] = r;
                       for (std::size_t i = 0; i < SeqCodec::kSlots; ++i)
                           edits_[2 * kColumns + i]->setText(alarmTexts_[codes[i]]);
                   },
               },
               reply);
    // The box opens last: replies that arrive while it is open are handled
    // behind it.
    if (message)
        showMessage(message);
}

}  // namespace power
