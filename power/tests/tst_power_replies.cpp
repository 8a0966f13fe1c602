// Replies from the unit, sent through a pseudo-terminal: what each reply
// kind writes into the window and which box confirms it; a real box the
// user dismisses; a unit flooding the window with acknowledgements.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "ListCombo.h"
#include "MessageBox.h"
#include "PtyPair.h"
#include "StatusPanel.h"
#include "Unit1.h"

using seqtest::PtyPair;
using seqwidgets::ListCombo;

namespace {

const QString kStale = QStringLiteral("stale");
constexpr int kStalePosition = 77;

}  // namespace

class PowerRepliesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void replyFillsTheWindow_data();
    void replyFillsTheWindow();
    void chunkInTwoPartsIsNoReply();
    void delaysRoundTrip();
    void realBoxWaitsForTheUser();
    void floodOfAcknowledgements();

private:
    template <class T>
    T* child(const QString& name)
    {
        T* c = window_->findChild<T*>(name);
        if (!c)
            qFatal("no control %s", qPrintable(name));
        return c;
    }
    QLineEdit* edit(int n) { return child<QLineEdit>(QStringLiteral("Edit%1").arg(n)); }
    ListCombo* list(int n) { return child<ListCombo>(QStringLiteral("ComboBox%1").arg(n)); }
    // Every field and list holds something no reply writes.
    void makeStale()
    {
        for (int n = 1; n <= 30; ++n)
            edit(n)->setText(kStale);
        for (int n = 22; n <= 41; ++n)
            list(n)->SetPosition(kStalePosition);
    }
    // Sends a reply from the unit and waits until the window has handled it.
    void deliver(const QByteArray& reply)
    {
        QSignalSpy received(&window_->CommTavro, &device::Line::ReceiveData);
        QVERIFY(device_.Send(reply));
        QVERIFY(received.wait(10000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toByteArray().toHex(' '), reply.toHex(' '));
    }

    PtyPair device_;
    std::unique_ptr<power::TForm1> window_;
    QStringList messages_;
};

void PowerRepliesTest::initTestCase()
{
    QVERIFY(device_.IsValid());
    device_.BindTo(1);
    window_ = std::make_unique<power::TForm1>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->CommTavro.IsOpen());
}

void PowerRepliesTest::init()
{
    messages_.clear();
    seqwidgets::SetMessageSink([this](const QString& text) { messages_ << text; });
}

void PowerRepliesTest::cleanupTestCase()
{
    window_.reset();
    seqwidgets::SetMessageSink({});
}

// first: the control the reply fills from slot 1 ("Edit11", "ComboBox32"),
// empty when it fills none; values: the ten texts it leaves there.
void PowerRepliesTest::replyFillsTheWindow_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("message");

    const QStringList noValues;
    auto repeat = [](const QString& text, int n) {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << text;
        return l;
    };

    QTest::newRow("operation done") << "A0 A9 00 93" << "" << noValues << "操作成功！";
    QTest::newRow("operation done, byte 2 not examined") << "A0 A9 5A 93 77" << "" << noValues << "操作成功！";
    QTest::newRow("table saved") << "A0 A9 00 94 40" << "" << noValues << "保存成功！";
    QTest::newRow("thresholds")
        << "A0 A9 00 95 40 03 E8 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        << "Edit1" << (QStringList{"1000"} + repeat("0", 9)) << "查看成功！";
    QTest::newRow("thresholds, full 16 bits, high byte first")
        << "A0 A9 00 95 40 00 01 00 FF 01 00 FF FF 80 00 00 0A 00 64 27 10 EA 60 12 34"
        << "Edit1" << QStringList({"1", "255", "256", "65535", "32768", "10", "100", "10000", "60000", "4660"})
        << "查看成功！";
    QTest::newRow("thresholds stopping after slot 3 read 0 beyond")
        << "A0 A9 00 95 40 00 01 00 02 00 03" << "Edit1" << (QStringList({"1", "2", "3"}) + repeat("0", 7))
        << "查看成功！";
    QTest::newRow("switch-on delays reach the disabled screen lists")
        << "A0 A9 00 95 00 01 02 03 04 05 06 07 08 09 FF" << "ComboBox22"
        << QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "255"}) << "查看继电器开延时数据成功！";
    QTest::newRow("short switch-on delays select 不打开")
        << "A0 A9 00 95 00 05" << "ComboBox22" << (QStringList{"5"} + repeat("不打开", 9))
        << "查看继电器开延时数据成功！";
    QTest::newRow("switch-off delays reach the hidden tenth list")
        << "A0 A9 00 95 20 00 0A 14 1E 28 32 3C 46 1E 1F" << "ComboBox32"
        << QStringList({"0", "10", "20", "30", "40", "50", "60", "70", "30", "31"}) << "查看继电器关延时数据成功！";
    QTest::newRow("short switch-off delays select 0")
        << "A0 A9 00 95 20" << "ComboBox32" << repeat("0", 10) << "查看继电器关延时数据成功！";
    QTest::newRow("currents, no box")
        << "A0 A9 00 98 00 64 00" << "Edit11" << (QStringList{"100"} + repeat("0", 9)) << "";
    QTest::newRow("currents, all slots")
        << "A0 A9 00 98 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 01 2C FF FF" << "Edit11"
        << QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "300", "65535"}) << "";
    QTest::newRow("alarm states, no box")
        << "A0 A9 00 99 01 00 00 01 00 00 00 00 01 01" << "Edit21"
        << QStringList({"报警", "正常", "正常", "报警", "正常", "正常", "正常", "正常", "报警", "报警"}) << "";
    QTest::newRow("short alarm states read 正常")
        << "A0 A9 00 99 01" << "Edit21" << (QStringList{"报警"} + repeat("正常", 9)) << "";
    // Not replies: nothing changes, no box.
    QTest::newRow("the host's own frame") << "A0 01 A9 95 20 0A 01 02 03 04 05 06 07 08 09 0A" << "" << noValues << "";
    QTest::newRow("unknown table") << "A0 A9 00 95 10 01 02" << "" << noValues << "";
    QTest::newRow("unknown reply code") << "A0 A9 00 90 01" << "" << noValues << "";
    QTest::newRow("one byte") << "A0" << "" << noValues << "";
    QTest::newRow("line noise") << "00 FF 13 11" << "" << noValues << "";
}

