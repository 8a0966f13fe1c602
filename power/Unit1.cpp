#include "Unit1.h"
#include "power/ui_Unit1.h"

#include "FrameEcho.h"
#include "Language.h"
#include "ListCombo.h"
#include "MessageBox.h"
#include "PortMenu.h"
#include "SeqDescribe.h"
#include "StatusPanel.h"
#include "TrafficMenu.h"
#include "WindowFont.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QWindow>

#include <algorithm>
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
constexpr int kAlarmStates = 2;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The codec's alarm state texts, for the translation catalogue: the codec
// knows no Qt, the window shows them translated.
[[maybe_unused]] const char* const kCodecTexts[] = {QT_TRANSLATE_NOOP("power::TForm1", "正常"),
                                                    QT_TRANSLATE_NOOP("power::TForm1", "报警")};

}  // namespace

const char* const TForm1::kNotANumber = QT_TR_NOOP("输入错误，您输入了非数字数！");
const char* const TForm1::kOutOfRange = QT_TR_NOOP("输入错误，报警参数必须在 0 到 65535 mA 之间！");
const char* const TForm1::kOperationDone = QT_TR_NOOP("操作成功！");
const char* const TForm1::kTableSaved = QT_TR_NOOP("保存成功！");
const char* const TForm1::kOnDelaysRead = QT_TR_NOOP("查看继电器开延时数据成功！");
const char* const TForm1::kOffDelaysRead = QT_TR_NOOP("查看继电器关延时数据成功！");
const char* const TForm1::kThresholdsRead = QT_TR_NOOP("查看成功！");

TForm1::TForm1(QWidget* parent) : TForm1(QStringLiteral("COM1"), parent) {}

TForm1::TForm1(const QString& startPort, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), startPort_(startPort)
{
    ui->setupUi(this);
    seqwidgets::ApplyWindowFont(this);
    connectControls();

    // Placed before FormCreate, so a port error box stands over the window's place.
    placeCentred(QMargins());

    connect(&CommTavro, &seqlink::SerialLink::ReceiveData, this, &TForm1::CommTavroReceiveData);
    connect(&CommTavro, &seqlink::SerialLink::DeviceLost, this, &TForm1::CommTavroDeviceLost);
    connect(&CommTavro, &seqlink::SerialLink::DeviceReconnected, this, &TForm1::CommTavroDeviceReconnected);
    seqwidgets::AddTrafficMenu(this, CommTavro, SeqDescribe::Describe);

    FormCreate();
}

TForm1::~TForm1() = default;

QString TForm1::VersionText()
{
    return tr("电源时序器设置软件 版本 ") + QStringLiteral(POWER_VERSION);
}

// --- Window ------------------------------------------------------------------

// What the form cannot say: the handlers, the port menu, the lists' places
// and the hidden tenth switch-off list.
void TForm1::connectControls()
{
    SB1 = ui->SB1;
    lists_ = {ui->ComboBox22, ui->ComboBox23, ui->ComboBox24, ui->ComboBox25, ui->ComboBox26,
              ui->ComboBox27, ui->ComboBox28, ui->ComboBox29, ui->ComboBox30, ui->ComboBox31,
              ui->ComboBox32, ui->ComboBox33, ui->ComboBox34, ui->ComboBox35, ui->ComboBox36,
              ui->ComboBox37, ui->ComboBox38, ui->ComboBox39, ui->ComboBox40, ui->ComboBox41};
    for (std::size_t i = 0; i < edits_.size(); ++i)
        edits_[i] = findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1));

    // The tenth switch-off column keeps its width with its list hidden.
    QSizePolicy keep = ui->ComboBox41->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->ComboBox41->setSizePolicy(keep);
    ui->ComboBox41->setVisible(false);

    // Submenus answer to their names as actions too.
    for (QMenu* m : ui->MainMenu1->findChildren<QMenu*>())
        m->menuAction()->setObjectName(m->objectName());

    connect(ui->N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(ui->N13, &QAction::triggered, this, [this] { N13Click(); });
    connect(ui->N14, &QAction::triggered, this, [this] { N14Click(); });
    // "电源k" is N(15+k); its "开" is N(22+2k), its "关" N(23+2k).
    for (int k = 1; k <= 8; ++k) {
        connect(findChild<QAction*>(QStringLiteral("N%1").arg(22 + 2 * k)), &QAction::triggered, this,
                [this, k] { OutletClick(k, true); });
        connect(findChild<QAction*>(QStringLiteral("N%1").arg(23 + 2 * k)), &QAction::triggered, this,
                [this, k] { OutletClick(k, false); });
    }
    connect(ui->N41, &QAction::triggered, this, [this] { N41Click(); });
    connect(ui->N42, &QAction::triggered, this, [this] { N42Click(); });
    connect(ui->N44, &QAction::triggered, this, [this] { N44Click(); });
    connect(ui->NLanguage, &QAction::triggered, this, [this] { NLanguageClick(); });
    ui->NLanguage->setText(seqwidgets::OtherLanguageName());

    QStringList portNames;
    for (int n = 4; n <= 11; ++n)
        portNames << QStringLiteral("N%1").arg(n);
    portMenu_ = new seqwidgets::PortMenu(
        ui->N3, portNames, [this](int n) { PortClick(n); },
        [this](const QString& name) { PresentPortClick(name); });

    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button20, &QPushButton::clicked, this, &TForm1::Button20Click);
    connect(ui->Button21, &QPushButton::clicked, this, &TForm1::Button21Click);
    connect(ui->Button22, &QPushButton::clicked, this, &TForm1::Button22Click);
    connect(ui->Button23, &QPushButton::clicked, this, &TForm1::Button23Click);
}

