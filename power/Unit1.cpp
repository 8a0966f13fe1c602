/*
 * Runs the setup window of the sequencer. A menu command or button has SeqCodec build a payload,
 * which sendPayload and SendComm frame and write to CommTavro. Sending does not wait for an
 * answer: what comes back reaches CommTavroReceiveData, which decodes it and fills the lists and
 * fields by the kind of reply, not by the button last pressed. Both directions share lists_ and
 * edits_, whose index gives table and slot. The constructor's order matters: controls first, then
 * handlers, and the port last of all.
 */
#include "Unit1.h"
#include "power/ui_Unit1.h"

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
// Stands in when the build defines no version. Whatever replaces it must be a quoted literal,
// because QStringLiteral adds its prefix to the token.
#define POWER_VERSION "0.0.0"
#endif

namespace power {

namespace Range = seqproto::Range;

namespace {

constexpr int kOuterWidth = 690;
constexpr int kOuterHeight = 397;
// Also the stride of the control arrays: lists_ holds the switch-on delays, then the switch-off
// delays from kColumns; edits_ holds thresholds, then currents from kColumns, then alarm states
// from 2 * kColumns.
constexpr int kColumns = Range::kSlots;  // one column of fields per slot

// Joins several lambdas into one object with one overload set, so std::visit picks the lambda by
// the type held. A variant type that no lambda accepts is a compile error, not a silently ignored
// reply.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// QT_TR_NOOP only marks these texts for the translation tools and leaves the Chinese source text
// in place. The translation is looked up in showMessage, so a box uses the language of the moment
// it opens.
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
    // Creates the controls that buildWindow then collects pointers to, so it has to run first.
    ui->setupUi(this);
    seqwidgets::ApplyWindowFont(this);
    buildWindow();

    // Placed before FormCreate, so a port error box stands over the window's place.
    placeCentred(QMargins());

    // Connected before FormCreate opens the port, so that nothing the line signals from then on is
    // missed.
    connect(&CommTavro, &device::Line::ReceiveData, this, &TForm1::CommTavroReceiveData);
    connect(&CommTavro, &device::Line::DeviceLost, this, &TForm1::CommTavroDeviceLost);
    connect(&CommTavro, &device::Line::DeviceReconnected, this, &TForm1::CommTavroDeviceReconnected);
    seqwidgets::AddTrafficMenu(this, CommTavro, [](const std::uint8_t* bytes, std::size_t length, bool request) {
        return words::PowerMeaning(bytes, length, request);
    });

