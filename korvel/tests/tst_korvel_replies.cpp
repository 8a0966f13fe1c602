// Replies of the units: what each writes into the korvel window and which
// box confirms it; real boxes stacked by replies that come through the line;
// and a unit that floods the line with replies.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "KorvelTestKit.h"
#include "ListCombo.h"
#include "MessageBox.h"
#include "StatusPanel.h"
#include "Unit1.h"

using namespace korveltest;

namespace {

// A real status report of unit `address`: version 1.2.0.5, unit state `state`,
// outlets 1, 3 and 8 closed.
QByteArray StatusReport(int address, int state)
{
    QByteArray r = Hex("FE 00 00 00 01 02 00 05 00 01 00 01 00 00 00 00 01 FF");
    r[1] = char(address);
    r[8] = char(state);
    return r;
}

}  // namespace

class KorvelReplies : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PtyPair> unit;
    std::unique_ptr<korvel::TForm1> form;

private slots:
    void init()
    {
        unit = std::make_unique<PtyPair>();
        QVERIFY(unit->IsValid());
        unit->BindTo(1);
        form = std::make_unique<korvel::TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup()
    {
        form.reset();
        unit.reset();
        seqwidgets::SetMessageSink({});
    }

    void reply_data()
    {
        QTest::addColumn<QStringList>("before");   // fields filled in before the reply
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QStringList>("after");    // "Name=text" the fields show afterwards
        QTest::addColumn<QString>("box");          // empty: no box

        QTest::newRow("address report") << QStringList{} << "FE 00 00 00 05 FF"
                                        << QStringList{"SpinEdit1=5"} << "查看设备地址完成！";
        QTest::newRow("address report 0") << QStringList{"SpinEdit1=77"} << "FE 00 00 00 00 FF"
                                          << QStringList{"SpinEdit1=1"} << "查看设备地址完成！";
        QTest::newRow("address stored") << QStringList{"SpinEdit1=77"} << "FE 00 00 01 FF"
                                        << QStringList{"SpinEdit1=77"} << "设置设备地址完成！";
        QTest::newRow("status report")
            << QStringList{"SpinEdit6=4", "Edit1=old"}
            << "FE 05 00 00 01 02 00 05 01 01 00 01 00 00 00 00 01 FF"
            << QStringList{"SpinEdit6=5", "Edit1=1.2.0.5", "Edit2=开机", "Edit3=闭合", "Edit4=断开",
                           "Edit5=闭合", "Edit6=断开", "Edit7=断开", "Edit8=断开", "Edit9=断开", "Edit10=闭合"}
            << "查看设备 5 状态完成！";
        QTest::newRow("status states") << QStringList{"SpinEdit6=4"}
                                       << "FE 09 00 00 0A 00 FF 0C 02 00 01 00 00 00 00 00 00 FF"
                                       << QStringList{"SpinEdit6=9", "Edit1=10.0.255.12", "Edit2=正在开机",
                                                      "Edit3=断开", "Edit4=闭合"}
                                       << "查看设备 9 状态完成！";
        QTest::newRow("status 正在关机") << QStringList{}
                                        << "FE 0A 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00 FF"
                                        << QStringList{"Edit2=正在关机"} << "查看设备 10 状态完成！";
        QTest::newRow("power-on report")
            << QStringList{"SpinEdit2=1", "ComboBox1=#7"}
            << "FE 02 00 03 00 FF 05 01 1E 00 02 03 FF"
            << QStringList{"SpinEdit2=2", "ComboBox1=不供电", "ComboBox2=255", "ComboBox3=5", "ComboBox4=1",
                           "ComboBox5=30", "ComboBox6=不供电", "ComboBox7=2", "ComboBox8=3"}
            << "查看设备 2 开机时序完成！";
        QTest::newRow("power-on stored") << QStringList{"SpinEdit2=9"} << "FE 03 00 04 FF"
                                         << QStringList{"SpinEdit2=3"} << "设置设备 3开机时序完成！";
        QTest::newRow("power-off report")
            << QStringList{"SpinEdit3=1", "ComboBox9=#5"}
            << "FE 04 00 05 00 01 FF 1E 02 03 04 05 FF"
            << QStringList{"SpinEdit3=4", "ComboBox9=", "ComboBox10=1", "ComboBox11=255", "ComboBox12=30",
                           "ComboBox13=2", "ComboBox16=5"}
            << "查看设备 4关机时序完成！";
        QTest::newRow("power-off stored") << QStringList{} << "FE FF 00 06 FF"
                                          << QStringList{"SpinEdit3=255"} << "设置设备 255关机时序完成！";
        QTest::newRow("two replies in one chunk") << QStringList{}
                                                  << "FE 00 00 00 05 FF FE 00 00 01 FF"
                                                  << QStringList{"SpinEdit1=5"} << "查看设备地址完成！";

        // Answers to the commands that carry no data, and what is no reply.
        const QStringList untouched{"SpinEdit1=7", "SpinEdit2=7", "SpinEdit3=7", "SpinEdit6=7", "Edit1=x",
                                    "ComboBox1=#3", "ComboBox9=#3"};
        const QStringList unchanged{"SpinEdit1=7", "SpinEdit2=7", "SpinEdit3=7", "SpinEdit6=7", "Edit1=x",
                                    "ComboBox1=3", "ComboBox9=4"};
        QTest::newRow("close outlet answer") << untouched << "FE 0C 00 01 03 FF" << unchanged << "";
        QTest::newRow("open outlet answer") << untouched << "FE 0C 00 02 03 FF" << unchanged << "";
        QTest::newRow("linked switch answer") << untouched << "FE 03 00 07 01 02 FF" << unchanged << "";
        QTest::newRow("device power answer") << untouched << "FE 00 00 02 01 FF" << unchanged << "";
        QTest::newRow("address-0 timing query") << untouched << "FE 00 00 03 00 FF" << unchanged << "";
        QTest::newRow("no end marker") << untouched << "FE 00 00 00 05 FF 00" << unchanged << "";
        QTest::newRow("no start marker") << untouched << "00 FE 00 00 00 05 FF" << unchanged << "";
        QTest::newRow("one byte") << untouched << "FF" << unchanged << "";
        QTest::newRow("short status report") << untouched << "FE 05 00 00 01 FF" << unchanged << "";
    }

    void reply()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, chunk);
        QFETCH(QStringList, after);
        QFETCH(QString, box);

        for (const QString& f : before)
            QVERIFY2(Apply(form.get(), f), qPrintable(f));

        // The box is opened after the window shows the values.
        QStringList boxes;
        QStringList shownAtBox;
        seqwidgets::SetMessageSink([&](const QString& text) {
            boxes << text;
            for (const QString& f : after)
                shownAtBox << f.left(f.indexOf('=') + 1) + Shown(form.get(), f.left(f.indexOf('=')));
        });

        form->Comm1ReceiveData(Hex(chunk));

        for (const QString& f : after) {
            const QString name = f.left(f.indexOf('='));
            QCOMPARE(name + '=' + Shown(form.get(), name), f);
        }
        if (box.isEmpty()) {
            QVERIFY(boxes.isEmpty());
        } else {
            QCOMPARE(boxes, QStringList{box});
            QCOMPARE(shownAtBox, after);
        }
    }

    // A power-off report of 0 leaves the outlet's list blank; reading a unit,
    // changing one outlet and saving sends the blank outlet back as 0x00
    // (its list position -1 plus 1) and the changed one with its new value.
    void powerOffReportRoundTrips()
    {
        QStringList boxes;
        seqwidgets::SetMessageSink([&](const QString& text) { boxes << text; });
        form->Comm1ReceiveData(Hex("FE 04 00 05 00 05 0A 01 01 01 01 FF FF"));
        auto* list = form->findChild<QComboBox*>("ComboBox9");
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->currentText(), QString());
        QVERIFY(Apply(form.get(), "ComboBox11=#29"));  // outlet 3: 30 s
        QTest::mouseClick(form->findChild<QPushButton*>("Button6"), Qt::LeftButton);
        QCOMPARE(boxes, QStringList{"查看设备 4关机时序完成！"});
        QCOMPARE(unit->Receive(13).toHex(' '), Hex("FE 01 04 06 00 05 1E 01 01 01 01 FF FF").toHex(' '));
    }

    // Two replies through the line, the second while the first one's box is
    // open: it is handled at once, its box on top, the window showing its
    // values. The test reads and dismisses the boxes as a user would.
    void boxesStackThroughTheLine()
    {
        QStringList texts;
        QList<QPointer<QMessageBox>> seen;
        QString spinAtSecondBox;
        bool firstOpenUnderSecond = false;
        QTimer user;
        user.setInterval(20);
        connect(&user, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen.contains(box))
                return;
            seen << box;
            texts << box->text();
            if (seen.size() == 1) {
                unit->Send(StatusReport(9, 2));  // the second reply, while box 1 is open
                return;
            }
            spinAtSecondBox = Shown(form.get(), "SpinEdit6");
            firstOpenUnderSecond = seen.first() && seen.first()->isVisible();
            // Dismiss both, top first, by clicking OK.
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            QTimer::singleShot(50, this, [&] {
                if (seen.first())
                    QTest::mouseClick(seen.first()->button(QMessageBox::Ok), Qt::LeftButton);
            });
        });
        user.start();

        unit->Send(StatusReport(5, 1));
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 20000);
        user.stop();

        QCOMPARE(texts, (QStringList{"查看设备 5 状态完成！", "查看设备 9 状态完成！"}));
        QVERIFY(firstOpenUnderSecond);
        QCOMPARE(spinAtSecondBox, QStringLiteral("9"));
        QCOMPARE(Shown(form.get(), "SpinEdit6"), QStringLiteral("9"));
        QCOMPARE(Shown(form.get(), "Edit2"), QStringLiteral("正在开机"));
        QCOMPARE(seqwidgets::OpenBoxes(), 0);
    }

    // A unit that keeps answering: thousands of replies that each want a box
    // arrive while boxes are open. At most kMaxStacked boxes stand open, the
    // window keeps every reply's values, and it still works afterwards.
    void floodOfReplies()
    {
        constexpr int kChunks = 3000;
        const long long suppressedBefore = seqwidgets::Suppressed();
        int sent = 0;
        int mostOpen = 0;
        std::function<void()> feed = [&] {
            if (sent == kChunks)
                return;
            ++sent;
            QTimer::singleShot(0, this, feed);  // the next one, handled inside whatever box is open
            mostOpen = std::max(mostOpen, seqwidgets::OpenBoxes());
            form->Comm1ReceiveData(StatusReport(sent % 255 + 1, sent % 4));
        };
        // Once all are in, the user clicks OK on every box.
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, this, [&] {
            mostOpen = std::max(mostOpen, seqwidgets::OpenBoxes());
            if (sent < kChunks)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        user.start();
        QTimer::singleShot(0, this, feed);

        QTRY_COMPARE_WITH_TIMEOUT(sent, kChunks, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(seqwidgets::OpenBoxes(), 0, 60000);
        user.stop();

        QCOMPARE(mostOpen, seqwidgets::kMaxStacked);
        QCOMPARE(seqwidgets::Suppressed() - suppressedBefore, kChunks - seqwidgets::kMaxStacked);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // The last reply's values are shown.
        QCOMPARE(Shown(form.get(), "SpinEdit6"), QString::number(kChunks % 255 + 1));
        QCOMPARE(Shown(form.get(), "Edit2"), QStringLiteral("待机"));  // kChunks % 4 == 0
        // And the window still answers the user and the line.
        QTest::mouseClick(form->findChild<QPushButton*>("Button23"), Qt::LeftButton);
        QCOMPARE(unit->Receive(6), Hex("FE 01 00 02 01 FF"));
        QCOMPARE(form->findChild<seqwidgets::StatusPanel*>("SB1")->PanelText(), Echo("FE 01 00 02 01 FF"));
    }
};

QTEST_MAIN(KorvelReplies)
#include "tst_korvel_replies.moc"
