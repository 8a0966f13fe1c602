// Both windows in English: every text a user can see (captions, menus,
// tabs, labels, buttons, list entries, read-outs, status texts, boxes) holds
// no Chinese character; switching language at run time keeps the field
// values and the open port; the choice is remembered in the settings.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "BusCodec.h"
#include "Language.h"
#include "ListCombo.h"
#include "MessageBox.h"
#include "PtyPair.h"
#include "SeqCodec.h"
#include "StatusPanel.h"
#include "TrafficLog.h"
#include "TrafficMenu.h"
#include "TrafficRecorder.h"

// Both windows are called TForm1; each lives in its program's namespace.
#include "../../korvel/Unit1.h"
#include "../../power/Unit1.h"

using seqtest::PtyPair;
using seqwidgets::Language;

namespace {

// Tests one UTF-16 unit against four ranges: CJK radicals through the unified ideographs,
// compatibility ideographs, compatibility forms, and half- and fullwidth forms. "中" is 0x4E2D and
// falls in the first; the fullwidth bracket "（" is 0xFF08 and falls in the last, so Chinese
// punctuation left in an English text is caught too. Characters outside the basic plane arrive as
// surrogates (0xD800 to 0xDFFF) and do not match.
bool IsCjk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F)
           || (u >= 0xFF00 && u <= 0xFFEF);
}

// "where: text" for every text of the window that holds a CJK character;
// the language entry ("中文" in English) is the one meant to.
QStringList ChineseTexts(QWidget* window)
{
    QStringList found;
    // Reports a text once, at its first CJK character, with the object's name, the kind of text
    // and the full text, so that a failure message points at the control. An empty text passes.
    auto check = [&](const QObject* o, const char* what, const QString& text) {
        for (QChar c : text) {
            if (IsCjk(c)) {
                found << QStringLiteral("%1 %2: %3").arg(o->objectName(), QLatin1String(what), text);
                return;
            }
        }
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren() goes down through all levels but leaves out the window itself, whose title
    // has to be checked as well.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        check(w, "window title", w->windowTitle());
        check(w, "accessible name", w->accessibleName());
        check(w, "tool tip", w->toolTip());
        check(w, "status tip", w->statusTip());
        // The casts below stand as separate tests, not as an else chain, so a widget that matches
        // more than one type is checked for each of them. QAbstractButton covers tool buttons,
        // check boxes and radio buttons besides push buttons.
        if (auto* l = qobject_cast<QLabel*>(w))
            check(w, "text", l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            check(w, "text", b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            check(w, "title", g->title());
        if (auto* m = qobject_cast<QMenu*>(w))
            check(w, "title", m->title());
        if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                check(w, "tab", t->tabText(i));
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            // The current text is checked apart from the entries because an editable list can show
            // a text that is none of its entries.
            check(w, "text", c->currentText());
            for (int i = 0; i < c->count(); ++i)
                check(w, "entry", c->itemText(i));
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            check(w, "text", e->text());
            check(w, "placeholder", e->placeholderText());
        }
        if (auto* s = qobject_cast<seqwidgets::StatusPanel*>(w))
            check(w, "panel", s->PanelText());
        // A view may have no model set, so the pointer is tested before headers and cells are
        // read. Cells are read through the model, which also covers rows scrolled out of sight.
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
            const QAbstractItemModel* m = v->model();
            for (int c = 0; c < m->columnCount(); ++c)
                check(w, "header", m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < m->rowCount(); ++r) {
                for (int c = 0; c < m->columnCount(); ++c)
                    check(w, "cell", m->index(r, c).data().toString());
            }
        }
        // Menus and the menu bar are widgets that hold their entries as actions, so this loop
        // reaches the entries of closed menus as well.
        for (QAction* a : w->actions()) {
            // Both the text and the tool tip of this entry have to be skipped: a QAction without a
            // tool tip of its own derives one from its text, and "中文" would then be reported a
            // second time.
            if (a->objectName() == QLatin1String("NLanguage"))
                continue;
            check(a, "action", a->text());
            check(a, "action tip", a->toolTip());
        }
    }
    return found;
}

}  // namespace

