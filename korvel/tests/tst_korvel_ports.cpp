// Ports of the korvel window: opening COM1 at start, the "选择串口" menu,
// a port that is missing, and a device that goes away while open.
#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "KorvelTestKit.h"
#include "MessageBox.h"
#include "StatusPanel.h"
#include "Unit1.h"

using namespace korveltest;

class KorvelPorts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PtyPair> unit;
    std::unique_ptr<korvel::TForm1> form;
    QTemporaryDir dir;

    QString Panel() const { return form->findChild<seqwidgets::StatusPanel*>("SB1")->PanelText(); }
    void Click(const char* button) { QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton); }
    void Choose(const char* menuItem) { form->findChild<QAction*>(menuItem)->trigger(); }
    QByteArray Missing() const { return QFile::encodeName(dir.filePath("no-such-device")); }

    void OpenWindow()
    {
        form = std::make_unique<korvel::TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // No test may reach a real serial device of this machine.
        for (int n = 1; n <= 8; ++n)
            qputenv("SEQ_COM" + QByteArray::number(n), Missing());
        seqwidgets::SetMessageSink([](const QString& text) { QFAIL(qPrintable("unexpected box: " + text)); });
    }

    void init()
    {
        for (int n = 1; n <= 8; ++n)
            qputenv("SEQ_COM" + QByteArray::number(n), Missing());
        unit = std::make_unique<PtyPair>();
        QVERIFY(unit->IsValid());
        unit->BindTo(1);
    }

    void cleanup()
    {
        form.reset();
        unit.reset();
    }

    void startOpensCom1()
    {
        OpenWindow();
        QCOMPARE(Panel(), QStringLiteral(" COM1 打开成功！"));
        Click("Button23");
        QCOMPARE(unit->Receive(6), Hex("FE 01 00 02 01 FF"));
    }

    // Without COM1 the window opens all the same; commands echo, nothing is sent.
    void startWithoutCom1()
    {
        qputenv("SEQ_COM1", Missing());
        OpenWindow();
        QVERIFY(form->isVisible());
        QCOMPARE(Panel(), QStringLiteral(" COM1 打开失败！"));
        QVERIFY(!form->Comm1.IsOpen());
        Click("Button1");
        QCOMPARE(Panel(), Echo("FE 01 00 00 00 FF"));
    }

    void choosePort_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");  // "open": COM1's unit, "other": a new unit, "missing"
        QTest::addColumn<QString>("status");
        QTest::newRow("串口1 again") << "N4" << 1 << "open" << " COM1 打开成功！";
        QTest::newRow("串口3") << "N6" << 3 << "other" << " COM3 打开成功！";
        QTest::newRow("串口8") << "N11" << 8 << "other" << " COM8 打开成功！";
        QTest::newRow("串口5 missing") << "N8" << 5 << "missing" << " COM5 打开失败！";
        QTest::newRow("串口2 missing") << "N5" << 2 << "missing" << " COM2 打开失败！";
    }

    void choosePort()
    {
        QFETCH(QString, item);
        QFETCH(int, port);
        QFETCH(QString, device);
        QFETCH(QString, status);

        PtyPair other;
        if (device == "other")
            other.BindTo(port);
        OpenWindow();
        Click("Button26");  // an echo in the panel, replaced by the port's text
        QCOMPARE(unit->Receive(6), Hex("FE 01 01 00 00 FF"));

        Choose(qPrintable(item));
        QCOMPARE(Panel(), status);

        Click("Button23");
        QCOMPARE(Panel(), Echo("FE 01 00 02 01 FF"));
        if (device == "open") {
            QCOMPARE(unit->Receive(6), Hex("FE 01 00 02 01 FF"));
        } else if (device == "other") {
            QCOMPARE(other.Receive(6), Hex("FE 01 00 02 01 FF"));
        } else {
            QVERIFY(!form->Comm1.IsOpen());
            // Back on COM1: the next command is the first thing COM1's unit sees.
            Choose("N4");
            QCOMPARE(Panel(), QStringLiteral(" COM1 打开成功！"));
            Click("Button24");
            QCOMPARE(unit->Receive(6), Hex("FE 01 00 02 00 FF"));
        }
    }

    // --port NAME: the window opens NAME instead of COM1, with the texts the
    // menu shows for that port.
    void startPort_data()
    {
        QTest::addColumn<QString>("name");  // "path": the device's own path
        QTest::addColumn<bool>("opens");
        QTest::newRow("device path") << "path" << true;
        QTest::newRow("COM3") << "COM3" << true;
        QTest::newRow("missing device") << "missing" << false;
    }

    void startPort()
    {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        PtyPair chosen;
        chosen.BindTo(3);
        const QString port = name == "path" ? chosen.Path() : name == "missing" ? QString::fromLocal8Bit(Missing()) : name;
        form = std::make_unique<korvel::TForm1>(port);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        QCOMPARE(Panel(), opens ? QStringLiteral(" %1 打开成功！").arg(port) : QStringLiteral(" %1 打开失败！").arg(port));
        QCOMPARE(form->Comm1.IsOpen(), opens);
        Click("Button23");
        QCOMPARE(unit->ReceiveFor(200), QByteArray());  // COM1's unit
        if (opens)
            QCOMPARE(chosen.Receive(6), Hex("FE 01 00 02 01 FF"));
    }

    // Ports listed by name after the numbered entries report under that name.
    void presentPortUsesItsName()
    {
        OpenWindow();
        PtyPair other;
        form->PresentPortClick(other.Path());
        QCOMPARE(Panel(), QStringLiteral(" %1 打开成功！").arg(other.Path()));
        Click("Button2");
        QCOMPARE(other.Receive(6), Hex("FE 01 00 01 01 FF"));

        const QString missing = QString::fromLocal8Bit(Missing());
        form->PresentPortClick(missing);
        QCOMPARE(Panel(), QStringLiteral(" %1 打开失败！").arg(missing));
    }

    // The unit's line goes away while open: the status bar says so without
    // a command being needed, the window keeps working, and choosing the
    // port again opens it once a device is back.
    void deviceLost()
    {
        OpenWindow();
        unit->HangUp();
        QTRY_COMPARE_WITH_TIMEOUT(Panel(), QStringLiteral(" COM1 设备已断开！"), 20000);
        QVERIFY(!form->Comm1.IsOpen());

        Click("Button23");
        QCOMPARE(Panel(), Echo("FE 01 00 02 01 FF"));

        PtyPair back;
        back.BindTo(1);
        Choose("N4");
        QCOMPARE(Panel(), QStringLiteral(" COM1 打开成功！"));
        Click("Button24");
        QCOMPARE(back.Receive(6), Hex("FE 01 00 02 00 FF"));
    }
};

QTEST_MAIN(KorvelPorts)
#include "tst_korvel_ports.moc"