    FormCreate();
}

// Defined here because the header only declares Ui::TForm1, and the unique_ptr needs the complete
// type to delete it.
TForm1::~TForm1() = default;

QString TForm1::VersionText()
{
    return tr("电源时序器设置软件 版本 ") + QStringLiteral(POWER_VERSION);
}

// --- Window ------------------------------------------------------------------

// What the form cannot say: the lists' places, the hidden tenth switch-off
// list, the submenus' names, then the handlers and the port menu.
void TForm1::buildWindow()
{
    SB1 = ui->SB1;
    // The order is a contract: index i is slot i + 1 of the switch-on table, index kColumns + i
    // the same slot of the switch-off table. ComboBox34, for example, is index 12, slot 3 of
    // switch-off.
    lists_ = {ui->ComboBox22, ui->ComboBox23, ui->ComboBox24, ui->ComboBox25, ui->ComboBox26,
              ui->ComboBox27, ui->ComboBox28, ui->ComboBox29, ui->ComboBox30, ui->ComboBox31,
              ui->ComboBox32, ui->ComboBox33, ui->ComboBox34, ui->ComboBox35, ui->ComboBox36,
              ui->ComboBox37, ui->ComboBox38, ui->ComboBox39, ui->ComboBox40, ui->ComboBox41};
    // Three runs of ten, in slot order like the lists: Edit13 is index 12, the current of slot 3.
    // Moving an entry would send or show a value under another slot.
    edits_ = {ui->Edit1,  ui->Edit2,  ui->Edit3,  ui->Edit4,  ui->Edit5,  ui->Edit6,  ui->Edit7,  ui->Edit8,
              ui->Edit9,  ui->Edit10, ui->Edit11, ui->Edit12, ui->Edit13, ui->Edit14, ui->Edit15, ui->Edit16,
              ui->Edit17, ui->Edit18, ui->Edit19, ui->Edit20, ui->Edit21, ui->Edit22, ui->Edit23, ui->Edit24,
              ui->Edit25, ui->Edit26, ui->Edit27, ui->Edit28, ui->Edit29, ui->Edit30};

    // The tenth switch-off column keeps its width with its list hidden.
    QSizePolicy keep = ui->ComboBox41->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->ComboBox41->setSizePolicy(keep);
    ui->ComboBox41->setVisible(false);

    // Submenus answer to their names as actions too.
    for (QMenu* m : ui->MainMenu1->findChildren<QMenu*>())
        m->menuAction()->setObjectName(m->objectName());

    ui->NLanguage->setText(seqwidgets::OtherLanguageName());
    connectControls();
}

void TForm1::connectControls()
{
    // Menus
    connect(ui->N2, &QAction::triggered, this, &TForm1::N2Click);
    portMenu_ = new seqwidgets::PortMenu(
        ui->N3, {QStringLiteral("N4"), QStringLiteral("N5"), QStringLiteral("N6"), QStringLiteral("N7"),
                 QStringLiteral("N8"), QStringLiteral("N9"), QStringLiteral("N10"), QStringLiteral("N11")},
        [this](int n) { PortClick(n); }, [this](const QString& name) { PresentPortClick(name); });
    connect(ui->N13, &QAction::triggered, this, &TForm1::N13Click);
    connect(ui->N14, &QAction::triggered, this, &TForm1::N14Click);
    connect(ui->N24, &QAction::triggered, this, &TForm1::N24Click);
    connect(ui->N25, &QAction::triggered, this, &TForm1::N25Click);
    connect(ui->N26, &QAction::triggered, this, &TForm1::N26Click);
    connect(ui->N27, &QAction::triggered, this, &TForm1::N27Click);
    connect(ui->N28, &QAction::triggered, this, &TForm1::N28Click);
    connect(ui->N29, &QAction::triggered, this, &TForm1::N29Click);
    connect(ui->N30, &QAction::triggered, this, &TForm1::N30Click);
    connect(ui->N31, &QAction::triggered, this, &TForm1::N31Click);
    connect(ui->N32, &QAction::triggered, this, &TForm1::N32Click);
    connect(ui->N33, &QAction::triggered, this, &TForm1::N33Click);
    connect(ui->N34, &QAction::triggered, this, &TForm1::N34Click);
    connect(ui->N35, &QAction::triggered, this, &TForm1::N35Click);
    connect(ui->N36, &QAction::triggered, this, &TForm1::N36Click);
    connect(ui->N37, &QAction::triggered, this, &TForm1::N37Click);
    connect(ui->N38, &QAction::triggered, this, &TForm1::N38Click);
    connect(ui->N39, &QAction::triggered, this, &TForm1::N39Click);
    connect(ui->N41, &QAction::triggered, this, &TForm1::N41Click);
    connect(ui->N42, &QAction::triggered, this, &TForm1::N42Click);
    connect(ui->N44, &QAction::triggered, this, &TForm1::N44Click);
    connect(ui->NLanguage, &QAction::triggered, this, &TForm1::NLanguageClick);

    // Buttons
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button20, &QPushButton::clicked, this, &TForm1::Button20Click);
    connect(ui->Button21, &QPushButton::clicked, this, &TForm1::Button21Click);
    connect(ui->Button22, &QPushButton::clicked, this, &TForm1::Button22Click);
    connect(ui->Button23, &QPushButton::clicked, this, &TForm1::Button23Click);
    // An alarm read-out the user types into shows no decoded state any more.
    for (std::size_t i = 0; i < shownAlarms_.size(); ++i)
        connect(edits_[2 * kColumns + i], &QLineEdit::textEdited, this, [this, i] { shownAlarms_[i] = std::nullopt; });
}

// --- Language ------------------------------------------------------------------

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // The base class still gets the event, language change or not.
    QMainWindow::changeEvent(event);
}

void TForm1::retranslate()
{
    // retranslateUi writes the form's own texts again, so whatever the code had set must be put
    // back after it. The alarm texts are refilled before showAlarms, which reads them.
    seqwidgets::RetranslateKeepingLists(this, [this] { ui->retranslateUi(this); });
    ui->NLanguage->setText(seqwidgets::OtherLanguageName());
    // The "不打开" entries are the form's; the alarm read-outs keep their states.
    fillAlarmTexts();
    showAlarms();
}