// Runs both windows against one pseudo-terminal and collects the message texts in boxes_ instead
// of waiting on dialogs. The language is shared by the whole process, so the test functions depend
// on init() to put it back to Chinese. A window built inside a test therefore starts in Chinese
// unless the test sets English first, and the first trigger of NLanguage leads to English, the
// second back to Chinese.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Never the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        // Has to come before the first QSettings object: the default constructor takes its place
        // of storage from the organization name.
        QCoreApplication::setOrganizationName(QStringLiteral("seq-language-tests"));
        QSettings().clear();
        // A failure in initTestCase() makes Qt Test skip the test functions, so none of them runs
        // without the pseudo-terminal.
        QVERIFY(unit_.IsValid());
        // The terminal is bound before any window is built, because the tests expect to find COM1
        // already open once a window is up.
        unit_.BindTo(1);
        // The sink captures this, so it has to be taken out again before the test object goes;
        // cleanupTestCase() does that.
        seqwidgets::SetMessageSink([this](const QString& text) { boxes_ << text; });
    }

    // Qt Test calls this before each test function, and for data-driven ones before each row.
    // Clearing boxes_ lets a test compare exact message counts; setting Chinese undoes a test that
    // ended in English or stopped halfway.
    void init()
    {
        boxes_.clear();
        seqwidgets::SetLanguage(Language::Chinese);
    }

    void cleanupTestCase()
    {
        seqwidgets::SetLanguage(Language::Chinese);
        seqwidgets::SetMessageSink({});
        QSettings().clear();
    }

    // Started in English: every page, menu and list, the read-outs a reply
    // fills, the status texts and every box the window can show.
    void korvelHasNoChineseInEnglish()
    {
        // Set before the window is built, so this covers texts made during construction. The
        // switch at run time is covered by korvelSwitchKeepsFieldsAndPort().
        seqwidgets::SetLanguage(Language::English);
        korvel::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(Panel(&form), QStringLiteral(" COM1 opened!"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Korvel"));
        // Replies of every kind fill the read-outs and open their boxes.
        for (const char* reply :
             {"FE 00 00 00 05 FF", "FE 00 00 01 FF", "FE 05 00 00 01 02 00 05 02 01 00 01 00 00 00 00 01 FF",
              "FE 02 00 03 00 FF 05 01 1E 00 02 03 FF", "FE 03 00 04 FF", "FE 04 00 05 00 01 FF 1E 02 03 04 05 FF",
              "FE FF 00 06 FF"})
            form.Comm1ReceiveData(QByteArray::fromHex(reply));
        // The ninth byte is the unit's state and the tenth that of the first outlet: 09 goes to
        // Edit2 and 07 to Edit3. Neither has a name, so the text falls back to the number.
        form.Comm1ReceiveData(QByteArray::fromHex("FE 05 00 00 01 02 00 05 09 07 00 01 00 00 00 00 01 FF"));
        QCOMPARE(Shown(&form, "Edit2"), QStringLiteral("Unknown state (9)"));
        QCOMPARE(Shown(&form, "Edit3"), QStringLiteral("Unknown state (7)"));
        // A typed text that names no entry.
        form.findChild<QComboBox*>(QStringLiteral("ComboBox3"))->setEditText(QStringLiteral("x"));
        form.findChild<QPushButton*>(QStringLiteral("Button4"))->click();
        // Seven replies, one more status reply and the click on Button4 have to leave exactly nine
        // messages. A change that adds or drops a message box has to change this number too.
        QCOMPARE(boxes_.size(), 9);
        ExpectEnglish(&form);
        // Port texts: a port that fails, one that goes away.
        QTemporaryDir dir;
        // The directory is new and empty, so nothing of that name exists in it and opening has to
        // fail.
        form.PresentPortClick(dir.filePath(QStringLiteral("missing")));
        // Compared by its ending, so that the port's name in front, a temporary path here, does
        // not matter.
        QVERIFY(Panel(&form).endsWith(QStringLiteral(" failed to open!")));
        ExpectEnglish(&form);
        // The loss of the device is reported by calling the handler directly; the pseudo-terminal
        // itself stays up for the tests that follow.
        form.Comm1DeviceLost(QStringLiteral("COM1"));
        QCOMPARE(Panel(&form), QStringLiteral(" COM1 disconnected!"));
    }

    void powerHasNoChineseInEnglish()
    {
        seqwidgets::SetLanguage(Language::English);
        power::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Power Sequencer Setup"));
        // The states after 99 fill Edit21 onwards, one byte per field: 01 gives "Alarm", 00
        // "Normal", and 07 has no name and is shown as a number.
        for (const char* reply :
             {"A0 A9 00 93", "A0 A9 00 94 40", "A0 A9 00 95 00 05", "A0 A9 00 95 20 01",
              "A0 A9 00 95 40 03 E8", "A0 A9 00 98 00 64", "A0 A9 00 99 01 00 07"})
            form.CommTavroReceiveData(QByteArray::fromHex(reply));
        QCOMPARE(Shown(&form, "Edit21"), QStringLiteral("Alarm"));
        QCOMPARE(Shown(&form, "Edit22"), QStringLiteral("Normal"));
        QCOMPARE(Shown(&form, "Edit23"), QStringLiteral("Unknown (7)"));
        form.findChild<QAction*>(QStringLiteral("N44"))->trigger();
        QCOMPARE(boxes_.last(), QStringLiteral("Power Sequencer Setup version " POWER_VERSION));
        form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("x"));
        Press(&form, "Button2");
        // 70000 is a well-formed number but above 65535, the largest that two bytes hold, whereas
        // "x" before it is no number at all. Edit2 to Edit10 get a plain 1, so that Edit1 alone is
        // out of line.
        form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("70000"));
        for (int n = 2; n <= 10; ++n)
            form.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n))->setText(QStringLiteral("1"));
        Press(&form, "Button2");
        form.findChild<QComboBox*>(QStringLiteral("ComboBox22"))->setEditText(QStringLiteral("x"));
        Press(&form, "Button21");
        QCOMPARE(boxes_.size(), 9);
        ExpectEnglish(&form);
        form.CommTavroDeviceLost(QStringLiteral("COM1"));
        QCOMPARE(Panel(&form), QStringLiteral("COM1 disconnected!"));
        // The port's own error texts read the same in both languages.
        QTemporaryDir dir;
        // Emptied so that the comparison below can take the list as a whole: one message, and no
        // other beside it.
        boxes_.clear();
        form.PresentPortClick(dir.filePath(QStringLiteral("missing")));
        QCOMPARE(boxes_, QStringList{QStringLiteral("Error opening serial port")});
    }

    // The menu entry switches at once, with the port open and every field
    // as it was; it reads "中文" in English, and the choice is remembered.
    void korvelSwitchKeepsFieldsAndPort()
    {
        korvel::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* language = form.findChild<QAction*>(QStringLiteral("NLanguage"));
        // The entry names the language it leads to, not the one in force, so a Chinese window
        // shows "English".
        QCOMPARE(language->text(), QStringLiteral("English"));
        form.Comm1ReceiveData(QByteArray::fromHex("FE 05 00 00 01 02 00 05 02 01 00 01 00 00 00 00 01 FF"));
        // A mix of cases: entries chosen by index, no selection (#-1), typed numbers, a typed text
        // that names no entry, and plain text fields. Apply() reads the notation. Entries have to
        // be translated by a switch, while typed text has to stay as it is.
        const QStringList fields{"SpinEdit4=12", "ComboBox1=#5", "ComboBox2=#0", "ComboBox3=30", "ComboBox4=#-1",
                                 "ComboBox5=abc", "ComboBox9=#-1", "ComboBox10=7", "ComboBox17=#6", "Edit1=1.2.0.5"};
        for (const QString& f : fields)
            QVERIFY2(Apply(&form, f), qPrintable(f));
        // Takes down the position of the 18 lists. A list that has none is noted as -100, so that
        // having no position before the switch has to mean having none after it.
        auto positions = [&] {
            QList<int> p;
            for (int i = 1; i <= 18; ++i)
                p << form.findChild<seqwidgets::ListCombo*>(QStringLiteral("ComboBox%1").arg(i))->Position().value_or(-100);
            return p;
        };
        const QList<int> before = positions();

        language->trigger();
        QCOMPARE(seqwidgets::CurrentLanguage(), Language::English);
        // The menu entry changes the language in force and stores it as well; both are checked,
        // since either could work without the other.
        QCOMPARE(seqwidgets::SavedLanguage(), Language::English);
        QCOMPARE(language->text(), QStringLiteral("中文"));
        QCOMPARE(form.findChild<QTabWidget*>()->tabText(0), QStringLiteral("Power control"));
        // The status text is translated in place; the port is not closed and opened again for it.
        QCOMPARE(Panel(&form), QStringLiteral(" COM1 opened!"));
        QVERIFY(form.Comm1.IsOpen());
        QCOMPARE(positions(), before);
        QCOMPARE(Shown(&form, "SpinEdit4"), QStringLiteral("12"));
        QCOMPARE(Shown(&form, "ComboBox2"), QStringLiteral("Off"));
        QCOMPARE(Shown(&form, "ComboBox3"), QStringLiteral("30"));
        QCOMPARE(Shown(&form, "ComboBox4"), QString());
        QCOMPARE(Shown(&form, "ComboBox5"), QStringLiteral("abc"));
        // Index 6 reads "Outlet 7", because entries count from 0 and outlets from 1.
        QCOMPARE(Shown(&form, "ComboBox17"), QStringLiteral("Outlet 7"));
        QCOMPARE(Shown(&form, "Edit1"), QStringLiteral("1.2.0.5"));
        QCOMPARE(Shown(&form, "Edit2"), QStringLiteral("Powering on"));
        QCOMPARE(Shown(&form, "Edit3"), QStringLiteral("On"));
        QVERIFY(ChineseTexts(&form).isEmpty());

        // The same port still carries the commands, with the same frames.
        form.findChild<QPushButton*>(QStringLiteral("Button11"))->click();  // outlet 3 on
        // 0C is 12, the value put into SpinEdit4 before the switch, and 03 is the outlet. Both
        // sides go through toHex() so that a mismatch is printed as readable bytes.
        QCOMPARE(unit_.Receive(6).toHex(' '), QByteArray::fromHex("FE 01 0C 01 03 FF").toHex(' '));
        QCOMPARE(Panel(&form), QStringLiteral(" FE 01 0C 01 03 FF "));

        language->trigger();
        QCOMPARE(seqwidgets::SavedLanguage(), Language::Chinese);
        QCOMPARE(language->text(), QStringLiteral("English"));
        QCOMPARE(form.findChild<QTabWidget*>()->tabText(0), QStringLiteral("电源控制"));
        QCOMPARE(Shown(&form, "ComboBox2"), QStringLiteral("不供电"));
        QCOMPARE(Shown(&form, "Edit2"), QStringLiteral("正在开机"));
        QCOMPARE(positions(), before);
        // A frame shown in the status panel has no language, so switching must leave it there and
        // not bring back an older port text.
        QCOMPARE(Panel(&form), QStringLiteral(" FE 01 0C 01 03 FF "));
        QVERIFY(form.Comm1.IsOpen());
    }

    void powerSwitchKeepsFieldsAndPort()
    {
        power::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* language = form.findChild<QAction*>(QStringLiteral("NLanguage"));
        QCOMPARE(language->text(), QStringLiteral("English"));
        // A short reply with two states: 01 for Edit21 and 00 for Edit22.
        form.CommTavroReceiveData(QByteArray::fromHex("A0 A9 00 99 01 00"));
        auto* on = form.findChild<seqwidgets::ListCombo*>(QStringLiteral("ComboBox22"));
        auto* typed = form.findChild<seqwidgets::ListCombo*>(QStringLiteral("ComboBox23"));
        auto* off = form.findChild<seqwidgets::ListCombo*>(QStringLiteral("ComboBox40"));
        on->setCurrentIndex(0);
        typed->setEditText(QStringLiteral("12"));
        off->setCurrentIndex(30);
        // The blanks around 500 are deliberate: they would be lost if the switch parsed the field
        // and wrote the number back.
        form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral(" 500 "));

        language->trigger();
        QCOMPARE(language->text(), QStringLiteral("中文"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Power Sequencer Setup"));
        QVERIFY(form.CommTavro.IsOpen());
        QCOMPARE(on->currentText(), QStringLiteral("Off"));
        QCOMPARE(typed->currentText(), QStringLiteral("12"));
        // A typed number counts as a position, although no entry was picked.
        QCOMPARE(typed->Position(), std::optional<int>(12));
        QCOMPARE(off->currentText(), QStringLiteral("30"));
        QCOMPARE(Shown(&form, "Edit1"), QStringLiteral(" 500 "));
        QCOMPARE(Shown(&form, "Edit21"), QStringLiteral("Alarm"));
        QCOMPARE(Shown(&form, "Edit22"), QStringLiteral("Normal"));
        QVERIFY(ChineseTexts(&form).isEmpty());
        Press(&form, "Button21");
        // 0A announces ten values. The first is 00, the "Off" of ComboBox22; the second is 0C, the
        // 12 typed into ComboBox23; the other eight are 0. The 30 chosen in ComboBox40 does not
        // appear in this frame.
        const QByteArray frame = QByteArray::fromHex("A0 01 A9 94 00 0A 00 0C 00 00 00 00 00 00 00 00 B1");
        QCOMPARE(unit_.Receive(frame.size()).toHex(' '), frame.toHex(' '));

        language->trigger();
        QCOMPARE(on->currentText(), QStringLiteral("不打开"));
        QCOMPARE(Shown(&form, "Edit21"), QStringLiteral("报警"));
        QCOMPARE(form.windowTitle(), QStringLiteral("电源时序器设置软件"));
        QVERIFY(form.CommTavro.IsOpen());
    }

    // A read-out shows the value last decoded, in the language in force,
    // through switches both ways; codes without a name of their own too.
    void readOutFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // Kept as hex text, which the test turns into bytes. The ninth byte belongs to Edit2 and
        // the next ones to Edit3, Edit4 and so on, so 07 09 00 01 gives the four korvel rows
        // below.
        const QByteArray status("FE 05 00 00 01 02 00 05 07 09 00 01 00 00 00 00 01 FF");  // unit 7, outlets 9 0 1 ...
        QTest::newRow("korvel unit state 7") << "korvel" << status << "Edit2" << "未知状态(7)" << "Unknown state (7)";
        QTest::newRow("korvel outlet state 9") << "korvel" << status << "Edit3" << "未知状态(9)" << "Unknown state (9)";
        QTest::newRow("korvel outlet off") << "korvel" << status << "Edit4" << "断开" << "Off";
        QTest::newRow("korvel outlet on") << "korvel" << status << "Edit5" << "闭合" << "On";
        // Ten states follow 99, for Edit21 to Edit30. The last FF is the tenth state, 255, and not
        // an end mark as in korvel's frames.
        const QByteArray alarms("A0 A9 00 99 01 00 07 00 00 00 00 00 00 FF");  // 1 0 7 0 ... 255
        QTest::newRow("power alarm state 7") << "power" << alarms << "Edit23" << "未知(7)" << "Unknown (7)";
        QTest::newRow("power alarm state 255") << "power" << alarms << "Edit30" << "未知(255)" << "Unknown (255)";
        QTest::newRow("power alarm") << "power" << alarms << "Edit21" << "报警" << "Alarm";
    }
    void readOutFollowsTheLanguage()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, reply);
        QFETCH(QString, field);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // The two windows share only the base class here, and their receive methods differ in
        // name. The reply is therefore fed in through the concrete type before the pointer moves
        // to the base. From there on the test is the same for both.
        std::unique_ptr<QMainWindow> form;
        if (program == QLatin1String("korvel")) {
            auto k = std::make_unique<korvel::TForm1>();
            k->Comm1ReceiveData(QByteArray::fromHex(reply));
            form = std::move(k);
        } else {
            auto p = std::make_unique<power::TForm1>();
            p->CommTavroReceiveData(QByteArray::fromHex(reply));
            form = std::move(p);
        }
        auto* language = form->findChild<QAction*>(QStringLiteral("NLanguage"));
        const QByteArray name = field.toLatin1();
        QCOMPARE(Shown(form.get(), name), chinese);
        // Chinese, English and Chinese again: the way back shows that the text is made from the
        // decoded value each time, including the number of an unnamed state.
        language->trigger();
        QCOMPARE(Shown(form.get(), name), english);
        language->trigger();
        QCOMPARE(Shown(form.get(), name), chinese);
    }

    // What the user typed into a read-out is no decoded value: a switch
    // leaves it as typed, even when it reads like a state, and redraws the
    // read-outs beside it.
    void typedReadOutStaysAsTyped_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("typedField");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("besideField");
        QTest::addColumn<QString>("besideChinese");
        // unit on, outlet 1 off, outlet 2 on
        QTest::newRow("korvel") << "korvel" << QByteArray("FE 05 00 00 01 02 00 05 01 00 01 00 00 00 00 00 00 FF")
                                << "Edit3" << "On" << "Edit4" << "闭合";
        QTest::newRow("power") << "power" << QByteArray("A0 A9 00 99 01 00") << "Edit22" << "Alarm" << "Edit21"
                               << "报警";
    }
    void typedReadOutStaysAsTyped()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, reply);
        QFETCH(QString, typedField);
        QFETCH(QString, typed);
        QFETCH(QString, besideField);
        QFETCH(QString, besideChinese);
        std::unique_ptr<QMainWindow> form;
        if (program == QLatin1String("korvel")) {
            auto k = std::make_unique<korvel::TForm1>();
            k->Comm1ReceiveData(QByteArray::fromHex(reply));
            form = std::move(k);
        } else {
            auto p = std::make_unique<power::TForm1>();
            p->CommTavroReceiveData(QByteArray::fromHex(reply));
            form = std::move(p);
        }
        // The window has to be on screen before the field takes the focus and the key events.
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* language = form->findChild<QAction*>(QStringLiteral("NLanguage"));
        language->trigger();
        auto* field = form->findChild<QLineEdit*>(typedField);
        // Makes sure the field shows something else beforehand, so that the comparison after
        // typing proves that the keys arrived.
        QVERIFY(field->text() != typed);
        field->setFocus();
        // With everything selected, the first key replaces the old text instead of adding to it.
        field->selectAll();
        // Key events are used because QLineEdit::setText() does not emit textEdited() and clears
        // the modified flag, so it would not pass for input by the user.
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed);

        language->trigger();
        QCOMPARE(field->text(), typed);
        // The field beside it has to return to Chinese, which shows that one typed field does not
        // stop the others from being redrawn.
        QCOMPARE(form->findChild<QLineEdit*>(besideField)->text(), besideChinese);
    }

    // The status query empties korvel's read-outs; a switch leaves them empty.
    void emptiedReadOutsStayEmpty()
    {
        korvel::TForm1 form;
        form.Comm1ReceiveData(QByteArray::fromHex("FE 05 00 00 01 02 00 05 01 00 01 00 00 00 00 00 00 FF"));
        QCOMPARE(Shown(&form, "Edit2"), QStringLiteral("开机"));
        // Clearing the text alone is not enough: the decoded value has to go with it, or the next
        // switch would write the state back into the empty field.
        Press(&form, "Button26");
        QCOMPARE(Shown(&form, "Edit2"), QString());
        auto* language = form.findChild<QAction*>(QStringLiteral("NLanguage"));
        language->trigger();
        QCOMPARE(Shown(&form, "Edit2"), QString());
        QCOMPARE(Shown(&form, "Edit4"), QString());
    }

    // A window opened later starts in the language in force.
    void languageIsRemembered()
    {
        seqwidgets::SaveLanguage(Language::English);
        QCOMPARE(seqwidgets::SavedLanguage(), Language::English);
        // Pins the stored form, key "language" with value "en". Changing either would make
        // existing settings unreadable.
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), QStringLiteral("en"));
        seqwidgets::SaveLanguage(Language::Chinese);
        QCOMPARE(seqwidgets::SavedLanguage(), Language::Chinese);
    }

    // The traffic view's rows of every request and reply kind, walked in
    // Chinese, then in English after a switch: each meaning in one language
    // only, the units' state names included. Latin letters in Chinese are
    // the current's unit alone.
    void trafficRowsSpeakOneLanguage_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QList<QByteArray>>("replies");
        namespace bc = korvel::BusCodec;
        namespace sc = power::SeqCodec;
        // The codecs return vectors by value. This QByteArray constructor copies the bytes, so the
        // result outlives the temporary vector.
        auto bytes = [](const std::vector<std::uint8_t>& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); };
        // The last request, FE 01 07, has no closing FF, and the last reply, 00 11 22, does not
        // start with FE. Such rows need a meaning in the right language too. The unit state 09 and
        // outlet state 02 in the fourth reply exercise further state texts.
        QTest::newRow("korvel") << QStringLiteral("korvel")
            << QList<QByteArray>{bytes(bc::QueryAddress()), bytes(bc::SetAddress(200)), bytes(bc::DeviceOn()),
                                 bytes(bc::DeviceOff()), bytes(bc::CloseOutlet(12, 3)), bytes(bc::OpenOutlet(255, 8)),
                                 bytes(bc::QueryStatus(7)), bytes(bc::QueryPowerOnTiming(2)),
                                 bytes(bc::QueryPowerOffTiming(3)), bytes(bc::SetPowerOnTiming(2, {5, 0, 1, 1, 1, 1, 1, 1})),
                                 bytes(bc::SetPowerOffTiming(2, {1, 2, 255, 30, 30, 30, 30, 30})),
                                 bytes(bc::LinkedSwitch(3, 1, 2)), QByteArray::fromHex("FE0107")}
            << QList<QByteArray>{QByteArray::fromHex("FE 00 00 00 05 FF"), QByteArray::fromHex("FE 00 00 01 FF"),
                                 QByteArray::fromHex("FE 07 00 00 01 00 00 03 01 01 00 01 00 00 00 00 01 FF"),
                                 QByteArray::fromHex("FE 07 00 00 01 00 00 03 09 02 00 00 00 00 00 00 00 FF"),
                                 QByteArray::fromHex("FE 02 00 03 05 00 01 01 01 01 01 01 FF"),
                                 QByteArray::fromHex("FE 02 00 04 FF"),
                                 QByteArray::fromHex("FE 02 00 05 01 02 FF 1E 1E 1E 1E 1E FF"),
                                 QByteArray::fromHex("FE 09 00 06 FF"), QByteArray::fromHex("00 11 22")};
        // The request builders of power return the payload alone, so Frame() is put around it;
        // korvel's results above are used as they come.
        auto framed = [bytes](const std::vector<std::uint8_t>& payload) { return bytes(sc::Frame(payload)); };
        QTest::newRow("power") << QStringLiteral("power")
            << QList<QByteArray>{framed(sc::SystemOn()), framed(sc::SystemOff()), framed(sc::ScreenUp()),
                                 framed(sc::ScreenDown()), framed(sc::OutletSwitch(3, true)),
                                 framed(sc::OutletSwitch(8, false)),
                                 framed(sc::WriteSwitchOnDelays({5, 0, 1, 2, 3, 4, 5, 6, 0, 0})),
                                 framed(sc::WriteSwitchOffDelays({1, 2, 3, 4, 5, 6, 7, 8, 30, 30})),
                                 framed(sc::WriteThresholds({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 65535, 0})),
                                 framed(sc::ReadSwitchOnDelays()), framed(sc::ReadSwitchOffDelays()),
                                 framed(sc::ReadThresholds()), framed(sc::ReadCurrents()),
                                 framed(sc::ReadAlarmStates()), QByteArray::fromHex("A0 01 A9 97 B1")}
            << QList<QByteArray>{QByteArray::fromHex("A0 A9 00 93 03 01"), QByteArray::fromHex("A0 A9 00 94 40"),
                                 QByteArray::fromHex("A0 A9 00 95 00 05 00 01 02 03 04 05 06 00 00"),
                                 QByteArray::fromHex("A0 A9 00 95 20 01 02 03 04 05 06 07 08 1E 1E"),
                                 QByteArray::fromHex("A0 A9 00 95 40 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 03 E8 FF FF 00 00"),
                                 QByteArray::fromHex("A0 A9 00 98 00 64 00"),
                                 QByteArray::fromHex("A0 A9 00 99 00 01 00 00 00 00 00 00 07 01"), QByteArray::fromHex("FF")};
    }
    void trafficRowsSpeakOneLanguage()
    {
        QFETCH(QString, program);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QList<QByteArray>, replies);
        std::unique_ptr<QMainWindow> form;
        if (program == QLatin1String("korvel"))
            form = std::make_unique<korvel::TForm1>();
        else
            form = std::make_unique<power::TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* menu = form->findChild<seqwidgets::TrafficMenu*>();
        QVERIFY(menu);
        seqwidgets::TrafficRecorder* rows = menu->Recorder();
        // Drops what was recorded while the window started, so that the row count below is exact.
        rows->Clear();
        for (const QByteArray& r : std::as_const(requests))
            rows->AddFrame(r, true);
        for (const QByteArray& r : std::as_const(replies))
            rows->AddChunk(r);
        seqwidgets::TrafficLog* log = menu->OpenLog();
        // Each frame and each chunk has to make one row: korvel's 13 requests and 9 replies give
        // 22. A reply joined with its neighbour or split in two would fail here.
        QCOMPARE(rows->rowCount(), requests.size() + replies.size());

        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        QStringList mixed;
        for (int r = 0; r < rows->rowCount(); ++r) {
            const QString meaning = rows->index(r, seqwidgets::TrafficRecorder::MeaningColumn).data().toString();
            QString letters = meaning;
            // The unit is taken out before the search for Latin letters; any letter still left is
            // an untranslated word. An empty meaning counts as a fault as well. Offending rows are
            // collected, so one run shows them all.
            letters.remove(QStringLiteral(" mA"));
            if (meaning.isEmpty() || letters.contains(latin))
                mixed << meaning;
        }
        QVERIFY2(mixed.isEmpty(), qPrintable(mixed.join(QLatin1Char('\n'))));

        // The log stays open and the rows are not added again, so their meanings have to be made
        // anew from the recorded bytes.
        seqwidgets::SetLanguage(Language::English);
        for (int r = 0; r < rows->rowCount(); ++r)
            QVERIFY(!rows->index(r, seqwidgets::TrafficRecorder::MeaningColumn).data().toString().isEmpty());
        const QStringList chinese = ChineseTexts(log);
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
        log->close();
    }

