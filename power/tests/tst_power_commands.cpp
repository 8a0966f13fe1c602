// The setup window as the user meets it: its controls after start, every
// menu command and button with the frame the unit receives and the echo in
// the status bar, the delay saves and the validated threshold save.
#include <QAction>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>

#include <memory>

#include "ListCombo.h"
#include "MessageBox.h"
#include "PtyPair.h"
#include "StatusPanel.h"
#include "Unit1.h"

using seqtest::PtyPair;
using seqwidgets::ListCombo;

// Drives one real setup window against a pseudo-terminal that stands in for the unit, so each
// action can be checked at both ends: the text echoed in the status bar and the bytes that arrive
// on the line. initTestCase binds the device, installs the message sink and then builds the
// window; all tests share these, so control values and status text carry over from one row to the
// next. Data rows write the expected frame as hex text, which is compared with the echo as it
// stands and converted to bytes for the device. A refused save is proved by its message, an
// unchanged status bar and a following command whose frame arrives first.
class PowerCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test and before each data row, so messages_ holds only what
    // the current row caused.
    void init();
    void cleanupTestCase();

    void startsWithItsControlsFilled();
    void commandSendsItsFrame_data();
    void commandSendsItsFrame();
    void delaySave_data();
    void delaySave();
    void thresholdSave_data();
    void thresholdSave();
    void versionBoxNamesTheProgram();
    // Must stay the last test: Qt Test runs the slots in declaration order, and the other tests
    // click controls that have to be visible.
    void exitClosesTheWindow();

private:
    // Finds a control at any depth by its object name and type. A missing one aborts the whole run
    // through qFatal, so callers use the result without a null check.
    template <class T>
    T* child(const QString& name)
    {
        T* c = window_->findChild<T*>(name);
        if (!c)
            qFatal("no control %s", qPrintable(name));
        return c;
    }
    QString statusText() { return child<seqwidgets::StatusPanel>(QStringLiteral("SB1"))->PanelText(); }
    void showPage(const QString& page)
    {
        auto* tabs = child<QTabWidget>(QStringLiteral("PageControl1"));
        tabs->setCurrentWidget(child<QWidget>(page));
    }
    // Needs the button's page to be showing, so callers switch tabs first. QVERIFY2 returns from
    // this helper only: on failure the click is skipped and the failure recorded, but the calling
    // test carries on.
    void click(const QString& button)
    {
        auto* b = child<QPushButton>(button);
        QVERIFY2(b->isVisible() && b->isEnabled(), qPrintable(button));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The next bytes on the line are exactly the system-on frame: nothing
    // was sent before it.
    void expectNothingSentBefore()
    {
        // Bytes arrive in the order they were sent, so anything a refused save had let out would
        // take the place of these six. The command also changes the status bar, so callers compare
        // the status text before calling this.
        child<QAction>(QStringLiteral("N13"))->trigger();
        const QByteArray systemOn = QByteArray::fromHex("A0 01 A9 90 01 B1");
        QCOMPARE(device_.Receive(systemOn.size()).toHex(' '), systemOn.toHex(' '));
    }
    // Latin text through key presses, Chinese as an input method commits it.
    static void typeText(QWidget* field, const QString& text)
    {
        // Stays true for an empty text, which then goes to keyClicks and types nothing.
        bool latin = true;
        for (QChar c : text)
            latin = latin && c.unicode() < 0x80;
        if (latin) {
            QTest::keyClicks(field, text);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QCoreApplication::sendEvent(field, &commit);
        }
    }
    // Puts all twenty delay lists back on entry 0. The window outlives each row, so without this
    // the choices of an earlier row would show up in the next frame.
    void resetDelayLists()
    {
        for (int n = 22; n <= 41; ++n)
            child<ListCombo>(QStringLiteral("ComboBox%1").arg(n))->SetPosition(0);
    }

    // Declared before window_, so it is destroyed after it and the line outlives the window that
    // has it open.
    PtyPair device_;
    std::unique_ptr<power::TForm1> window_;
    QStringList messages_;
};

