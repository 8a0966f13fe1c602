// power end to end: the real setup window, in this process, talks over a
// pseudo-terminal to power-sim, a simulated sequencer in a process of its
// own. Every menu entry and button is used; each check looks at both sides:
// what the unit now keeps (its state lines) and what the window shows of
// its answers (lists, fields, boxes, status bar).
#include <QtTest>

#include <QLineEdit>

#include <memory>

#include "E2eKit.h"
#include "ListCombo.h"
#include "SimProcess.h"
#include "Unit1.h"

using seqwidgets::ListCombo;

class TestE2ePower : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<BoxRecorder> boxes;
    std::unique_ptr<power::TForm1> w;
    std::unique_ptr<QSignalSpy> chunks;  // what reached the window from the line
    std::unique_ptr<LinkTrace> trace;

    void open(const QStringList& simArgs)
    {
        sim = startSim(simArgs);
        QVERIFY(sim);
        qputenv("SEQ_COM1", sim->Link().toLocal8Bit());
        boxes = std::make_unique<BoxRecorder>();
        w = std::make_unique<power::TForm1>();
        chunks = std::make_unique<QSignalSpy>(&w->CommTavro, &device::Line::ReceiveData);
        trace = std::make_unique<LinkTrace>(&w->CommTavro);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->CommTavro.IsOpen());
        QCOMPARE(boxes->Texts, QStringList());
    }

    static std::unique_ptr<SimProcess> startSim(const QStringList& args, const QString& link = QStringLiteral("unit"))
    {
        auto s = std::make_unique<SimProcess>();
        if (!s->Start(QStringLiteral(POWER_SIM), QStringList{"--time-scale", "0.01", "--noise", "0"} + args, link)) {
            qWarning("power-sim did not start");
            return nullptr;
        }
        return s;
    }

    QLineEdit* edit(int n) const { return Find<QLineEdit>(w.get(), QStringLiteral("Edit%1").arg(n)); }
    ListCombo* list(int n) const { return Find<ListCombo>(w.get(), QStringLiteral("ComboBox%1").arg(n)); }
    QStringList edits(int first, int count = 10) const
    {
        QStringList t;
        for (int i = first; i < first + count; ++i) {
            t << edit(i)->text();
        }
        return t;
    }
    QList<int> positions(int first, int count) const
    {
        QList<int> p;
        for (int i = first; i < first + count; ++i) {
            p << list(i)->currentIndex();
        }
        return p;
    }
    void setPositions(int first, const QList<int>& p)
    {
        for (int i = 0; i < p.size(); ++i) {
            list(first + i)->SetPosition(p.at(i));
        }
    }
    QList<int> simList(const char* key) const { return Ints(sim->State().value(key)); }

    QStringList snapshot() const
    {
        QStringList s = edits(1, 30);
        for (int n = 22; n <= 41; ++n) {
            s << list(n)->currentText() + '@' + QString::number(list(n)->currentIndex());
        }
        s << PanelText(w.get());
        return s;
    }

    // Presses a button (or runs a handler) and waits for the box it brings.
    void expectBox(const std::function<void()>& command, const QString& text)
    {
        const qsizetype before = boxes->Texts.size();
        command();
        QTRY_COMPARE(boxes->Texts.size(), before + 1);
        QCOMPARE(boxes->Texts.last(), text);
    }

    static QStringList repeat(const QString& text, int n) { return QStringList(n, text); }