void PowerRepliesTest::replyFillsTheWindow()
{
    QFETCH(QString, reply);
    QFETCH(QString, first);
    QFETCH(QStringList, values);
    QFETCH(QString, message);

    makeStale();
    deliver(QByteArray::fromHex(reply.toLatin1()));

    QCOMPARE(messages_, message.isEmpty() ? QStringList() : QStringList{message});

    // Fields: the reply's block holds its values, every other field is untouched.
    const int firstEdit = first.startsWith(QLatin1String("Edit")) ? first.mid(4).toInt() : 0;
    for (int n = 1; n <= 30; ++n) {
        const bool written = firstEdit > 0 && n >= firstEdit && n < firstEdit + 10;
        QCOMPARE(edit(n)->text(), written ? values.at(n - firstEdit) : kStale);
    }
    const int firstList = first.startsWith(QLatin1String("ComboBox")) ? first.mid(8).toInt() : 0;
    for (int n = 22; n <= 41; ++n) {
        const bool written = firstList > 0 && n >= firstList && n < firstList + 10;
        if (written) {
            const QString expected = values.at(n - firstList);
            QCOMPARE(list(n)->currentText(), expected);
            QCOMPARE(list(n)->Position(), std::optional<int>(list(n)->findText(expected)));
        } else {
            QCOMPARE(list(n)->currentIndex(), kStalePosition);
        }
    }
}

// A unit's delays read back, one outlet changed and one list emptied by the
// user, then saved: the unit gets its own values back, the changed one, and
// 0xFF (position -1) for the emptied list.
void PowerRepliesTest::delaysRoundTrip()
{
    deliver(QByteArray::fromHex("A0 A9 00 95 00 05 00 0A 1E 01 02 03 04 00 00"));
    QCOMPARE(messages_, QStringList{"查看继电器开延时数据成功！"});
    messages_.clear();
    list(24)->setCurrentIndex(60);
    list(27)->setEditText(QString());
    child<QPushButton>(QStringLiteral("Button21"))->click();
    QCOMPARE(messages_, QStringList());
    const QByteArray frame = QByteArray::fromHex("A0 01 A9 94 00 0A 05 00 3C 1E 01 FF 03 04 00 00 B1");
    QCOMPARE(device_.Receive(frame.size()).toHex(' '), frame.toHex(' '));
}