void PowerCommandsTest::initTestCase()
{
    QVERIFY(device_.IsValid());
    // The window opens COM1 while it is being constructed, so the device has to be bound to port 1
    // first. The sink is also set before that, so that an error during opening lands in messages_
    // instead of a box waiting for a user.
    device_.BindTo(1);
    seqwidgets::SetMessageSink([this](const QString& text) { messages_ << text; });
    window_ = std::make_unique<power::TForm1>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->CommTavro.IsOpen());
    QCOMPARE(messages_, QStringList());  // opening COM1 shows nothing when it works
}

void PowerCommandsTest::init() { messages_.clear(); }

void PowerCommandsTest::cleanupTestCase()
{
    // The window goes first while the sink is still in place; the sink captures this object, so it
    // is then cleared.
    window_.reset();
    seqwidgets::SetMessageSink({});
}

void PowerCommandsTest::startsWithItsControlsFilled()
{
    QCOMPARE(window_->windowTitle(), QStringLiteral("电源时序器设置软件"));
    // The controls fit the window's outer size (this platform draws no frame).
    QCOMPARE(window_->frameGeometry().size(), QSize(690, 397));
    QVERIFY(window_->minimumSizeHint().width() <= 690);
    QVERIFY(window_->minimumSizeHint().height() <= 397);

    auto* tabs = child<QTabWidget>(QStringLiteral("PageControl1"));
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("延时参数设置"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("报警参数设置"));
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("TabSheet1"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("TabSheet2"));

    for (int n = 22; n <= 41; ++n) {
        auto* list = child<ListCombo>(QStringLiteral("ComboBox%1").arg(n));
        // 256 entries, 0 to 255, make an entry's position equal to the byte a save sends for it.
        // Entry 0 reads 不打开 in the switch-on lists 22 to 31 and 0 in the switch-off lists 32 to
        // 41.
        QCOMPARE(list->count(), 256);
        QCOMPARE(list->itemText(0), n <= 31 ? QStringLiteral("不打开") : QStringLiteral("0"));
        QCOMPARE(list->itemText(1), QStringLiteral("1"));
        QCOMPARE(list->itemText(255), QStringLiteral("255"));
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(list->currentText(), list->itemText(0));
        QVERIFY(list->isEditable());
        const bool disabled = n == 30 || n == 31 || n == 41;
        QCOMPARE(list->isEnabled(), !disabled);
        // isHidden reports only a control that was itself hidden, so the result doesn't depend on
        // which tab page is showing, as isVisible would.
        QCOMPARE(list->isHidden(), n == 41);
        if (n != 41)
            QVERIFY2(!list->accessibleName().isEmpty(), qPrintable(list->objectName()));
    }
    for (int n = 1; n <= 30; ++n) {
        auto* edit = child<QLineEdit>(QStringLiteral("Edit%1").arg(n));
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!edit->accessibleName().isEmpty());
    }
    for (int n : {1, 2, 20, 21, 22, 23})
        QVERIFY(child<QPushButton>(QStringLiteral("Button%1").arg(n))->isEnabled());
    QVERIFY(!child<QPushButton>(QStringLiteral("Button3"))->isEnabled());
    QVERIFY(!child<QPushButton>(QStringLiteral("Button4"))->isEnabled());
    QCOMPARE(child<QPushButton>(QStringLiteral("Button21"))->text(), QStringLiteral("保   存"));
    QCOMPARE(child<QPushButton>(QStringLiteral("Button20"))->text(), QStringLiteral("查   看"));

    // Menus as the user reads them.
    QStringList top;
    for (QAction* a : child<QWidget>(QStringLiteral("MainMenu1"))->actions())
        top << a->text();
    QCOMPARE(top, QStringList({"软件", "选择串口", "系统控制", "电源控制", "帮助", "工具"}));
    QStringList outlets;
    for (QAction* a : child<QMenu>(QStringLiteral("N15"))->actions())
        outlets << a->text();
    QCOMPARE(outlets, QStringList({"电源1", "电源2", "电源3", "电源4", "电源5", "电源6", "电源7", "电源8", "投影幕"}));
    QStringList ports;
    for (int n = 4; n <= 11; ++n)
        ports << child<QAction>(QStringLiteral("N%1").arg(n))->text();
    QCOMPARE(ports, QStringList({"串口1", "串口2", "串口3", "串口4", "串口5", "串口6", "串口7", "串口8"}));
}