void TForm1::showAlarms()
{
    // Slots without a stored code are left alone, which keeps what the user typed. setText does
    // not emit textEdited, so drawing here does not clear the stored codes.
    for (std::size_t i = 0; i < shownAlarms_.size(); ++i) {
        if (shownAlarms_[i])
            edits_[2 * kColumns + i]->setText(alarmTexts_[*shownAlarms_[i]]);
    }
}

void TForm1::fillAlarmTexts()
{
    // The table has an entry for each of the 256 values a byte can hold, so a code from a reply
    // can index it without a bounds check.
    for (std::size_t code = 0; code < alarmTexts_.size(); ++code)
        alarmTexts_[code] = words::AlarmState(unsigned(code));
}

void TForm1::NLanguageClick()
{
    const seqwidgets::Language next = seqwidgets::CurrentLanguage() == seqwidgets::Language::English
                                          ? seqwidgets::Language::Chinese
                                          : seqwidgets::Language::English;
    // Stored for later starts, which use it when no language is given on the command line.
    seqwidgets::SaveLanguage(next);
    seqwidgets::SetLanguage(next);
}

void TForm1::placeCentred(const QMargins& frame)
{
    // The size is the outer size, borders and caption included.
    resize(kOuterWidth - frame.left() - frame.right(), kOuterHeight - frame.top() - frame.bottom());
    // Centres by the outer size, since move() places the frame's corner, not the client area's. In
    // a free area of 1920 x 1040 at 0,0 the corner goes to 615,321. With no screen the window
    // keeps its position and is only resized.
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
    }
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show places the window; hiding and showing it again leaves it where the user
    // put it.
    if (placed_)
        return;
    placed_ = true;
    // The frame is known once the window is shown.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Null margins need no second pass, as the constructor already placed the window with none.
    // With margins of 8 left, right and bottom and 31 on top, the client area shrinks to 674 x 358
    // so that the outer size stays 690 x 397.
    if (!frame.isNull())
        placeCentred(frame);
}

// --- Start ---------------------------------------------------------------------

void TForm1::FormCreate()
{
    // Needed before the port opens, because an alarm report is drawn from these texts.
    fillAlarmTexts();

    // The form gives ComboBox22..31 their "不打开" (the least delay, so that
    // it follows the language); the switch-off lists start at the number.
    // Either way a position is the seconds less the least.
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (i >= kColumns) {
            lists_[i]->clear();
            lists_[i]->addItem(QString::number(Range::kDelayMin));
        }
    }
    // Starts one above the least delay, since each list already has that entry at position 0.
    // Position 5 therefore stands for kDelayMin + 5 seconds in all the lists, and the read and
    // write handlers rely on it.
    QStringList seconds;
    for (int s = Range::kDelayMin + 1; s <= Range::kDelayMax; ++s)
        seconds << QString::number(s);
    for (seqwidgets::ListCombo* list : lists_)
        list->addItems(seconds);
    for (seqwidgets::ListCombo* list : lists_)
        list->SetPosition(0);

    // The name has to be set first, as Open is given none. Opening comes last, when the controls a
    // reply or a failure touches are ready.
    CommTavro.SetCommName(startPort_);
    openPort([this](const device::OpenDone& done) { CommTavro.Open(done); });
}

// --- Sending -------------------------------------------------------------------

void TForm1::SendComm(const std::uint8_t* payload, int count)
{
    // The count is held within 0 to kPayloadSize so that the copy below stays inside the caller's
    // array: -3 becomes 0, an empty payload, and 120 becomes 100.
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
    // Cleared first, so that no bytes of a longer earlier payload remain behind a shorter one.
    payload_.fill(0);
    // Only the payload's own length is sent, not the whole buffer: 6 bytes go out as 6. Anything
    // beyond kPayloadSize is cut off.
    const std::size_t n = payload.size() < payload_.size() ? payload.size() : payload_.size();
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n), payload_.begin());
    SendComm(payload_.data(), static_cast<int>(n));
}

void TForm1::showMessage(const char* text) { seqwidgets::ShowMessage(this, tr(text)); }

// --- Ports ---------------------------------------------------------------------

void TForm1::openPort(const std::function<void(const device::OpenDone&)>& open)
{
    // Told once the port opened or failed: at once for a serial port, once connected for a network port.
    open([this](const device::PortError* failed) {
        // A null pointer means the port opened, and then nothing is shown. The error's own text is
        // shown as it comes, read as UTF-8.
        if (failed)
            seqwidgets::ShowMessage(this, QString::fromUtf8(failed->what()));
    });
}

