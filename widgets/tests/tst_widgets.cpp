// Shared control behaviour: address fields, typed lists, stacked boxes.
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QLabel>
#include <QTimer>

#include "AddressSpinEdit.h"
#include "ListCombo.h"
#include "MessageBox.h"

using namespace seqwidgets;

// Drives one window with an address field, a button and a 256-entry list through simulated keys,
// clicks and direct calls, and checks what the controls then report. The widgets are built once
// for the whole run; their values, the beep count and the recorded box texts are put back before
// each test row. Beeps and message texts arrive through hooks that write into members. A test that
// swaps the message sink has to put the recording one back, because the sink outlives the test.
class WidgetsTest : public QObject {
    Q_OBJECT

    QWidget window;
    AddressSpinEdit* field = nullptr;
    QPushButton* button = nullptr;
    ListCombo* list = nullptr;
    int beeps = 0;
    QStringList boxes;

    // Finds the inner line edit by type among the field's children, so tests can select, insert
    // and read the raw text that Address() would turn into a number.
    QLineEdit* edit() const { return field->findChild<QLineEdit*>(); }
    // Lies outside the positions 0..255 and differs from the blank position -1, so
    // value_or(kNoEntry) keeps "names no entry" apart from "blank".
    static constexpr int kNoEntry = -100;  // Position() gave nullopt

private slots:
    void initTestCase()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new AddressSpinEdit(&window);
        button = new QPushButton(QStringLiteral("go"), &window);
        list = new ListCombo(&window);
        list->addItem(QStringLiteral("不供电"));
        // With the first text at index 0, number i lands at index i. The tests below lean on this:
        // "30" is position 30, the count is 256 and index 256 is the first one outside.
        for (int i = 1; i <= 255; ++i)
            list->addItem(QString::number(i));
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addWidget(list);
        window.show();
        // The tests send focus, keys and clicks, which need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AddressSpinEdit::SetBeepHook([this] { ++beeps; });
        SetMessageSink([this](const QString& t) { boxes << t; });
    }

    void init()
    {
        beeps = 0;
        boxes.clear();
        field->SetAddress(1);
        // The resolve tests pass this list without setting it and expect it to contribute 0.
        list->SetPosition(0);
    }

    // What the user types, then clicks elsewhere: the number a command reads
    // and the text left in the field.
    void typedAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("beeps");
        QTest::newRow("in range") << "12" << 12 << 0;
        // Above the range: 300 reads as the upper end 255, and typing it causes no beep.
        QTest::newRow("above") << "300" << 255 << 0;
        QTest::newRow("zero") << "0" << 1 << 0;
        QTest::newRow("negative") << "-5" << 1 << 0;
        QTest::newRow("plus sign") << "+7" << 7 << 0;
        QTest::newRow("emptied") << "" << 1 << 0;
        // A refused key costs one beep and the keys around it stay: 1, then a refused, then 2
        // leaves 12.
        QTest::newRow("letters refused") << "1a2" << 12 << 1;
        QTest::newRow("space refused") << "4 5" << 45 << 1;
    }
    void typedAddress()
    {
        QFETCH(QString, typed);
        QFETCH(int, address);
        QFETCH(int, beeps);

        field->setFocus();
        edit()->selectAll();
        // Deletes the selection by itself, because the "emptied" row types nothing that would
        // replace it.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        // Before focus leaves, the typed text stays as typed (300 is not refused).
        QCOMPARE(field->Address(), address);
        // Taking focus away is what rewrites the text: a typed 300 is still in the field before
        // this and shows 255 after it.
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();  // platforms whose buttons take no focus on click
        QCOMPARE(edit()->text(), QString::number(address));
        QCOMPARE(field->Address(), address);
        // The fetched row value hides the member of the same name, so the counted beeps need
        // this->.
        QCOMPARE(this->beeps, beeps);
    }

    void enterIsRefusedWithBeep()
    {
        field->setFocus();
        edit()->selectAll();
        QTest::keyClicks(field, QStringLiteral("300"));
        // Return on an out-of-range number beeps and leaves 300 standing, unlike loss of focus,
        // which replaces it with 255.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(beeps, 1);
        QCOMPARE(edit()->text(), QStringLiteral("300"));
    }

    void pastedLettersReadAsOne()
    {
        field->setFocus();
        edit()->selectAll();
        // insert() sends no key events, so no beep is expected; text that holds no number must
        // still give an address in range, here 1.
        edit()->insert(QStringLiteral("abc"));  // what a paste does
        QCOMPARE(beeps, 0);
        QCOMPARE(field->Address(), 1);
    }

    void arrowKeysStep()
    {
        field->SetAddress(254);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Up);
        // The second press starts at 255 and must stay there, not wrap round to 1. The Down that
        // follows gives 254, so the extra press left nothing behind.
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(field->Address(), 255);
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(field->Address(), 254);
    }

    void writtenAddressIsPulledIntoRange_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("shown");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("255") << 255 << 255;
        QTest::newRow("256") << 256 << 255;
        QTest::newRow("-1") << -1 << 1;
    }
    void writtenAddressIsPulledIntoRange()
    {
        QFETCH(int, written);
        QFETCH(int, shown);
        // A value set by the program is pulled into 1..255 at once, without a change of focus, and
        // number and text must agree: 256 gives 255 in both.
        field->SetAddress(written);
        QCOMPARE(field->Address(), shown);
        QCOMPARE(edit()->text(), QString::number(shown));
    }

    void listPosition_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("position");  // kNoEntry: names no entry
        QTest::newRow("typed entry") << "30" << 30;
        QTest::newRow("typed first entry") << "不供电" << 0;
        QTest::newRow("typed nonsense") << "abc" << kNoEntry;
        QTest::newRow("typed out of range") << "300" << kNoEntry;
        // Entries are matched by their text, not by numeric value, so "030" is not the entry "30".
        QTest::newRow("typed leading zero") << "030" << kNoEntry;
        QTest::newRow("typed blank") << " " << kNoEntry;
        // Only a wholly empty text counts as blank; the single space in the row above is text that
        // names nothing.
        QTest::newRow("emptied") << "" << int(ListCombo::kBlank);
    }
    void listPosition()
    {
        QFETCH(QString, typed);
        QFETCH(int, position);
        list->setFocus();
        list->lineEdit()->selectAll();
        QTest::keyClick(list->lineEdit(), Qt::Key_Backspace);
        // QTest types ASCII only; Chinese text comes in as an input method would put it.
        bool ascii = true;
        for (QChar c : typed)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(list->lineEdit(), typed);
        else
            list->lineEdit()->insert(typed);
        QCOMPARE(list->Position().value_or(kNoEntry), position);
        // Typed text never adds an entry.
        QCOMPARE(list->count(), 256);
    }

    void pickedEntryIsItsPosition()
    {
        list->setCurrentIndex(200);
        QCOMPARE(list->Position().value_or(-1), 200);
    }

    void positionOutsideClearsList()
    {
        // The last index is 255. One past it must leave no entry and no text, and read as kBlank,
        // not as nullopt. The list must then still accept a position within range.
        list->SetPosition(256);
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->currentText(), QString());
        QCOMPARE(list->Position(), std::optional<int>(ListCombo::kBlank));
        list->SetPosition(5);
        QCOMPARE(list->currentText(), QStringLiteral("5"));
    }

    // Entries added at once, as one by one: an empty list comes to stand on
    // its first entry, any other keeps its entry or typed text, which may
    // now name one of the new entries; the popup shows them all.
    void addedEntries_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("typed");  // empty: stands on entry 1 (or none)
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");  // kNoEntry: names no entry
        QTest::newRow("empty list") << QStringList() << "" << "1" << 0;
        QTest::newRow("on an entry") << QStringList({"不供电", "9"}) << "" << "9" << 1;
        // One entry stands before the three new ones, so "1", "2", "3" get positions 1, 2, 3 and
        // the typed "3" becomes position 3.
        QTest::newRow("typed, now an entry") << QStringList({"不供电"}) << "3" << "3" << 3;
        QTest::newRow("typed, still none") << QStringList({"不供电"}) << "x" << "x" << kNoEntry;
    }
    void addedEntries()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, position);
        ListCombo other;
        other.addItems(before);
        // In the "empty list" row there is no index 1 to select, so the list has no entry until
        // AddEntries puts it on the first.
        if (typed.isEmpty())
            other.setCurrentIndex(1);
        else
            other.setEditText(typed);
        other.AddEntries({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        QCOMPARE(other.count(), before.size() + 3);
        QCOMPARE(other.itemText(other.count() - 1), QStringLiteral("3"));
        QCOMPARE(other.view()->model()->rowCount(), other.count());
        QCOMPARE(other.currentText(), text);
        QCOMPARE(other.Position().value_or(kNoEntry), position);
    }

    void resolveBlocksOnAnyUnnamedEntry()
    {
        ListCombo other;
        other.addItems({QStringLiteral("1"), QStringLiteral("2")});
        other.setCurrentIndex(1);

        // Positions come back in the order the lists are passed: 0 from the shared list, 1 from
        // the other.
        auto ok = ResolvePositions(&window, {list, &other});
        QVERIFY(ok);
        QCOMPARE(*ok, (QList<int>{0, 1}));
        QVERIFY(boxes.isEmpty());

        // One text that names nothing withholds the whole result, although the first list is fine,
        // and shows exactly one box.
        other.setEditText(QStringLiteral("x"));
        QVERIFY(!ResolvePositions(&window, {list, &other}));
        QCOMPARE(boxes, QStringList{QString::fromUtf8(kNotAnEntry)});
    }

    // A blank list (a reply named no entry, or the user emptied it) travels
    // as position -1; only a typed text that names nothing blocks.
    void resolveSendsBlankLists()
    {
        ListCombo blank;
        blank.addItems({QStringLiteral("1"), QStringLiteral("2")});
        blank.SetPosition(5);
        ListCombo emptied;
        emptied.addItems({QStringLiteral("1"), QStringLiteral("2")});
        emptied.setCurrentIndex(1);
        // Entry 1 was picked before, but the emptied text decides: the list must read as blank,
        // not as position 1.
        emptied.setEditText(QString());

        const auto positions = ResolvePositions(&window, {&blank, list, &emptied});
        QVERIFY(positions);
        QCOMPARE(*positions, (QList<int>{ListCombo::kBlank, 0, ListCombo::kBlank}));
        QVERIFY(boxes.isEmpty());
    }

    // Each box opened while another is open nests one more modal loop; a
    // flood must not nest them without end.
    void boxesStackToALimit()
    {
        // Suppressed() is a running total, so the test works with the difference from this start
        // value.
        const long long suppressedBefore = Suppressed();
        int deepest = 0;
        int shown = 0;
        // ShowMessage calls the sink, and the sink calls ShowMessage again before it returns, so
        // each call opens a box inside the last one. Shown and suppressed boxes together stop this
        // at 1000.
        std::function<void(const QString&)> nest = [&](const QString&) {
            ++shown;
            deepest = std::max(deepest, OpenBoxes());
            if (shown + (Suppressed() - suppressedBefore) < 1000)
                ShowMessage(&window, QStringLiteral("again"));
        };
        SetMessageSink(nest);
        // A suppressed call does not reach the sink, so a chain ends at the limit and unwinds. The
        // loop starts new chains until 1000 calls are used up.
        for (int i = 0; i < 1000 && shown + (Suppressed() - suppressedBefore) < 1000; ++i)
            ShowMessage(&window, QStringLiteral("again"));
        // The nest sink refers to locals of this function, so it is replaced before the checks,
        // which return early when they fail.
        SetMessageSink([this](const QString& t) { boxes << t; });

        QCOMPARE(deepest, kMaxStacked);
        QCOMPARE(OpenBoxes(), 0);
        QCOMPARE(shown + (Suppressed() - suppressedBefore), 1000LL);
        QVERIFY(Suppressed() - suppressedBefore > 0);
    }

    void realBoxIsModalAndDismissed()
    {
        // An empty sink lets ShowMessage open a real message box.
        SetMessageSink({});
        QString seen;
        // Queued before ShowMessage, which blocks until the box is closed; the timer fires inside
        // the box's own event loop.
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            seen = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            // Return presses the box's button and ends the modal loop; without it ShowMessage
            // would not come back.
            QTest::keyClick(box, Qt::Key_Return);
        });
        ShowMessage(&window, QStringLiteral("查看成功！"));
        SetMessageSink([this](const QString& t) { boxes << t; });
        QCOMPARE(seen, QStringLiteral("查看成功！"));
        QCOMPARE(OpenBoxes(), 0);
    }
};

QTEST_MAIN(WidgetsTest)
#include "tst_widgets.moc"
