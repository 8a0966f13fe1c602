// The korvel window on a unit behind a real network serial server (ser2net)
// that speaks RFC 2217: the window opens COM1 = rfc2217://..., the status
// page asks unit 255 (0xFF in the request) and shows a report with 0xFF in
// it, and the traffic view tells the negotiation as port events.
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "KorvelTestKit.h"
#include "MessageBox.h"
#include "Ser2net.h"
#include "TrafficLog.h"
#include "TrafficRecorder.h"
#include "Unit1.h"

using namespace korveltest;
using seqwidgets::TrafficRecorder;

class KorvelRfc2217 : public QObject {
    Q_OBJECT

private slots:
    void statusPage()
    {
        if (seqtest::Ser2net::Program().isEmpty())
            QFAIL("ser2net is not installed (scripts/install-deps.sh test installs it)");
        QStringList boxes;
        seqwidgets::SetMessageSink([&boxes](const QString& text) { boxes << text; });
        PtyPair unit;
        QVERIFY(unit.IsValid());
        seqtest::Ser2net server;
        QVERIFY2(server.Start(unit.Path()), qPrintable(server.Log()));
        qputenv("SEQ_COM1", server.Rfc2217Name().toLocal8Bit());

        korvel::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QMenuBar* bar = form.menuBar();
        bar->actions().last()->menu()->actions().first()->trigger();
        auto* log = form.findChild<seqwidgets::TrafficLog*>("TrafficLog");
        QVERIFY(log);
        TrafficRecorder* rows = log->Recorder();
        auto meaningOf = [rows](int row) { return rows->data(rows->index(row, TrafficRecorder::MeaningColumn)).toString(); };
        // ser2net leaves DTR and RTS unanswered on a pseudo-terminal; the
        // window opens all the same, once the line is set.
        QTRY_VERIFY_WITH_TIMEOUT(rows->rowCount() >= 2 && meaningOf(rows->rowCount() - 1) == "COM1 打开成功！", 10000);
        QStringList told;
        for (int r = 0; r < rows->rowCount(); ++r)
            told << meaningOf(r);
        QVERIFY2(told.contains("COM1 服务器已将线路设为 9600 8N1（RFC 2217）"), qPrintable(told.join('\n')));
        QVERIFY(boxes.isEmpty());

        QVERIFY(Apply(&form, "SpinEdit6=255"));
        QTest::mouseClick(form.findChild<QPushButton*>("Button26"), Qt::LeftButton);
        QCOMPARE(unit.Receive(6), Hex("FE 01 FF 00 00 FF"));
        QVERIFY(unit.Send(Hex("FE FF 00 00 0A 00 FF 0C 02 00 01 00 00 00 00 00 00 FF")));
        QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{"查看设备 255 状态完成！"}, 10000);
        for (const QString& shown : {"SpinEdit6=255", "Edit1=10.0.255.12", "Edit2=正在开机", "Edit3=断开", "Edit4=闭合"}) {
            const QString name = shown.section('=', 0, 0);
            QCOMPARE(name + '=' + Shown(&form, name), shown);
        }
        // Nothing more reached the unit: no Telnet, no doubled byte.
        QCOMPARE(unit.ReceiveFor(300), QByteArray());
        seqwidgets::SetMessageSink({});
    }
};

QTEST_MAIN(KorvelRfc2217)
#include "tst_korvel_rfc2217.moc"
