// The traffic view of the power window: the last menu opens it, and the
// frames the window sends and the replies it gets show up decoded, recorded
// from the start whether or not the view was open, worded in the window's
// language.
#include <QAction>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include "Language.h"
#include "MessageBox.h"
#include "PtyPair.h"
#include "TrafficLog.h"
#include "TrafficRecorder.h"
#include "Unit1.h"

using seqtest::PtyPair;
using seqwidgets::TrafficRecorder;

// Drives a real TForm1 against a pseudo-terminal standing in for the unit. Each data row builds
// its own PtyPair and form, so each one expects the same three rows before the view is opened.
class PowerTraffic : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Texts given to the message sink; the lambda set in initTestCase appends here, so it needs
    // this object alive.
    QStringList boxes;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // SEQ_COM1 to SEQ_COM8 first all name a path that this test never creates; BindTo(1) comes
        // later, once per data row.
        for (int n = 1; n <= 8; ++n)
            qputenv("SEQ_COM" + QByteArray::number(n), QFile::encodeName(dir.filePath("none")));
        seqwidgets::SetMessageSink([this](const QString& text) { boxes << text; });
    }

    void exchangeShowsDecoded_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("request");
        // Hex text serves twice: fromHex makes the bytes to send, and the Bytes column must equal
        // the text itself, so upper case and single spaces matter.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("englishRequest");
        QTest::addColumn<QString>("englishMeaning");
        QTest::newRow("system on") << "N13" << "系统开" << QByteArray("A0 A9 00 93 00 01") << "操作完成"
                                   << "system on" << "operation done";
        // After 98 come only 00 64 00, yet ten currents are expected: 0x64 = 100, then nine zeros,
        // so values the reply lacks show as 0.
        QTest::newRow("outlet 3 off") << "N29" << "电源 3 关" << QByteArray("A0 A9 00 98 00 64 00")
                                      << "实时电流：100 0 0 0 0 0 0 0 0 0 mA" << "outlet 3 off"
                                      << "currents: 100 0 0 0 0 0 0 0 0 0 mA";
        // The ten bytes after 99 are one state each: 00 normal, 01 alarm, and the ninth, 07, is
        // worded as unknown with its code.
        QTest::newRow("alarm states") << "N41" << "幕升" << QByteArray("A0 A9 00 99 00 01 00 00 00 00 00 00 07 01")
                                      << "报警信息：正常 报警 正常 正常 正常 正常 正常 正常 未知(7) 报警" << "screen up"
                                      << "alarm states: Normal Alarm Normal Normal Normal Normal Normal Normal Unknown (7) Alarm";
        // Starts A0 01 where the other replies start A0 A9: it decodes as nothing but must still
        // get its own row.
        QTest::newRow("screen up") << "N41" << "幕升" << QByteArray("A0 01 A9 92 01 B1") << "不是回复：无法解码，已忽略"
                                   << "screen up" << "no reply: decodes as nothing, ignored";
    }
    void exchangeShowsDecoded()
    {
        QFETCH(QString, item);
        QFETCH(QString, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, meaning);
        QFETCH(QString, englishRequest);
        QFETCH(QString, englishMeaning);

        PtyPair unit;
        QVERIFY(unit.IsValid());
        // Bound before the form exists, because row 0 expects COM1 to be opened without the test
        // asking for it.
        unit.BindTo(1);
        power::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Before the view is ever opened.
        form.findChild<QAction*>(item)->trigger();
        // Waiting for the request before replying keeps the request in row 1 and the reply in row
        // 2.
        QVERIFY(!unit.Receive(6).isEmpty());
        QVERIFY(unit.Send(QByteArray::fromHex(reply)));

        // "工具" is the last menu; its one entry opens the view.
        QAction* tools = form.menuBar()->actions().last();
        QCOMPARE(tools->text(), QStringLiteral("工具"));
        QCOMPARE(tools->menu()->actions().size(), 1);
        QCOMPARE(tools->menu()->actions().first()->text(), QStringLiteral("通信记录…"));
        tools->menu()->actions().first()->trigger();
        auto* log = form.findChild<seqwidgets::TrafficLog*>("TrafficLog");
        QVERIFY(log);
        QVERIFY(log->isVisible());
        QVERIFY(log->isWindow());
        QVERIFY(!log->isModal());

        TrafficRecorder* rows = log->Recorder();
        // The reply arrives through the event loop, so this polls until port opening, request and
        // reply are all there.
        QTRY_COMPARE(rows->rowCount(), 3);
        auto meaningOf = [rows](int row) { return rows->data(rows->index(row, TrafficRecorder::MeaningColumn)).toString(); };
        QCOMPARE(meaningOf(0), QStringLiteral("COM1 打开成功！"));
        QCOMPARE(meaningOf(1), request);
        QCOMPARE(meaningOf(2), meaning);
        QCOMPARE(rows->data(rows->index(2, TrafficRecorder::BytesColumn)).toString(), QString::fromLatin1(reply));

        // With the view open, the next frame joins at once.
        form.findChild<QAction*>("N14")->trigger();
        // A plain compare, without polling: the sent frame has to be recorded by the time
        // trigger() returns.
        QCOMPARE(rows->rowCount(), 4);
        QCOMPARE(meaningOf(3), QStringLiteral("系统关"));

        // The same rows reworded after a switch to English.
        seqwidgets::SetLanguage(seqwidgets::Language::English);
        // The texts are copied and Chinese is restored before comparing, since a failing QCOMPARE
        // returns at once and would leave English set for the next data row.
        const QStringList english{meaningOf(1), meaningOf(2), meaningOf(3)};
        seqwidgets::SetLanguage(seqwidgets::Language::Chinese);
        QCOMPARE(english, (QStringList{englishRequest, englishMeaning, QStringLiteral("system off")}));
    }
};

QTEST_MAIN(PowerTraffic)
#include "tst_power_traffic.moc"