private:
    // Checks the pages, the traffic view and the messages collected so far. It needs at least one
    // recorded row, leaves the last page in front and does not empty boxes_, so a caller can go on
    // counting.
    void ExpectEnglish(QMainWindow* form)
    {
        auto* pages = form->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            const QStringList chinese = ChineseTexts(form);
            QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
        }
        // The traffic view, opened from the Tools menu, with the rows so far.
        auto* openLog = form->findChild<QAction*>(QStringLiteral("TrafficLogAction"));
        QVERIFY(openLog);
        openLog->trigger();
        QWidget* log = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The log is looked for among the top-level windows. Visibility matters because this
            // method can run twice on one window, and a log closed the first time may still exist.
            if (w->objectName() == QLatin1String("TrafficLog") && w->isVisible())
                log = w;
        }
        QVERIFY(log);
        // Without rows the check of the cells would pass with nothing looked at.
        QVERIFY(log->findChild<QAbstractItemView*>()->model()->rowCount() > 0);
        const QStringList inLog = ChineseTexts(log);
        // Closed before the result is tested: a failing QVERIFY2 returns at once and would leave
        // the log open.
        log->close();
        QVERIFY2(inLog.isEmpty(), qPrintable(inLog.join(QLatin1Char('\n'))));
        for (const QString& box : std::as_const(boxes_)) {
            for (QChar c : box)
                QVERIFY2(!IsCjk(c), qPrintable(box));
        }
    }
    // A mouse click on the button of that name, on whichever page it stands.
    static void Press(QWidget* form, const char* name)
    {
        auto* button = form->findChild<QPushButton*>(QLatin1String(name));
        // A wrong name fails the test here and returns before the click, so no event is sent to a
        // null pointer. The message is the button's name.
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Returns the text untrimmed. korvel's port messages begin with a blank and power's do not, so
    // the expected strings have to differ in the same way.
    static QString Panel(QMainWindow* form)
    {
        return form->findChild<seqwidgets::StatusPanel*>(QStringLiteral("SB1"))->PanelText();
    }
    // Returns what the user sees, not the value behind it: for a spin field that is the text of
    // its inner line edit. A missing or unsuitable control gives a marker text with its name, so
    // the comparison fails with a readable message instead of a crash.
    static QString Shown(QWidget* form, const char* name)
    {
        QWidget* w = form->findChild<QWidget*>(QLatin1String(name));
        if (auto* spin = qobject_cast<QSpinBox*>(w))
            return spin->findChild<QLineEdit*>()->text();
        if (auto* list = qobject_cast<QComboBox*>(w))
            return list->currentText();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text();
        return QStringLiteral("<no control %1>").arg(QLatin1String(name));
    }
    // "Name=value": a spin field's text, a list's entry ("#n") or typed
    // text, a text field's text.
    static bool Apply(QWidget* form, const QString& assignment)
    {
        const QString name = assignment.section(QLatin1Char('='), 0, 0);
        // Everything after the first "=" is the value, so a value may itself contain "=".
        // "ComboBox4=#-1" splits into "ComboBox4" and "#-1"; the part after "#" is then the index
        // -1, which clears the selection.
        const QString value = assignment.section(QLatin1Char('='), 1);
        QWidget* w = form->findChild<QWidget*>(name);
        if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            spin->findChild<QLineEdit*>()->setText(value);
            return true;
        }
        if (auto* list = qobject_cast<QComboBox*>(w)) {
            if (value.startsWith(QLatin1Char('#')))
                list->setCurrentIndex(value.mid(1).toInt());
            else
                list->setEditText(value);
            return true;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(value);
            return true;
        }
        // Reached when there is no control of that name or it is of another kind; the caller then
        // fails and prints the assignment.
        return false;
    }

    // One terminal serves the whole run. The windows are locals of the test functions and are gone
    // before it is.
    PtyPair unit_;
    // Message texts in the order they were raised, filled by the sink and emptied in init().
    QStringList boxes_;
};

// With the widgets module in use this macro creates a QApplication, which the windows need. The
// .moc file has to be included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(LanguageTest)
#include "tst_language.moc"
