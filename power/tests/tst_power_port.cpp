// The window's serial port: a port that cannot be opened, switching ports
// from the menu, and a device that goes away while the window runs.
#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "MessageBox.h"
#include "PtyPair.h"
#include "StatusPanel.h"
#include "Unit1.h"

using seqtest::PtyPair;

class PowerPortTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingPortShowsTheErrorBox();
    void startPortOpensInsteadOfCom1_data();
    void startPortOpensInsteadOfCom1();
    void lostDeviceIsReportedAndReopened();

private:
    void createWindow()
    {
        window_ = std::make_unique<power::TForm1>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void trigger(const QString& action)
    {
        auto* a = window_->findChild<QAction*>(action);
        QVERIFY2(a, qPrintable(action));
        a->trigger();
    }
    QString statusText()
    {
        return window_->findChild<seqwidgets::StatusPanel*>(QStringLiteral("SB1"))->PanelText();
    }

    std::unique_ptr<power::TForm1> window_;
    QStringList messages_;
};

void PowerPortTest::init()
{
    messages_.clear();
    seqwidgets::SetMessageSink([this](const QString& text) { messages_ << text; });
}

void PowerPortTest::cleanup()
{
    window_.reset();
    seqwidgets::SetMessageSink({});
    qunsetenv("SEQ_COM1");
    qunsetenv("SEQ_COM3");
}

// --port NAME: the window opens NAME and leaves COM1 alone; a port that
// cannot be opened shows the box the menu shows for it.
void PowerPortTest::startPortOpensInsteadOfCom1_data()
{
    QTest::addColumn<QString>("name");  // "path": the device's own path
    QTest::addColumn<bool>("opens");
    QTest::newRow("device path") << "path" << true;
    QTest::newRow("COM3") << "COM3" << true;
    QTest::newRow("missing device") << "missing" << false;
}

void PowerPortTest::startPortOpensInsteadOfCom1()
{
    QFETCH(QString, name);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    PtyPair com1;
    PtyPair chosen;
    com1.BindTo(1);
    chosen.BindTo(3);
    const QString port = name == QLatin1String("path")      ? chosen.Path()
                         : name == QLatin1String("missing") ? dir.filePath(QStringLiteral("no-such-port"))
                                                            : name;
    window_ = std::make_unique<power::TForm1>(port);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

    QCOMPARE(window_->CommTavro.CommName(), port);
    QCOMPARE(window_->CommTavro.IsOpen(), opens);
    QCOMPARE(messages_, opens ? QStringList() : QStringList{QStringLiteral("Error opening serial port")});
    trigger(QStringLiteral("N13"));
    QCOMPARE(com1.ReceiveFor(200), QByteArray());
    if (opens)
        QCOMPARE(chosen.Receive(6).toHex(' '), QByteArray::fromHex("A0 01 A9 90 01 B1").toHex(' '));
}

void PowerPortTest::missingPortShowsTheErrorBox()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("SEQ_COM1", dir.filePath(QStringLiteral("no-such-port")).toLocal8Bit());
    createWindow();

    QCOMPARE(messages_, QStringList{QStringLiteral("Error opening serial port")});
    QVERIFY(!window_->CommTavro.IsOpen());
    QCOMPARE(statusText(), QString());

    // The window goes on: commands still echo with nothing to send them to.
    trigger(QStringLiteral("N13"));
    QCOMPARE(statusText(), QStringLiteral("A0 01 A9 90 01 B1 "));
    auto* readOnDelays = window_->findChild<QPushButton*>(QStringLiteral("Button20"));
    QVERIFY(readOnDelays);
    QTest::mouseClick(readOnDelays, Qt::LeftButton);
    QCOMPARE(statusText(), QStringLiteral("A0 01 A9 95 00 0A B1 "));

    // "串口1" again fails the same way.
    messages_.clear();
    trigger(QStringLiteral("N4"));
    QCOMPARE(messages_, QStringList{QStringLiteral("Error opening serial port")});
    QVERIFY(!window_->CommTavro.IsOpen());

    // "串口3" with a device behind it opens without a word, and frames reach it.
    PtyPair device;
    QVERIFY(device.IsValid());
    device.BindTo(3);
    messages_.clear();
    trigger(QStringLiteral("N6"));
    QCOMPARE(messages_, QStringList());
    QVERIFY(window_->CommTavro.IsOpen());
    QCOMPARE(window_->CommTavro.CommName(), QStringLiteral("COM3"));
    trigger(QStringLiteral("N14"));
    QCOMPARE(device.Receive(6).toHex(' '), QByteArray("a0 01 a9 90 00 b1"));

    // A port from the list of present ports (pseudo-terminals are never
    // listed there, so its handler is called with the device's name).
    PtyPair present;
    QVERIFY(present.IsValid());
    window_->PresentPortClick(present.Path());
    QCOMPARE(messages_, QStringList());
    QVERIFY(window_->CommTavro.IsOpen());
    QCOMPARE(window_->CommTavro.CommName(), present.Path());
    trigger(QStringLiteral("N13"));
    QCOMPARE(present.Receive(6).toHex(' '), QByteArray("a0 01 a9 90 01 b1"));
    // A present port that cannot be opened shows the same box.
    QTemporaryDir gone;
    window_->PresentPortClick(gone.filePath(QStringLiteral("ttyGone")));
    QCOMPARE(messages_, QStringList{QStringLiteral("Error opening serial port")});
    QVERIFY(!window_->CommTavro.IsOpen());
}

void PowerPortTest::lostDeviceIsReportedAndReopened()
{
    auto device = std::make_unique<PtyPair>();
    QVERIFY(device->IsValid());
    device->BindTo(1);
    createWindow();
    QCOMPARE(messages_, QStringList());
    QVERIFY(window_->CommTavro.IsOpen());
    trigger(QStringLiteral("N13"));
    QCOMPARE(device->Receive(6).toHex(' '), QByteArray("a0 01 a9 90 01 b1"));

    // The unit is unplugged: the status bar says so without any action.
    device.reset();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("COM1 设备已断开！"), 20000);
    QVERIFY(!window_->CommTavro.IsOpen());
    QCOMPARE(messages_, QStringList());

    // The window keeps working with the port closed.
    trigger(QStringLiteral("N41"));
    QCOMPARE(statusText(), QStringLiteral("A0 01 A9 92 01 B1 "));

    // Plugged in again (here under a new device name): "串口1" opens it.
    PtyPair again;
    QVERIFY(again.IsValid());
    again.BindTo(1);
    trigger(QStringLiteral("N4"));
    QCOMPARE(messages_, QStringList());
    QVERIFY(window_->CommTavro.IsOpen());
    trigger(QStringLiteral("N42"));
    QCOMPARE(again.Receive(6).toHex(' '), QByteArray("a0 01 a9 92 00 b1"));

    // Replies from the new device are shown.
    QVERIFY(again.Send(QByteArray::fromHex("A0 A9 00 93")));
    QTRY_COMPARE_WITH_TIMEOUT(messages_, QStringList{QStringLiteral("操作成功！")}, 20000);
}

QTEST_MAIN(PowerPortTest)
#include "tst_power_port.moc"