void TForm1::PortClick(int n)
{
    // Start-up, numbered ports and named ports all pass their opening call through openPort, so a
    // failure looks the same for each. The number is captured by value because the call's result
    // may come after this method has returned.
    openPort([this, n](const device::OpenDone& done) { CommTavro.SwitchPort(n, done); });
}

void TForm1::PresentPortClick(const QString& name)
{
    openPort([this, name](const device::OpenDone& done) { CommTavro.SwitchPort(name, done); });
}

void TForm1::CommTavroDeviceLost(const QString& commName)
{
    // Handed over as a function, not a finished text: tr() runs when the function is called and so
    // follows the language then in use. The port name is copied into it, as the reference may not
    // live that long.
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
// Shared by the sixteen outlet commands below. They run in pairs, on before off: outlet k has N(22
// + 2k) for on and N(23 + 2k) for off, so outlet 3 has N28 and N29.
void TForm1::OutletClick(int outlet, bool on) { sendPayload(SeqCodec::OutletSwitch(outlet, on)); }
void TForm1::N24Click() { OutletClick(1, true); }
void TForm1::N25Click() { OutletClick(1, false); }
void TForm1::N26Click() { OutletClick(2, true); }
void TForm1::N27Click() { OutletClick(2, false); }
void TForm1::N28Click() { OutletClick(3, true); }
void TForm1::N29Click() { OutletClick(3, false); }
void TForm1::N30Click() { OutletClick(4, true); }
void TForm1::N31Click() { OutletClick(4, false); }
void TForm1::N32Click() { OutletClick(5, true); }
void TForm1::N33Click() { OutletClick(5, false); }
void TForm1::N34Click() { OutletClick(6, true); }
void TForm1::N35Click() { OutletClick(6, false); }
void TForm1::N36Click() { OutletClick(7, true); }
void TForm1::N37Click() { OutletClick(7, false); }
void TForm1::N38Click() { OutletClick(8, true); }
void TForm1::N39Click() { OutletClick(8, false); }
void TForm1::N41Click() { sendPayload(SeqCodec::ScreenUp()); }
void TForm1::N42Click() { sendPayload(SeqCodec::ScreenDown()); }
void TForm1::N44Click() { seqwidgets::ShowMessage(this, VersionText()); }

// --- Buttons ---------------------------------------------------------------------

void TForm1::Button20Click() { sendPayload(SeqCodec::ReadSwitchOnDelays()); }
void TForm1::Button22Click() { sendPayload(SeqCodec::ReadSwitchOffDelays()); }
// Like the other read buttons, this only asks. The fields change when the report arrives in
// CommTavroReceiveData.
void TForm1::Button1Click() { sendPayload(SeqCodec::ReadThresholds()); }
void TForm1::Button3Click() { sendPayload(SeqCodec::ReadCurrents()); }
void TForm1::Button4Click() { sendPayload(SeqCodec::ReadAlarmStates()); }

void TForm1::Button21Click()
{
    // Only the first eight switch-on lists are read. ComboBox30 and ComboBox31 are filled by
    // reports, but what they show is not sent.
    const QList<seqwidgets::ListCombo*> lists(lists_.begin(), lists_.begin() + 8);  // ComboBox22..29
    // No result means that not every list gave a position; the write is then dropped whole, so no
    // partial table goes out.
    const std::optional<QList<int>> positions = seqwidgets::ResolvePositions(this, lists);
    if (!positions)
        return;
    std::array<int, SeqCodec::kSlots> table{};  // slots 9 and 10 stay 0
    for (int i = 0; i < 8; ++i)
        table[static_cast<std::size_t>(i)] = positions->at(i) + Range::kDelayMin;
    sendPayload(SeqCodec::WriteSwitchOnDelays(table));
}

void TForm1::Button23Click()
{
    // Indexes 10 to 18, the nine visible switch-off lists. The hidden tenth is not read; its slot
    // is filled below.
    const QList<seqwidgets::ListCombo*> lists(lists_.begin() + kColumns, lists_.begin() + kColumns + 9);  // ComboBox32..40
    const std::optional<QList<int>> positions = seqwidgets::ResolvePositions(this, lists);
    if (!positions)
        return;
    std::array<int, SeqCodec::kSlots> table{};
    for (int i = 0; i < 9; ++i)
        table[static_cast<std::size_t>(i)] = positions->at(i) + Range::kDelayMin;
    table[9] = table[8];  // the screen's protection delay fills slot 10 too
    sendPayload(SeqCodec::WriteSwitchOffDelays(table));
}

bool TForm1::ParseThreshold(const QString& text, std::int32_t* value)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Trims every character up to U+0020, which covers space, tab and line breaks. Other blanks,
    // such as the full-width space, stay and fail the digit check.
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;

    bool negative = false;
    // Takes one sign at most: in "+-5" the minus is left for the digit loop, which refuses it.
    if (begin < end && (text.at(begin) == QLatin1Char('+') || text.at(begin) == QLatin1Char('-'))) {
        negative = text.at(begin) == QLatin1Char('-');
        ++begin;
    }
    // Reached with nothing left for an empty field, a field of blanks or a lone sign.
    if (begin == end)
        return false;

    // Magnitude limit: 2147483647, or 2147483648 for a negative number.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    // Kept in 64 bits so that a step past the limit can be seen before it wraps: the largest value
    // accepted so far, times ten plus nine, still fits.
    std::int64_t magnitude = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        // Accepts ASCII digits only, so a decimal point, a blank between digits or a full-width
        // digit makes the text invalid.
        if (c < u'0' || c > u'9')
            return false;
        magnitude = magnitude * 10 + (c - u'0');
        // Tested after each digit, so a text of any length stops early: a row of nines ends at the
        // tenth. "-2147483648" passes, "2147483648" does not.
        if (magnitude > limit)
            return false;
    }
    *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    // *value is written only on this path; after false it still holds what the caller put there.
    return true;
}