// kind: "menu" triggers the action, "button" clicks it on its page,
// "disabled" clicks a button the form disables, enabled for the click.
void PowerCommandsTest::commandSendsItsFrame_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("echo");

    QTest::newRow("系统开") << "menu" << "N13" << "A0 01 A9 90 01 B1 ";
    QTest::newRow("系统关") << "menu" << "N14" << "A0 01 A9 90 00 B1 ";
    // Outlet k takes two neighbouring actions, N(22+2k) for on and N(23+2k) for off. Outlet 1 uses
    // N24 and N25, outlet 8 uses N38 and N39; for k = 3 the on frame is A0 01 A9 93 03 01 B1.
    for (int k = 1; k <= 8; ++k) {
        QTest::addRow("电源%d 开", k) << "menu" << QStringLiteral("N%1").arg(22 + 2 * k)
                                     << QStringLiteral("A0 01 A9 93 0%1 01 B1 ").arg(k);
        QTest::addRow("电源%d 关", k) << "menu" << QStringLiteral("N%1").arg(23 + 2 * k)
                                     << QStringLiteral("A0 01 A9 93 0%1 00 B1 ").arg(k);
    }
    QTest::newRow("投影幕 升") << "menu" << "N41" << "A0 01 A9 92 01 B1 ";
    QTest::newRow("投影幕 降") << "menu" << "N42" << "A0 01 A9 92 00 B1 ";
    // In the read and save frames the byte after 95 or 94 selects the table: 00 switch-on delays,
    // 20 switch-off delays, 40 thresholds. The next byte counts the data bytes, 0A for ten delays
    // and 14 for twenty threshold bytes.
    QTest::newRow("Button20 read switch-on delays") << "button" << "Button20" << "A0 01 A9 95 00 0A B1 ";
    QTest::newRow("Button22 read switch-off delays") << "button" << "Button22" << "A0 01 A9 95 20 0A B1 ";
    QTest::newRow("Button1 read thresholds") << "button" << "Button1" << "A0 01 A9 95 40 14 B1 ";
    QTest::newRow("Button3 read currents") << "disabled" << "Button3" << "A0 01 A9 98 B1 ";
    QTest::newRow("Button4 read alarm states") << "disabled" << "Button4" << "A0 01 A9 99 B1 ";
    // The ten zero bytes rely on resetDelayLists having run, which puts every list on entry 0.
    QTest::newRow("Button21 save switch-on delays")
        << "button" << "Button21" << "A0 01 A9 94 00 0A 00 00 00 00 00 00 00 00 00 00 B1 ";
    QTest::newRow("Button23 save switch-off delays")
        << "button" << "Button23" << "A0 01 A9 94 20 0A 00 00 00 00 00 00 00 00 00 00 B1 ";
}

void PowerCommandsTest::commandSendsItsFrame()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, echo);
    resetDelayLists();

    if (kind == QLatin1String("menu")) {
        child<QAction>(name)->trigger();
    } else if (kind == QLatin1String("button")) {
        auto* b = child<QPushButton>(name);
        // The button's direct parent is its tab page, so its name tells which page to bring up
        // before the click.
        showPage(b->parentWidget()->objectName());
        click(name);
    } else {
        // The form keeps the button disabled; enabled for one press, it
        // still sends its frame.
        auto* b = child<QPushButton>(name);
        QVERIFY(!b->isEnabled());
        showPage(b->parentWidget()->objectName());
        b->setEnabled(true);
        click(name);
        // Put back because the window is shared with the tests that follow.
        b->setEnabled(false);
    }

    QCOMPARE(statusText(), echo);
    // fromHex skips the spaces, including the trailing one that the comparison of the status text
    // does need.
    const QByteArray frame = QByteArray::fromHex(echo.toLatin1());
    QCOMPARE(device_.Receive(frame.size()).toHex(' '), frame.toHex(' '));
    QCOMPARE(messages_, QStringList());
}