// --- Language ------------------------------------------------------------------

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(event);
}

void TForm1::retranslate()
{
    seqwidgets::RetranslateKeepingLists(this, [this] { ui->retranslateUi(this); });
    ui->NLanguage->setText(seqwidgets::OtherLanguageName());
    // The "不打开" entries are the form's; the alarm read-outs keep their states.
    const auto old = alarmTexts_;
    fillAlarmTexts();
    for (std::size_t i = 2 * kColumns; i < 3 * kColumns; ++i) {
        QLineEdit* e = edits_[i];
        const auto at = std::find(old.begin(), old.end(), e->text());
        if (!e->text().isEmpty() && at != old.end())
            e->setText(alarmTexts_[std::size_t(at - old.begin())]);
    }
}

void TForm1::fillAlarmTexts()
{
    for (std::size_t code = 0; code < alarmTexts_.size(); ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        alarmTexts_[code] = code < kAlarmStates ? tr(SeqCodec::AlarmStateText(c).c_str())
                                                : tr("未知(%1)").arg(code);
    }
}

void TForm1::NLanguageClick()
{
    const seqwidgets::Language next = seqwidgets::CurrentLanguage() == seqwidgets::Language::English
                                          ? seqwidgets::Language::Chinese
                                          : seqwidgets::Language::English;
    seqwidgets::SaveLanguage(next);
    seqwidgets::SetLanguage(next);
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
    fillAlarmTexts();

    // The form gives ComboBox22..31 their "不打开" (so that it follows the
    // language); the switch-off lists start at "0".
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (i >= kColumns) {
            lists_[i]->clear();
            lists_[i]->addItem(QStringLiteral("0"));
        }
    }
    QStringList seconds;
    for (int s = 1; s < kDelayEntries; ++s)
        seconds << QString::number(s);
    for (seqwidgets::ListCombo* list : lists_)
        list->addItems(seconds);
    for (seqwidgets::ListCombo* list : lists_)
        list->SetPosition(0);

    CommTavro.SetCommName(startPort_);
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
    seqwidgets::Transmit(CommTavro, QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size())),
                         seqwidgets::EchoStyle::Power, [this](const QString& text) { SB1->SetPanelText(text); });
}

void TForm1::sendPayload(const Bytes& payload)
{
    payload_.fill(0);
    const std::size_t n = payload.size() < payload_.size() ? payload.size() : payload_.size();
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n), payload_.begin());
    SendComm(payload_.data(), static_cast<int>(n));
}

void TForm1::showMessage(const char* text) { seqwidgets::ShowMessage(this, tr(text)); }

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
    SB1->SetTranslatedText([commName] { return commName + tr(" 设备已断开！"); }, true);
}

void TForm1::CommTavroDeviceReconnected(const QString& commName)
{
    SB1->SetTranslatedText([commName] { return commName + tr(" 重新连接成功！"); });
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
