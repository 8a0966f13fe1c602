// The korvel window as the user meets it: its state after start-up, and the
// frame each control puts on the line (read back on a pseudo-terminal that
// stands in for the unit) together with its echo in the status bar.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "KorvelTestKit.h"
#include "ListCombo.h"
#include "MessageBox.h"
#include "StatusPanel.h"
#include "Unit1.h"

using namespace korveltest;

// QtTest runs the private slots: init and cleanup surround every test and every data row, and a
// slot ending in _data fills the table for the slot of the same name. Most rows name a button, the
// fields to fill first and the frame expected on the line, so a new command is usually covered by
// a new row.
class KorvelCommands : public QObject {
    Q_OBJECT

private:
    // Declared before form, so that even without cleanup the window is destroyed first and its
    // line closes while the other end still exists.
    std::unique_ptr<PtyPair> unit;
    std::unique_ptr<korvel::TForm1> form;
    // Texts handed to the message sink since init; empty means that no command raised a message.
    QStringList boxes;

    QString Panel() const { return form->findChild<seqwidgets::StatusPanel*>("SB1")->PanelText(); }
    QPushButton* Button(const char* name) const { return form->findChild<QPushButton*>(name); }

private slots:
    // The order matters: the form's constructor opens COM1 at once, so the sink and the
    // pseudo-terminal must both be in place before it runs.
    void init()
    {
        // One test object serves all tests, so texts from the test before would otherwise still be
        // here.
        boxes.clear();
        seqwidgets::SetMessageSink([this](const QString& text) { boxes << text; });
        unit = std::make_unique<PtyPair>();
        QVERIFY(unit->IsValid());
        // Makes COM1 lead to this pseudo-terminal; bound after the form is built, it would come
        // too late for the opening in the constructor.
        unit->BindTo(1);
        form = std::make_unique<korvel::TForm1>();
        form->show();
        // Typing sets the keyboard focus and addressField relies on a field losing it; both need
        // an active window.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Takes things down in reverse order of init. The sink captures this, so it is removed at the
    // end, once no window is left that could call it.
    void cleanup()
    {
        form.reset();
        unit.reset();
        seqwidgets::SetMessageSink({});
    }

    void startState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Korvel软件"));
        QCOMPARE(Panel(), QStringLiteral(" COM1 打开成功！"));
        QVERIFY(form->Comm1.IsOpen());

        // Fixed size; tab pages and status bar share 698 x 404 below the menu.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->width(), 698);
        // The menu bar's height varies with style and font, so it is subtracted before comparing
        // with the fixed 404.
        QCOMPARE(form->height() - form->menuBar()->height(), 404);
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));

        auto* pages = form->findChild<QTabWidget*>("PageControl1");
        QVERIFY(pages);
        const QStringList tabs{"电源控制", "基本参数设置", "开关机时序设置", "设备运行状态"};
        // The page names do not follow the tab order: the first tab is TabSheet3. Checking caption
        // and name together ties each caption to its own page.
        const QStringList sheets{"TabSheet3", "TabSheet1", "TabSheet2", "TabSheet4"};
        // Ends the test on a wrong count, so the loop below never asks for a page that is not
        // there.
        QCOMPARE(pages->count(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(pages->tabText(i), tabs[i]);
            QCOMPARE(pages->widget(i)->objectName(), sheets[i]);
        }
        QCOMPARE(pages->currentIndex(), 0);

        // Lists: power-on 256 entries on "不供电", power-off 255 on "1",
        // the linked switch on outlets 1 and 2.
        for (int i = 1; i <= 18; ++i) {
            // Numbering used throughout: 1 to 8 are power-on times, 9 to 16 power-off times, 17
            // the outlet to open and 18 the outlet to close.
            auto* list = form->findChild<seqwidgets::ListCombo*>(QStringLiteral("ComboBox%1").arg(i));
            QVERIFY2(list, qPrintable(QStringLiteral("ComboBox%1").arg(i)));
            if (i <= 8) {
                // The extra entry at position 0 makes a power-on position equal to its value in
                // seconds: position 30 is "30".
                QCOMPARE(list->count(), 256);
                QCOMPARE(list->itemText(0), QStringLiteral("不供电"));
                QCOMPARE(list->itemText(255), QStringLiteral("255"));
                QCOMPARE(list->currentText(), QStringLiteral("不供电"));
            } else if (i <= 16) {
                // There is no zero entry here, so the value is the position plus one: position 254
                // is "255".
                QCOMPARE(list->count(), 255);
                QCOMPARE(list->itemText(0), QStringLiteral("1"));
                QCOMPARE(list->itemText(254), QStringLiteral("255"));
                QCOMPARE(list->currentText(), QStringLiteral("1"));
            } else {
                // Outlets also count from position 0, so position 7 is outlet 8.
                QCOMPARE(list->count(), 8);
                QCOMPARE(list->itemText(7), QStringLiteral("供电8"));
            }
        }
        QCOMPARE(Shown(form.get(), "ComboBox17"), QStringLiteral("供电1"));
        QCOMPARE(Shown(form.get(), "ComboBox18"), QStringLiteral("供电2"));

        for (int i = 1; i <= 6; ++i)
            QCOMPARE(Shown(form.get(), QStringLiteral("SpinEdit%1").arg(i)), QStringLiteral("1"));
        for (int i = 1; i <= 10; ++i)
            QCOMPARE(Shown(form.get(), QStringLiteral("Edit%1").arg(i)), QString());

        // Texts of the buttons whose spaces matter.
        QCOMPARE(Button("Button1")->text(), QStringLiteral("查   看"));
        // The captions are padded with three spaces, but Button26 below has four.
        QCOMPARE(Button("Button6")->text(), QStringLiteral("设   置"));
        QCOMPARE(Button("Button25")->text(), QStringLiteral("控   制"));
        QCOMPARE(Button("Button26")->text(), QStringLiteral("查    看"));
        QCOMPARE(Button("Button9")->text(), QStringLiteral("供电2闭合"));
        QCOMPARE(Button("Button22")->text(), QStringLiteral("供电8断开"));
        QCOMPARE(form->findChild<QGroupBox*>("GroupBox2")->title(), QStringLiteral("开机时序 (单位：秒)"));

        // Menu.
        QCOMPARE(form->findChild<QMenu*>("N1")->title(), QStringLiteral("软件"));
        QCOMPARE(form->findChild<QAction*>("N2")->text(), QStringLiteral("退出"));
        QCOMPARE(form->findChild<QMenu*>("N3")->title(), QStringLiteral("选择串口"));
        // The port actions follow N1 to N3, so port n is N(n + 3): port 1 is N4 and port 8 is N11.
        for (int n = 1; n <= 8; ++n)
            QCOMPARE(form->findChild<QAction*>(QStringLiteral("N%1").arg(n + 3))->text(),
                     QStringLiteral("串口%1").arg(n));
    }

    // Screen readers and UI automation find each field by its caption.
    void everyFieldIsNamed()
    {
        // Names are collected instead of stopping at the first, so one failure lists every unnamed
        // field.
        QStringList unnamed;
        const auto fields = form->findChildren<QWidget*>();
        for (QWidget* w : fields) {
            // Spin boxes and editable lists contain line edits of their own. The "Edit" prefix
            // keeps those inner ones out, as their outer control is already checked.
            const bool field = qobject_cast<QSpinBox*>(w) || qobject_cast<QComboBox*>(w)
                               || (qobject_cast<QLineEdit*>(w) && w->objectName().startsWith("Edit"));
            if (!field)
                continue;
            // Either an accessible name or a label with text whose buddy is the field will do.
            bool named = !w->accessibleName().isEmpty();
            for (QLabel* l : form->findChildren<QLabel*>())
                named = named || (l->buddy() == w && !l->text().isEmpty());
            if (!named)
                unnamed << w->objectName();
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(' ')));
    }

    // Frames are written as spaced hex, because the same string gives both the expected bytes and
    // the expected echo. Fields not listed in a row keep their start values.
    void command_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("frame");

        // Device on and off differ in the fifth byte alone, and the address byte is 00, whatever
        // the address fields hold.
        QTest::newRow("设备开") << "Button23" << QStringList{} << "FE 01 00 02 01 FF";
        QTest::newRow("设备关") << "Button24" << QStringList{} << "FE 01 00 02 00 FF";
        // Every outlet button, each with its own address.
        for (int k = 1; k <= 8; ++k) {
            // Addresses 11 to 18 differ from the start value 1 and from the outlet number, so a
            // swapped or unread byte shows up. For k = 3 the address is 13, sent as 0D.
            const int address = 10 + k;
            const QString a = QString::asprintf("%02X", address);
            // Closing buttons have odd numbers and opening buttons even ones: outlet 1 has Button7
            // and Button8, outlet 8 has Button21 and Button22. The outlet is formatted in decimal,
            // which matches hex because k stays below 10.
            QTest::addRow("供电%d闭合", k) << QStringLiteral("Button%1").arg(5 + 2 * k)
                                         << QStringList{QStringLiteral("SpinEdit4=%1").arg(address)}
                                         << QStringLiteral("FE 01 %1 01 %2 FF").arg(a).arg(k, 2, 10, QChar('0'));
            QTest::addRow("供电%d断开", k) << QStringLiteral("Button%1").arg(6 + 2 * k)
                                         << QStringList{QStringLiteral("SpinEdit4=%1").arg(address)}
                                         << QStringLiteral("FE 01 %1 02 %2 FF").arg(a).arg(k, 2, 10, QChar('0'));
        }
        QTest::newRow("关联控制") << "Button25" << QStringList{"SpinEdit5=3"} << "FE 01 03 07 01 02 FF";
        // Position 7 is sent as 08 and position 4 as 05, the outlet to open coming first; address
        // 200 is C8.
        QTest::newRow("关联控制 picked") << "Button25"
                                     << QStringList{"SpinEdit5=200", "ComboBox17=#7", "ComboBox18=#4"}
                                     << "FE 01 C8 07 08 05 FF";
        // Choosing one outlet for both roles is not refused: position 2 twice gives 03 03.
        QTest::newRow("关联控制 same outlet") << "Button25"
                                          << QStringList{"ComboBox17=#2", "ComboBox18=#2"}
                                          << "FE 01 01 07 03 03 FF";
        // The 9 in SpinEdit1 must not appear in the frame; this query carries address 00.
        QTest::newRow("查看地址") << "Button1" << QStringList{"SpinEdit1=9"} << "FE 01 00 00 00 FF";
        // The new address travels as data, C8 for 200, while the address byte stays 00.
        QTest::newRow("设置地址") << "Button2" << QStringList{"SpinEdit1=200"} << "FE 01 00 01 C8 FF";
        QTest::newRow("查看开机时序") << "Button3" << QStringList{"SpinEdit2=2"} << "FE 01 02 03 00 FF";
        // ComboBox2 is left out on purpose and must send its start position as 00. Position 255
        // gives FF, the same value as the closing byte after it.
        QTest::newRow("设置开机时序") << "Button4"
                                  << QStringList{"SpinEdit2=2", "ComboBox1=#5", "ComboBox3=#1", "ComboBox4=#1",
                                                 "ComboBox5=#1", "ComboBox6=#1", "ComboBox7=#1", "ComboBox8=#255"}
                                  << "FE 01 02 04 05 00 01 01 01 01 01 FF FF";
        QTest::newRow("查看关机时序") << "Button5" << QStringList{"SpinEdit3=9"} << "FE 01 09 05 00 FF";
        // Untouched power-off lists stand at position 0, which is sent as 01.
        QTest::newRow("设置关机时序 all on 1") << "Button6" << QStringList{"SpinEdit3=7"}
                                         << "FE 01 07 06 01 01 01 01 01 01 01 01 FF";
        // Position plus one at work: 254 gives FF, 29 gives 1E and 1 gives 02. The lists between
        // them stay at 01.
        QTest::newRow("设置关机时序") << "Button6"
                                  << QStringList{"SpinEdit3=255", "ComboBox9=#254", "ComboBox12=#29",
                                                 "ComboBox16=#1"}
                                  << "FE 01 FF 06 FF 01 01 1E 01 01 01 02 FF";
        QTest::newRow("查看状态") << "Button26" << QStringList{"SpinEdit6=7"} << "FE 01 07 00 00 FF";
    }

    void command()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, fields);
        QFETCH(QString, frame);

        // Apply returns false when no fillable control has that name, so a misspelt row fails here
        // and not as a puzzling frame mismatch.
        for (const QString& f : fields)
            QVERIFY2(Apply(form.get(), f), qPrintable(f));
        QPushButton* b = form->findChild<QPushButton*>(button);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);

        const QByteArray expected = Hex(frame);
        // Both sides are compared as hex text so that a failure prints readable bytes.
        QCOMPARE(unit->Receive(expected.size()).toHex(' '), expected.toHex(' '));
        // The panel shows the same bytes with a space at each end, so the expected text comes from
        // the row's own frame string.
        QCOMPARE(Panel(), Echo(frame));
        QVERIFY(boxes.isEmpty());
    }

    // "查    看" clears the read-outs at once, before any reply.
    void statusQueryEmptiesReadouts()
    {
        // The read-outs start empty, so they are filled first; otherwise the check after the click
        // would prove nothing.
        for (int i = 1; i <= 10; ++i)
            Apply(form.get(), QStringLiteral("Edit%1=old %1").arg(i));
        QTest::mouseClick(Button("Button26"), Qt::LeftButton);
        for (int i = 1; i <= 10; ++i)
            QCOMPARE(Shown(form.get(), QStringLiteral("Edit%1").arg(i)), QString());
        // The test never answers as the unit, so the emptying above can come from the click alone.
        QCOMPARE(unit->Receive(6), Hex("FE 01 01 00 00 FF"));
    }

    // An address field holds 1..255: what was typed is pulled into the range
    // when the field loses focus to the button, and that is what is sent.
    void addressField_data()
    {
        QTest::addColumn<QString>("typed");
        // Text in this column is inserted straight into the inner line edit, so it gets past the
        // key-by-key filtering that typed text meets.
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("frame");
        // 300 is pulled down to 255, which is sent as FF.
        QTest::newRow("300") << "300" << "" << "255" << "FE 01 FF 01 03 FF";
        QTest::newRow("empty") << "" << "" << "1" << "FE 01 01 01 03 FF";
        QTest::newRow("0") << "0" << "" << "1" << "FE 01 01 01 03 FF";
        QTest::newRow("-5") << "-5" << "" << "1" << "FE 01 01 01 03 FF";
        QTest::newRow("255") << "255" << "" << "255" << "FE 01 FF 01 03 FF";
        QTest::newRow("pasted letters") << "" << "abc" << "1" << "FE 01 01 01 03 FF";
        QTest::newRow("pasted 40") << "" << "40" << "40" << "FE 01 28 01 03 FF";
    }

    void addressField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(QString, frame);
        auto* spin = form->findChild<QSpinBox*>("SpinEdit4");
        // 77 is neither the start value nor any expected result, so rows that end on 1 cannot pass
        // merely because the field was never touched.
        Apply(form.get(), "SpinEdit4=77");
        // An empty text still clears the field, so in the paste rows the pasted text stands alone.
        Apply(form.get(), "SpinEdit4=" + typed);
        spin->findChild<QLineEdit*>()->insert(pasted);  // where a paste puts it
        // The click also takes the focus from the field, which corrects its value before the
        // handler reads it.
        QTest::mouseClick(Button("Button11"), Qt::LeftButton);  // 供电3闭合
        QCOMPARE(unit->Receive(6).toHex(' '), Hex(frame).toHex(' '));
        QCOMPARE(Shown(form.get(), "SpinEdit4"), shown);
    }

    // A typed list text that equals an entry counts as that entry.
    void typedListEntry_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("frame");
        QTest::newRow("power-on 30") << "Button4" << QStringList{"ComboBox3=30"}
                                     << "FE 01 01 04 00 00 1E 00 00 00 00 00 FF";
        // Position 9 is picked first, so the typed name has to bring the list back to position 0
        // for the frame to show 00.
        QTest::newRow("power-on 不供电") << "Button4" << QStringList{"ComboBox1=#9", "ComboBox1=不供电"}
                                        << "FE 01 01 04 00 00 00 00 00 00 00 00 FF";
        // Typed "30" matches position 29 here, and plus one that is 1E again, the same byte as for
        // power-on although the positions differ.
        QTest::newRow("power-off 30") << "Button6" << QStringList{"ComboBox10=30"}
                                      << "FE 01 01 06 01 1E 01 01 01 01 01 01 FF";
        QTest::newRow("linked 供电5") << "Button25" << QStringList{"ComboBox18=供电5"} << "FE 01 01 07 01 05 FF";
    }

    void typedListEntry()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, fields);
        QFETCH(QString, frame);
        for (const QString& f : fields)
            Apply(form.get(), f);
        // The converted name is a temporary that lasts until the end of this statement, long
        // enough for the lookup by name.
        QTest::mouseClick(Button(qPrintable(button)), Qt::LeftButton);
        QCOMPARE(unit->Receive(Hex(frame).size()).toHex(' '), Hex(frame).toHex(' '));
        QVERIFY(boxes.isEmpty());
    }

    // A typed list text that names no entry stops the command: one box,
    // nothing on the line, no echo.
    void typedNonsenseBlocks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::newRow("power-on") << "Button4" << "ComboBox1=abc";
        // 256 lies one past the last entry, and the 0 in the next row one before the first
        // power-off entry.
        QTest::newRow("power-on 256") << "Button4" << "ComboBox8=256";
        QTest::newRow("power-off 0") << "Button6" << "ComboBox9=0";
        QTest::newRow("linked open") << "Button25" << "ComboBox17=供电9";
        QTest::newRow("linked close") << "Button25" << "ComboBox18=x";
    }

    void typedNonsenseBlocks()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        Apply(form.get(), field);
        QTest::mouseClick(Button(qPrintable(button)), Qt::LeftButton);
        // Comparing the whole list proves that there was exactly one message as well as its text.
        QCOMPARE(boxes, QStringList{QString::fromUtf8(seqwidgets::kNotAnEntry)});
        // The start-up text is still in the panel, so no echo replaced it.
        QCOMPARE(Panel(), QStringLiteral(" COM1 打开成功！"));
        // The next command's frame is the first thing on the line.
        QTest::mouseClick(Button("Button23"), Qt::LeftButton);
        // A frame from the blocked command would be read here first. Button4, for example, would
        // begin FE 01 01 04 instead of FE 01 00 02.
        QCOMPARE(unit->Receive(6).toHex(' '), Hex("FE 01 00 02 01 FF").toHex(' '));
    }

    // A blank list (no entry picked, no text) travels as position -1: 0xFF
    // in a power-on frame, -1 + 1 = 0x00 in a power-off or linked-switch
    // frame. "#-1" leaves a list blank as a reply does, "" as a user who
    // empties it.
    void blankListSendsItsByte_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("frame");
        QTest::newRow("power-on, no entry") << "Button4" << QStringList{"ComboBox2=#-1", "ComboBox3=#30"}
                                            << "FE 01 01 04 00 FF 1E 00 00 00 00 00 FF";
        // Of the two FF bytes at the end, the first is the blank ComboBox8 and the second closes
        // the frame.
        QTest::newRow("power-on, emptied") << "Button4" << QStringList{"SpinEdit2=6", "ComboBox8="}
                                           << "FE 01 06 04 00 00 00 00 00 00 00 FF FF";
        // Alternates the two kinds of blank, which must give the same byte: eight times FF, then
        // the closing FF.
        QTest::newRow("power-on, all blank")
            << "Button4"
            << QStringList{"ComboBox1=#-1", "ComboBox2=", "ComboBox3=#-1", "ComboBox4=", "ComboBox5=#-1",
                           "ComboBox6=", "ComboBox7=#-1", "ComboBox8="}
            << "FE 01 01 04 FF FF FF FF FF FF FF FF FF";
        // -1 plus one gives 00, a value no entry of a power-off list can produce, as those start
        // at 01.
        QTest::newRow("power-off, no entry") << "Button6" << QStringList{"ComboBox9=#-1", "ComboBox10=#4"}
                                             << "FE 01 01 06 00 05 01 01 01 01 01 01 FF";
        QTest::newRow("power-off, emptied") << "Button6" << QStringList{"SpinEdit3=3", "ComboBox16="}
                                            << "FE 01 03 06 01 01 01 01 01 01 01 00 FF";
        QTest::newRow("linked, open outlet blank") << "Button25" << QStringList{"ComboBox17=#-1"}
                                                   << "FE 01 01 07 00 02 FF";
        QTest::newRow("linked, close outlet emptied") << "Button25" << QStringList{"ComboBox18="}
                                                      << "FE 01 01 07 01 00 FF";
        QTest::newRow("linked, both blank") << "Button25" << QStringList{"ComboBox17=", "ComboBox18=#-1"}
                                            << "FE 01 01 07 00 00 FF";
    }

    // A blank list is sent without a message, unlike text that matches no entry, so both the echo
    // and the empty message list are checked.
    void blankListSendsItsByte()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, fields);
        QFETCH(QString, frame);
        for (const QString& f : fields)
            QVERIFY2(Apply(form.get(), f), qPrintable(f));
        QTest::mouseClick(Button(qPrintable(button)), Qt::LeftButton);
        QCOMPARE(unit->Receive(Hex(frame).size()).toHex(' '), Hex(frame).toHex(' '));
        QCOMPARE(Panel(), Echo(frame));
        QVERIFY(boxes.isEmpty());
    }

    // Commands follow each other on the line in the order clicked.
    void commandsInOrder()
    {
        Apply(form.get(), "SpinEdit4=12");
        QTest::mouseClick(Button("Button12"), Qt::LeftButton);
        QTest::mouseClick(Button("Button1"), Qt::LeftButton);
        QTest::mouseClick(Button("Button6"), Qt::LeftButton);
        // 25 bytes are three frames in a row: 6 for opening outlet 3 at address 12 (0C), 6 for the
        // address query and 13 for the power-off timing.
        QCOMPARE(unit->Receive(25).toHex(' '),
                 Hex("FE 01 0C 02 03 FF  FE 01 00 00 00 FF  FE 01 01 06 01 01 01 01 01 01 01 01 FF").toHex(' '));
        // Each echo replaces the one before, so the panel ends up with the last frame alone.
        QCOMPARE(Panel(), Echo("FE 01 01 06 01 01 01 01 01 01 01 01 FF"));
    }

    void quitClosesWindow()
    {
        // Triggers the action directly without opening the menu. The window is hidden but not
        // deleted, so form stays valid until cleanup.
        form->findChild<QAction*>("N2")->trigger();
        QVERIFY(!form->isVisible());
    }
};

// Supplies a main that creates the application object and runs the slots. The moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(KorvelCommands)
#include "tst_korvel_commands.moc"