// A reply that reaches the window in two chunks is decoded chunk by chunk:
// the second half alone is no reply, the first half a short one.
void PowerRepliesTest::chunkInTwoPartsIsNoReply()
{
    makeStale();
    window_->CommTavroReceiveData(QByteArray::fromHex("03 E8 00 00"));
    QCOMPARE(messages_, QStringList());
    QCOMPARE(edit(1)->text(), kStale);
    window_->CommTavroReceiveData(QByteArray::fromHex("A0 A9 00 98 03 E8"));
    QCOMPARE(edit(11)->text(), QStringLiteral("1000"));
    QCOMPARE(edit(12)->text(), QStringLiteral("0"));
}

void PowerRepliesTest::realBoxWaitsForTheUser()
{
    seqwidgets::SetMessageSink({});
    QString shown;
    QPointer<QWidget> boxParent;
    bool returnedBeforeDismiss = false;
    bool handled = false;

    // The user reads the box, then presses OK.
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        shown = box->text();
        boxParent = box->parentWidget();
        returnedBeforeDismiss = handled;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        user.stop();
    });
    user.start();
    // Runs after the window's handler has returned.
    const QMetaObject::Connection after =
        connect(&window_->CommTavro, &device::Line::ReceiveData, this, [&] { handled = true; });

    QVERIFY(device_.Send(QByteArray::fromHex("A0 A9 00 93")));
    QTRY_VERIFY_WITH_TIMEOUT(handled, 20000);
    disconnect(after);
    QCOMPARE(shown, QStringLiteral("操作成功！"));
    QCOMPARE(boxParent.data(), static_cast<QWidget*>(window_.get()));
    QVERIFY(!returnedBeforeDismiss);  // the handler waited for the user
    QCOMPARE(seqwidgets::OpenBoxes(), 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// A unit that answers without end must neither stack boxes without limit
// nor stop the window: thousands of acknowledgements arrive while boxes
// are open, each handled from inside the innermost open box.
void PowerRepliesTest::floodOfAcknowledgements()
{
    seqwidgets::SetMessageSink({});
    constexpr int kAcks = 3000;
    const QByteArray ack = QByteArray::fromHex("A0 A9 00 93");
    const long long suppressedBefore = seqwidgets::Suppressed();

    int fed = 0;
    int mostOpen = 0;
    int heartbeats = 0;
    bool allFed = false;

    // Each acknowledgement is queued before the previous one is handled, so
    // the next one is dispatched by the modal loop of the box just opened.
    std::function<void()> feed = [&] {
        if (fed == kAcks) {
            allFed = true;
            return;
        }
        ++fed;
        QMetaObject::invokeMethod(this, feed, Qt::QueuedConnection);
        window_->CommTavroReceiveData(ack);
        mostOpen = std::max(mostOpen, seqwidgets::OpenBoxes());
    };
    QTimer heartbeat;
    heartbeat.setInterval(5);
    connect(&heartbeat, &QTimer::timeout, this, [&] {
        ++heartbeats;
        mostOpen = std::max(mostOpen, seqwidgets::OpenBoxes());
    });
    // Once all have arrived, the user dismisses the boxes one by one.
    QTimer user;
    user.setInterval(10);
    connect(&user, &QTimer::timeout, this, [&] {
        if (!allFed)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });

    heartbeat.start();
    user.start();
    QMetaObject::invokeMethod(this, feed, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(allFed && seqwidgets::OpenBoxes() == 0, 120000);
    heartbeat.stop();
    user.stop();

    QCOMPARE(fed, kAcks);
    QCOMPARE(mostOpen, seqwidgets::kMaxStacked);
    QCOMPARE(seqwidgets::Suppressed() - suppressedBefore, static_cast<long long>(kAcks - seqwidgets::kMaxStacked));
    QVERIFY(heartbeats > 0);  // timers kept running behind the boxes
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The window still works: a command goes out and echoes.
    QVERIFY(window_->findChild<QAction*>(QStringLiteral("N13")) != nullptr);
    window_->findChild<QAction*>(QStringLiteral("N13"))->trigger();
    QCOMPARE(window_->findChild<seqwidgets::StatusPanel*>(QStringLiteral("SB1"))->PanelText(),
             QStringLiteral("A0 01 A9 90 01 B1 "));
    // A later acknowledgement opens its box again.
    messages_.clear();
    seqwidgets::SetMessageSink([this](const QString& text) { messages_ << text; });
    window_->CommTavroReceiveData(ack);
    QCOMPARE(messages_, QStringList{QStringLiteral("操作成功！")});
}

QTEST_MAIN(PowerRepliesTest)
#include "tst_power_replies.moc"