void TForm1::Button2Click()
{
    std::array<std::int32_t, SeqCodec::kSlots> mA{};
    bool allNumbers = true;
    // ParseThreshold stands left of &&, so each field is parsed even after one has failed.
    for (std::size_t i = 0; i < SeqCodec::kSlots; ++i)
        allNumbers = ParseThreshold(edits_[i]->text(), &mA[i]) && allNumbers;
    if (!allNumbers) {
        showMessage(kNotANumber);
        return;
    }
    // A separate pass, because ParseThreshold accepts the full signed 32-bit range: -5 and 70000
    // are numbers but end here. A field that is no number is reported before one out of range.
    for (std::int32_t v : mA) {
        if (v < Range::kThresholdMin || v > Range::kThresholdMax) {
            showMessage(kOutOfRange);
            return;
        }
    }
    // Reached only when every slot holds a number in range, so the table is sent complete or not
    // at all.
    sendPayload(SeqCodec::WriteThresholds(mA));
}

// --- Replies ---------------------------------------------------------------------

void TForm1::CommTavroReceiveData(const QByteArray& chunk)
{
    // Each chunk is decoded by itself; this method keeps no bytes for the next one.
    const SeqCodec::Reply reply =
        SeqCodec::Decode(reinterpret_cast<const std::uint8_t*>(chunk.constData()), static_cast<std::size_t>(chunk.size()));

    // The reverse of the write buttons: a reported delay of kDelayMin + 5 selects position 5. It
    // fills all ten lists of a table, the hidden ComboBox41 included.
    auto selectDelays = [this](std::size_t first, const SeqCodec::DelayTable& table) {
        for (std::size_t i = 0; i < SeqCodec::kSlots; ++i)
            lists_[first + i]->SetPosition(int(table[i]) - Range::kDelayMin);
    };
    // Serves thresholds and currents alike; first selects the run of fields. It overwrites what
    // the user has typed there.
    auto writeNumbers = [this](std::size_t first, const SeqCodec::ThresholdTable& table) {
        for (std::size_t i = 0; i < SeqCodec::kSlots; ++i)
            edits_[first + i]->setText(QString::number(table[i]));
    };

    // Stays null for currents, alarm states and chunks that decode as nothing, so these open no
    // box.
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
                           shownAlarms_[i] = codes[i];
                       // The codes are stored before drawing because showAlarms reads
                       // shownAlarms_, not the reply. The same stored codes let a language switch
                       // redraw the fields.
                       showAlarms();
                   },
               },
               reply);
    // The box opens last: replies that arrive while it is open are handled
    // behind it.
    if (message)
        showMessage(message);
}

}  // namespace power
