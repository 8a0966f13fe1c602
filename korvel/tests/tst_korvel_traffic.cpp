// The traffic view of the korvel window: the last menu opens it, and the
// frames the window sends and the replies it gets show up decoded, recorded
// from the start whether or not the view was open, worded in the window's
// language.
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "KorvelTestKit.h"
#include "Language.h"
#include "MessageBox.h"
#include "TrafficLog.h"
#include "TrafficRecorder.h"
#include "Unit1.h"

using namespace korveltest;
using seqwidgets::TrafficRecorder;

// Drives one request and one reply per data row through a pseudo-terminal, then reads back what
// the window recorded. Each row sets a field, clicks a button, answers as the unit would and
// expects three recorder rows in order: port opened, request, reply. A fourth row comes from a
// click made while the view is open. Port variables, message sink and language outlast a single
// data row, so a row has to leave them fit for the next one.
class KorvelTraffic : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QStringList boxes;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The path lies in the temporary directory and is never created, so no port name leads to
        // a real device. Each data row later binds COM1 to its own pseudo-terminal.
        for (int n = 1; n <= 8; ++n)
            qputenv("SEQ_COM" + QByteArray::number(n), QFile::encodeName(dir.filePath("none")));
        // With a sink set, confirmation texts land in the list. A real box would wait for a click
        // that nobody makes here.
        seqwidgets::SetMessageSink([this](const QString& text) { boxes << text; });
    }

    void exchangeShowsDecoded_data()
    {
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("englishRequest");
        QTest::addColumn<QString>("englishMeaning");
        QTest::newRow("status") << "SpinEdit6=7" << "Button26" << "查询状态：设备 7"
                                << "FE 07 00 00 01 00 00 03 01 01 00 01 00 00 00 00 01 FF"
                                << "状态报告：设备 7，固件 1.0.0.3，状态 开机，各供电口 闭合 断开 闭合 断开 断开 断开 断开 闭合"
                                << "query status: unit 7"
                                << "status report: unit 7, firmware 1.0.0.3, state On, outlets On Off On Off Off Off Off On";
        // "#1" picks a list position counted from 0, so the second outlet gets 2 seconds while the
        // other seven stay at 1.
        QTest::newRow("power-off timing") << "ComboBox10=#1" << "Button6" << "设置关机时序：设备 1，1 2 1 1 1 1 1 1 秒"
                                          << "FE 01 00 06 FF" << "关机时序已保存：设备 1"
                                          << "set power-off timing: unit 1, 1 2 1 1 1 1 1 1 s"
                                          << "power-off timing stored: unit 1";
        // This chunk has both the FE and FF markers and still counts as no reply; it must be
        // recorded all the same.
        QTest::newRow("nothing decoded") << "SpinEdit4=2" << "Button7" << "闭合供电口：设备 2，供电口 1"
                                         << "FE 02 00 01 01 FF" << "不是回复：无法解码，已忽略"
                                         << "close outlet: unit 2, outlet 1" << "no reply: decodes as nothing, ignored";
    }
    void exchangeShowsDecoded()
    {
        QFETCH(QString, assignment);
        QFETCH(QString, button);
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QFETCH(QString, meaning);
        QFETCH(QString, englishRequest);
        QFETCH(QString, englishMeaning);

        PtyPair unit;
        QVERIFY(unit.IsValid());
        // Must come before the form is constructed, because the window opens COM1 at start.
        unit.BindTo(1);
        korvel::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Before the view is ever opened.
        QVERIFY(Apply(&form, assignment));
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
        // Waiting for the request before answering keeps rows 1 and 2 in order. The power-off
        // request is longer than six bytes, but here it only matters that something arrived.
        QVERIFY(!unit.Receive(6).isEmpty());
        QVERIFY(unit.Send(Hex(reply)));

        // "工具" is the last menu; its one entry opens the view.
        QMenuBar* bar = form.menuBar();
        QAction* tools = bar->actions().last();
        QCOMPARE(tools->text(), QStringLiteral("工具"));
        QCOMPARE(tools->menu()->actions().size(), 1);
        QCOMPARE(tools->menu()->actions().first()->text(), QStringLiteral("通信记录…"));
        tools->menu()->actions().first()->trigger();
        auto* log = form.findChild<seqwidgets::TrafficLog*>("TrafficLog");
        QVERIFY(log);
        QVERIFY(log->isVisible());
        QVERIFY(log->isWindow());
        // The main window has to keep taking clicks while the view is open, as the Button23 click
        // below needs.
        QVERIFY(!log->isModal());

        TrafficRecorder* rows = log->Recorder();
        // The reply comes in through the event loop, so the count is polled until it reaches 3.
        QTRY_COMPARE(rows->rowCount(), 3);
        auto meaningOf = [rows](int row) { return rows->data(rows->index(row, TrafficRecorder::MeaningColumn)).toString(); };
        QCOMPARE(meaningOf(0), QStringLiteral("COM1 打开成功！"));
        QCOMPARE(meaningOf(1), request);
        QCOMPARE(meaningOf(2), meaning);
        QCOMPARE(rows->data(rows->index(2, TrafficRecorder::BytesColumn)).toString(), reply);

        // With the view open, the next frame joins at once.
        QTest::mouseClick(form.findChild<QPushButton*>("Button23"), Qt::LeftButton);
        // No polling here: a sent frame must be recorded by the time the click returns.
        QCOMPARE(rows->rowCount(), 4);
        QCOMPARE(meaningOf(3), QStringLiteral("设备开"));
        QCOMPARE(rows->data(rows->index(3, TrafficRecorder::DirectionColumn)).toString(), QStringLiteral("发送"));

        // The same rows reworded after a switch to English.
        seqwidgets::SetLanguage(seqwidgets::Language::English);
        const QStringList english{meaningOf(1), meaningOf(2), meaningOf(3)};
        // Chinese is restored before the comparison, since a failing QCOMPARE leaves the function
        // at once and would hand English to the following data rows.
        seqwidgets::SetLanguage(seqwidgets::Language::Chinese);
        QCOMPARE(english, (QStringList{englishRequest, englishMeaning, QStringLiteral("device on")}));
    }
};

QTEST_MAIN(KorvelTraffic)
#include "tst_korvel_traffic.moc"