private slots:
    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            DumpExchange(sim.get(), trace.get(), boxes.get());
        }
        trace.reset();
        chunks.reset();
        w.reset();
        boxes.reset();
        if (sim) {
            QVERIFY2(sim->Stop(), "the simulator did not end cleanly");
        }
        sim.reset();
    }

    // "系统控制", "电源控制" (every outlet, both ways, and the screen),
    // "帮助" and "退出".
    void menuCommands()
    {
        open({});

        Trigger(w.get(), "N13");
        QCOMPARE(PanelText(w.get()), QStringLiteral("A0 01 A9 90 01 B1 "));
        QTRY_COMPARE(sim->State().value("system").toInt(), 1);
        QCOMPARE(simList("outlets"), QList<int>(8, 1));
        Trigger(w.get(), "N14");
        QCOMPARE(PanelText(w.get()), QStringLiteral("A0 01 A9 90 00 B1 "));
        QTRY_COMPARE(sim->State().value("system").toInt(), 0);
        QCOMPARE(simList("outlets"), QList<int>(8, 0));
        // Both were acknowledged, neither acknowledgement opens a box.
        QTRY_COMPARE(chunks->size(), 2);
        QCOMPARE(boxes->Texts, QStringList());

        for (int k = 1; k <= 8; ++k) {
            expectBox([&] { Trigger(w.get(), QStringLiteral("N%1").arg(22 + 2 * k)); }, "操作成功！");
            QCOMPARE(simList("outlets").at(k - 1), 1);
        }
        QCOMPARE(PanelText(w.get()), QStringLiteral("A0 01 A9 93 08 01 B1 "));
        for (int k = 1; k <= 8; ++k) {
            expectBox([&] { Trigger(w.get(), QStringLiteral("N%1").arg(23 + 2 * k)); }, "操作成功！");
            QCOMPARE(simList("outlets").at(k - 1), 0);
        }

        Trigger(w.get(), "N42");
        QTRY_COMPARE(sim->State().value("screen").toString(), QStringLiteral("down"));
        Trigger(w.get(), "N41");
        QTRY_COMPARE(sim->State().value("screen").toString(), QStringLiteral("up"));
        QTRY_COMPARE(sim->State().value("screenMoving").toBool(), false);
        QCOMPARE(PanelText(w.get()), QStringLiteral("A0 01 A9 92 01 B1 "));

        const qsizetype requests = sim->Events("request").size();
        expectBox([&] { Trigger(w.get(), "N44"); }, power::TForm1::VersionText());
        QCOMPARE(boxes->Texts.size(), 17);
        QTRY_COMPARE(chunks->size(), sim->Writes().size());
        QCOMPARE(sim->Events("request").size(), requests);  // the version box asks nothing

        Trigger(w.get(), "N2");
        QTRY_VERIFY(!w->isVisible());
    }

    // Delay tables: what the lists save is what the unit keeps, and what a
    // read brings back into the lists. "系统开" then follows the saved table.
    void delayTablesRoundTrip()
    {
        open({});

        expectBox([&] { Click(w.get(), "Button20"); }, "查看继电器开延时数据成功！");
        QCOMPARE(positions(22, 10), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));

        const QList<int> on{9, 0, 25, 3, 4, 5, 6, 7};
        setPositions(22, on);
        expectBox([&] { Click(w.get(), "Button21"); }, "保存成功！");
        QCOMPARE(simList("switchOn"), on + QList<int>({0, 0}));

        const QList<int> off{0, 1, 255, 30, 4, 5, 6, 7, 12};
        setPositions(32, off);
        expectBox([&] { Click(w.get(), "Button23"); }, "保存成功！");
        QCOMPARE(simList("switchOff"), off + QList<int>({12}));

        setPositions(22, QList<int>(10, 0));
        setPositions(32, QList<int>(10, 0));
        expectBox([&] { Click(w.get(), "Button20"); }, "查看继电器开延时数据成功！");
        QCOMPARE(positions(22, 10), on + QList<int>({0, 0}));
        QCOMPARE(list(23)->currentText(), QStringLiteral("不打开"));
        expectBox([&] { Click(w.get(), "Button22"); }, "查看继电器关延时数据成功！");
        QCOMPARE(positions(32, 10), off + QList<int>({12}));
        QCOMPARE(list(34)->currentText(), QStringLiteral("255"));

        // Outlet 2 has no switch-on delay: "系统开" leaves it off.
        Trigger(w.get(), "N13");
        QTRY_COMPARE_WITH_TIMEOUT(sim->State().value("system").toInt(), 1, 10000);
        QCOMPARE(simList("outlets"), QList<int>({1, 0, 1, 1, 1, 1, 1, 1}));
    }

    // Thresholds typed into the fields are kept by the unit and read back;
    // currents and alarm states (behind the disabled buttons) follow the
    // outlets and those thresholds, shown without a box.
    void thresholdsCurrentsAndAlarms()
    {
        open({"--loads", "120,350,800,1500,230,60,900,400"});

        expectBox([&] { Click(w.get(), "Button1"); }, "查看成功！");
        QCOMPARE(edits(1), repeat("2000", 8) + QStringList({"1000", "8000"}));

        const QStringList typed{"100", "65535", " 500 ", "0", "2000", "2000", "2000", "2000", "1000", "1000"};
        for (int i = 0; i < 10; ++i) {
            edit(1 + i)->setText(typed.at(i));
        }
        expectBox([&] { Click(w.get(), "Button2"); }, "保存成功！");
        QCOMPARE(simList("thresholds"), QList<int>({100, 65535, 500, 0, 2000, 2000, 2000, 2000, 1000, 1000}));
        for (int i = 1; i <= 10; ++i) {
            edit(i)->clear();
        }
        expectBox([&] { Click(w.get(), "Button1"); }, "查看成功！");
        QCOMPARE(edits(1), QStringList({"100", "65535", "500", "0", "2000", "2000", "2000", "2000", "1000", "1000"}));

        expectBox([&] { Trigger(w.get(), "N24"); }, "操作成功！");  // outlet 1 on: 120 mA
        expectBox([&] { Trigger(w.get(), "N28"); }, "操作成功！");  // outlet 3 on: 800 mA
        QVERIFY(!Find<QPushButton>(w.get(), "Button3")->isEnabled());
        QVERIFY(!Find<QPushButton>(w.get(), "Button4")->isEnabled());
        const qsizetype requests = sim->Events("request").size();
        Click(w.get(), "Button3");
        Click(w.get(), "Button4");
        QTest::qWait(200);
        QCOMPARE(sim->Events("request").size(), requests);

        // Enabled, the same buttons read the unit.
        const qsizetype boxesBefore = boxes->Texts.size();
        Find<QPushButton>(w.get(), "Button3")->setEnabled(true);
        Find<QPushButton>(w.get(), "Button4")->setEnabled(true);
        Click(w.get(), "Button3");
        QTRY_COMPARE(edits(11), QStringList({"120", "0", "800", "0", "0", "0", "0", "0", "0", "920"}));
        Click(w.get(), "Button4");
        QTRY_COMPARE(edits(21), QStringList({"报警", "正常", "报警", "正常", "正常", "正常", "正常", "正常", "正常", "正常"}));
        QTest::qWait(200);
        QCOMPARE(boxes->Texts.size(), boxesBefore);
    }

    // A unit that reports on its own: the alarm page follows it live.
    void pushedReadingsShowLive()
    {
        open({"--push", "--push-interval", "300", "--loads", "1500"});
        expectBox([&] { Trigger(w.get(), "N30"); }, "操作成功！");  // outlet 4 on
        QTRY_COMPARE_WITH_TIMEOUT(edit(14)->text(), QStringLiteral("1500"), 10000);
        QTRY_COMPARE(edit(24)->text(), QStringLiteral("正常"));

        sim->Command("load 4 2500");  // over its 2000 mA threshold
        QTRY_COMPARE_WITH_TIMEOUT(edit(14)->text(), QStringLiteral("2500"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(edit(24)->text(), QStringLiteral("报警"), 10000);
        QCOMPARE(edit(20)->text(), QStringLiteral("2500"));
        QCOMPARE(boxes->Texts, QStringList({"操作成功！"}));
    }

    // "串口1".."串口8" switch to the unit behind each port.
    void portMenu()
    {
        open({"--thresholds", "1,1,1,1,1,1,1,1,1,1"});
        const std::unique_ptr<SimProcess> other = startSim({"--thresholds", "2,2,2,2,2,2,2,2,2,2"}, "other");
        QVERIFY(other);
        for (int n = 1; n <= 8; ++n) {
            qputenv(qPrintable(QStringLiteral("SEQ_COM%1").arg(n)),
                    (n % 2 ? sim->Link() : other->Link()).toLocal8Bit());
        }
        for (int n = 1; n <= 8; ++n) {
            Trigger(w.get(), QStringLiteral("N%1").arg(3 + n));
            QVERIFY(w->CommTavro.IsOpen());
            edit(1)->clear();
            expectBox([&] { Click(w.get(), "Button1"); }, "查看成功！");
            QCOMPARE(edit(1)->text(), n % 2 ? QStringLiteral("1") : QStringLiteral("2"));
        }
        QCOMPARE(sim->Events("request").size(), 4);
        QCOMPARE(other->Events("request").size(), 4);
    }

    // A reply torn inside its header by a pause longer than 100 ms: two
    // chunks, neither of them a reply; nothing is shown.
    void splitReplyShowsNothing()
    {
        open({});
        sim->Command("split 300 3");
        QTRY_COMPARE(sim->Events("fault").size(), 1);
        Click(w.get(), "Button1");
        QTRY_COMPARE(chunks->size(), 2);
        QCOMPARE(chunks->at(0).at(0).toByteArray(), QByteArray::fromHex("A0A900"));
        QCOMPARE(chunks->at(1).at(0).toByteArray().size(), 22);
        QTest::qWait(200);
        QCOMPARE(edits(1), QStringList(10, QString()));
        QCOMPARE(boxes->Texts, QStringList());

        expectBox([&] { Click(w.get(), "Button1"); }, "查看成功！");
        QCOMPARE(edit(1)->text(), QStringLiteral("2000"));
    }

    void garbageChangesNothing_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("one byte") << 1;
        QTest::newRow("a thresholds reply's length") << 25;
        QTest::newRow("a full chunk") << 2048;
    }

    // Line noise reaches the window and changes nothing in it.
    void garbageChangesNothing()
    {
        QFETCH(int, bytes);
        open({});
        expectBox([&] { Click(w.get(), "Button1"); }, "查看成功！");
        expectBox([&] { Click(w.get(), "Button20"); }, "查看继电器开延时数据成功！");
        const QStringList before = snapshot();
        const qsizetype chunksBefore = chunks->size();

        sim->Command(QStringLiteral("garbage %1").arg(bytes));
        QTRY_COMPARE(sim->Events("fault").size(), 1);
        QTRY_COMPARE(BytesReceivedSince(*chunks, chunksBefore), qsizetype(bytes));
        QTest::qWait(200);
        QCOMPARE(snapshot(), before);
        QCOMPARE(boxes->Texts.size(), 2);
    }

    // A flood of table replies: boxes stack up to the limit and no further
    // while none is dismissed; the window works on afterwards.
    void floodIsCapped()
    {
        open({});
        const long long suppressedBefore = seqwidgets::Suppressed();
        constexpr int kFlood = 24;
        HoldBoxesThroughFlood(*boxes, *sim, kFlood);
        sim->Command(QStringLiteral("flood %1 120").arg(kFlood));
        QTRY_VERIFY_WITH_TIMEOUT(sim->Writes().size() == kFlood && seqwidgets::OpenBoxes() == 0, 30000);

        QCOMPARE(boxes->MaxOpen, seqwidgets::kMaxStacked);
        QVERIFY(seqwidgets::Suppressed() > suppressedBefore);
        QCOMPARE(boxes->Texts, repeat("查看成功！", int(boxes->Texts.size())));
        QCOMPARE(edit(10)->text(), QStringLiteral("8000"));

        boxes->HoldUntil = {};
        expectBox([&] { Trigger(w.get(), "N24"); }, "操作成功！");
        QCOMPARE(simList("outlets").at(0), 1);
    }

    // The line hangs up: the status bar says so; a new unit on COM1, chosen
    // again from the menu, answers.
    void hangUpAndRecover()
    {
        open({});
        sim->Command("hangup");
        QTRY_VERIFY_WITH_TIMEOUT(PanelText(w.get()).contains(QStringLiteral("设备已断开")), 15000);
        QVERIFY(PanelText(w.get()).contains(QStringLiteral("COM1")));
        QVERIFY(!w->CommTavro.IsOpen());

        const std::unique_ptr<SimProcess> fresh = startSim({"--thresholds", "7,7,7,7,7,7,7,7,7,7"}, "fresh");
        QVERIFY(fresh);
        qputenv("SEQ_COM1", fresh->Link().toLocal8Bit());
        Trigger(w.get(), "N4");
        QVERIFY(w->CommTavro.IsOpen());
        QCOMPARE(boxes->Texts, QStringList());  // no port error
        expectBox([&] { Click(w.get(), "Button1"); }, "查看成功！");
        QCOMPARE(edits(1), repeat("7", 10));
    }
};

QTEST_MAIN(TestE2ePower)
#include "tst_e2e_power.moc"