// setup: "ComboBoxN=pick:P" selects entry P as a user choosing it from the
// drop-down, "ComboBoxN=type:TEXT" replaces the list's text by typing.
void PowerCommandsTest::delaySave_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("echo");     // empty: nothing may be sent
    QTest::addColumn<QString>("message");  // box expected, or empty

    const QString notAnEntry = QString::fromUtf8(seqwidgets::kNotAnEntry);

    QTest::newRow("switch-on: all 不打开")
        << "Button21" << QStringList() << "A0 01 A9 94 00 0A 00 00 00 00 00 00 00 00 00 00 B1 " << "";
    // The screen lists are disabled and never travel: slots 9 and 10 are 0.
    QTest::newRow("switch-on: slots 1..8 from the lists, 9 and 10 always 0")
        << "Button21"
        << QStringList({"ComboBox22=pick:1", "ComboBox23=pick:255", "ComboBox25=pick:16", "ComboBox29=pick:8",
                        "ComboBox30=pick:77", "ComboBox31=pick:99"})
        << "A0 01 A9 94 00 0A 01 FF 00 10 00 00 00 08 00 00 B1 " << "";
    // Entry 30 of ComboBox40 is sent twice as 1E. ComboBox41 is set to 5 to show that its own
    // value doesn't travel, and ComboBox32 supplies slot 1 as 02.
    QTest::newRow("switch-off: 电动幕延时保护 on 30 fills slots 9 and 10")
        << "Button23" << QStringList({"ComboBox40=pick:30", "ComboBox41=pick:5", "ComboBox32=pick:2"})
        << "A0 01 A9 94 20 0A 02 00 00 00 00 00 00 00 1E 1E B1 " << "";
    // ComboBox22 is first moved to entry 9, so the 00 in slot 1 can only come from the typed 不打开.
    // The typed 12 becomes 0C and 255 becomes FF.
    QTest::newRow("switch-on: typed text equal to an entry counts as that entry")
        << "Button21"
        << QStringList({"ComboBox22=pick:9", "ComboBox22=type:不打开", "ComboBox23=type:12", "ComboBox29=type:255"})
        << "A0 01 A9 94 00 0A 00 0C 00 00 00 00 00 FF 00 00 B1 " << "";
    QTest::newRow("switch-off: typed text equal to an entry counts as that entry")
        << "Button23" << QStringList({"ComboBox32=pick:40", "ComboBox32=type:0", "ComboBox40=type:30"})
        << "A0 01 A9 94 20 0A 00 00 00 00 00 00 00 00 1E 1E B1 " << "";
    QTest::newRow("switch-on: typed nonsense blocks the save")
        << "Button21" << QStringList({"ComboBox25=type:abc"}) << "" << notAnEntry;
    // 256 is one past the last entry, 255, and would not fit in the single byte a delay has.
    QTest::newRow("switch-on: typed number beyond the entries blocks the save")
        << "Button21" << QStringList({"ComboBox29=type:256"}) << "" << notAnEntry;
    // A blank list (no entry picked, no text) travels as position -1: 0xFF.
    QTest::newRow("switch-on: blank lists send FF")
        << "Button21" << QStringList({"ComboBox22=pick:-1", "ComboBox24=pick:3", "ComboBox29=type:"})
        << "A0 01 A9 94 00 0A FF 00 03 00 00 00 00 FF 00 00 B1 " << "";
    // ComboBox33 is slot 2 of the switch-off table, hence FF in second place, followed by 07 from
    // ComboBox34.
    QTest::newRow("switch-off: emptied list sends FF")
        << "Button23" << QStringList({"ComboBox33=type:", "ComboBox34=pick:7"})
        << "A0 01 A9 94 20 0A 00 FF 07 00 00 00 00 00 00 00 B1 " << "";
    QTest::newRow("switch-off: blank 电动幕延时保护 sends FF in slots 9 and 10")
        << "Button23" << QStringList({"ComboBox40=pick:-1", "ComboBox32=pick:1"})
        << "A0 01 A9 94 20 0A 01 00 00 00 00 00 00 00 FF FF B1 " << "";
    // Typing -1 is not the same as a blank list: the blank list is sent as FF, while this text
    // matches no entry and is refused.
    QTest::newRow("switch-off: typed nonsense in the protection list blocks the save")
        << "Button23" << QStringList({"ComboBox40=type:-1"}) << "" << notAnEntry;
}

void PowerCommandsTest::delaySave()
{
    QFETCH(QString, button);
    QFETCH(QStringList, setup);
    QFETCH(QString, echo);
    QFETCH(QString, message);
    showPage(QStringLiteral("TabSheet1"));
    resetDelayLists();
    // The status bar still shows an earlier command here, so a refused save is checked against
    // this text and not against an empty one.
    const QString before = statusText();

    for (const QString& step : setup) {
        // Splits a step such as "ComboBox22=pick:9" into the list's name, "pick" and "9". The
        // value is everything after the first colon and may be empty, as in "ComboBox29=type:".
        const QString name = step.section(QLatin1Char('='), 0, 0);
        const QString how = step.section(QLatin1Char('='), 1).section(QLatin1Char(':'), 0, 0);
        const QString value = step.section(QLatin1Char(':'), 1);
        auto* list = child<ListCombo>(name);
        if (how == QLatin1String("pick")) {
            // A value of -1 leaves no entry selected and clears the text of an editable combo box,
            // which gives the blank list.
            list->setCurrentIndex(value.toInt());
        } else {
            // Clearing by key press lets the list see an edit even when the new text is empty and
            // typeText adds nothing.
            list->lineEdit()->selectAll();
            QTest::keyClick(list->lineEdit(), Qt::Key_Backspace);
            typeText(list->lineEdit(), value);
            // An editable combo box can complete typed text by itself; this makes sure the list
            // holds exactly what the row asked for.
            QCOMPARE(list->currentText(), value);
        }
    }
    click(button);

    if (echo.isEmpty()) {
        QCOMPARE(messages_, QStringList({message}));
        QCOMPARE(statusText(), before);
        expectNothingSentBefore();
    } else {
        QCOMPARE(messages_, QStringList());
        QCOMPARE(statusText(), echo);
        const QByteArray frame = QByteArray::fromHex(echo.toLatin1());
        QCOMPARE(device_.Receive(frame.size()).toHex(' '), frame.toHex(' '));
    }
}

void PowerCommandsTest::thresholdSave_data()
{
    QTest::addColumn<QStringList>("fields");  // Edit1..Edit10
    QTest::addColumn<QString>("data");        // the twenty data bytes, or empty
    QTest::addColumn<QString>("message");

    const QString notANumber = QStringLiteral("输入错误，您输入了非数字数！");
    const QString outOfRange = QStringLiteral("输入错误，报警参数必须在 0 到 65535 mA 之间！");
    const QStringList nineGood = {"1000", "1000", "1000", "1000", "1000", "1000", "1000", "1000", "1000"};

    // Each threshold takes two bytes, high byte first: 1000 is 3 * 256 + 232, so 03 E8.
    QTest::newRow("1000 mA in every slot")
        << (QStringList(nineGood) << "1000") << "03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8" << "";
    // 500 becomes 01 F4 and 256 becomes 01 00; a plus sign, minus zero and leading zeros are
    // accepted, so 00042 gives 00 2A. The last literal is written in two pieces because the 9
    // would otherwise be read as part of the \x01 escape.
    QTest::newRow("blanks and control characters around a number are trimmed")
        << QStringList({" 500 ", "\t1000\r\n", "65535", "0", "+7", "-0", "256", "00042", "1", " \x01" "9\x1f"})
        << "01 F4 03 E8 FF FF 00 00 00 07 00 00 01 00 00 2A 00 01 00 09" << "";

    // Inserts the bad text among nine good values to make the ten fields. The index counts from 0,
    // so field 0 goes to Edit1 and field 9 to Edit10.
    auto bad = [&](const char* row, int field, const QString& text, const QString& box) {
        QStringList f = nineGood;
        f.insert(field, text);
        QTest::newRow(row) << f << QString() << box;
    };
    bad("one empty field among nine good ones", 0, "", notANumber);
    bad("blanks only", 4, "   ", notANumber);
    bad("letters", 9, "12a", notANumber);
    bad("blank inside the number", 3, "5 00", notANumber);
    bad("hexadecimal notation", 2, "0x10", notANumber);
    bad("decimal fraction", 5, "1.5", notANumber);
    bad("sign alone", 6, "-", notANumber);
    bad("full-width digits", 7, QStringLiteral("５００"), notANumber);
    // 2147483648 is one more than a signed 32-bit integer can hold, so it counts as no number at
    // all, while 2147483647 below still parses and gets the range message.
    bad("beyond 32 bits", 8, "2147483648", notANumber);
    // Thresholds outside 16 bits would reach the unit as another limit.
    bad("65536 would travel as 0 mA", 1, "65536", outOfRange);
    bad("-1 would travel as 255 mA", 0, "-1", outOfRange);
    bad("most negative 32-bit number", 9, "-2147483648", outOfRange);
    bad("largest 32-bit number", 4, "2147483647", outOfRange);

    // The range fault sits in Edit1 and the non-number in Edit6. The non-number message is still
    // the one expected, so a save must not report a range fault before every field has been
    // parsed.
    QStringList both = nineGood;
    both[0] = "70000";
    both.insert(5, "x");
    QTest::newRow("a non-number is named before a range fault") << both << QString() << notANumber;
}

void PowerCommandsTest::thresholdSave()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, data);
    QFETCH(QString, message);
    // The loops below index exactly ten fields, so a row with a wrong count stops here.
    QCOMPARE(fields.size(), 10);
    showPage(QStringLiteral("TabSheet2"));
    const QString before = statusText();

    for (int i = 0; i < 10; ++i)
        child<QLineEdit>(QStringLiteral("Edit%1").arg(i + 1))->setText(fields.at(i));
    click(QStringLiteral("Button2"));

    if (data.isEmpty()) {
        QCOMPARE(messages_, QStringList({message}));
        // Compared before expectNothingSentBefore, whose own command writes a new echo.
        QCOMPARE(statusText(), before);
        expectNothingSentBefore();
    } else {
        QCOMPARE(messages_, QStringList());
        const QString echo = QStringLiteral("A0 01 A9 94 40 14 ") + data + QStringLiteral(" B1 ");
        QCOMPARE(statusText(), echo);
        const QByteArray frame = QByteArray::fromHex(echo.toLatin1());
        // Six leading bytes, twenty data bytes and the closing B1 make 27. This catches a data row
        // with a byte too few or too many before the device is read.
        QCOMPARE(frame.size(), 27);
        QCOMPARE(device_.Receive(frame.size()).toHex(' '), frame.toHex(' '));
    }
    // The fields keep what the user typed.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(child<QLineEdit>(QStringLiteral("Edit%1").arg(i + 1))->text(), fields.at(i));
}

void PowerCommandsTest::versionBoxNamesTheProgram()
{
    child<QAction>(QStringLiteral("N44"))->trigger();
    QCOMPARE(messages_.size(), 1);
    // POWER_VERSION is joined to the neighbouring text by the compiler, so it has to be defined as
    // a quoted string.
    QCOMPARE(messages_.at(0), QStringLiteral("电源时序器设置软件 版本 " POWER_VERSION));
    // The comparison above would accept whatever the macro holds; this one also requires three
    // numbers separated by dots.
    QVERIFY(QRegularExpression(QStringLiteral("^电源时序器设置软件 版本 \\d+\\.\\d+\\.\\d+$")).match(messages_.at(0)).hasMatch());
}

void PowerCommandsTest::exitClosesTheWindow()
{
    QVERIFY(window_->isVisible());
    child<QAction>(QStringLiteral("N2"))->trigger();
    // Polls while events are processed, so the window may also close some time after the action
    // returns. The object itself remains until cleanupTestCase.
    QTRY_VERIFY(!window_->isVisible());
}

// Supplies main with the QApplication that widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PowerCommandsTest)
#include "tst_power_commands.moc"
