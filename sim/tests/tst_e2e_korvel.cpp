// korvel end to end: the real console window, in this process, talks over a
// pseudo-terminal to korvel-sim, a bus of simulated units in a process of
// its own. Every button and menu entry is used; each check looks at both
// sides: what the units now keep (their state lines) and what the window
// shows of their answers (fields, lists, boxes, status bar).
#include <QtTest>

#include <QLineEdit>

#include <memory>

#include "AddressSpinEdit.h"
#include "E2eKit.h"
#include "ListCombo.h"
#include "SimProcess.h"
#include "Unit1.h"

using seqwidgets::AddressSpinEdit;
using seqwidgets::ListCombo;

class TestE2eKorvel : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<BoxRecorder> boxes;
    std::unique_ptr<korvel::TForm1> w;
    std::unique_ptr<QSignalSpy> chunks;  // what reached the window from the line
    std::unique_ptr<LinkTrace> trace;

    // A bus on COM1, then the window.
    void open(const QStringList& simArgs)
    {
        sim = startSim(simArgs);
        QVERIFY(sim);
        qputenv("SEQ_COM1", sim->Link().toLocal8Bit());
        boxes = std::make_unique<BoxRecorder>();
        w = std::make_unique<korvel::TForm1>();
        chunks = std::make_unique<QSignalSpy>(&w->Comm1, &device::Line::ReceiveData);
        trace = std::make_unique<LinkTrace>(&w->Comm1);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(PanelText(w.get()), QStringLiteral(" COM1 打开成功！"));
    }

    static std::unique_ptr<SimProcess> startSim(const QStringList& args, const QString& link = QStringLiteral("unit"))
    {
        auto s = std::make_unique<SimProcess>();
        if (!s->Start(QStringLiteral(KORVEL_SIM), QStringList{"--time-scale", "0.01"} + args, link)) {
            qWarning("korvel-sim did not start");
            return nullptr;
        }
        return s;
    }

    QJsonObject unit(int address) const
    {
        for (const QJsonValue& u : sim->State().value("units").toArray()) {
            if (u.toObject().value("address").toInt() == address) {
                return u.toObject();
            }
        }
        return {};
    }
    QList<int> outlets(int address) const { return Ints(unit(address).value("outlets")); }

    AddressSpinEdit* spin(int n) const { return Find<AddressSpinEdit>(w.get(), QStringLiteral("SpinEdit%1").arg(n)); }
    ListCombo* list(int n) const { return Find<ListCombo>(w.get(), QStringLiteral("ComboBox%1").arg(n)); }
    QStringList fields() const
    {
        QStringList texts;
        for (int i = 1; i <= 10; ++i) {
            texts << Find<QLineEdit>(w.get(), QStringLiteral("Edit%1").arg(i))->text();
        }
        return texts;
    }
    QList<int> positions(int first) const
    {
        QList<int> p;
        for (int i = first; i < first + 8; ++i) {
            p << list(i)->currentIndex();
        }
        return p;
    }
    void setPositions(int first, const QList<int>& p)
    {
        for (int i = 0; i < 8; ++i) {
            list(first + i)->SetPosition(p.at(i));
        }
    }

    // Everything the window shows, for "nothing changed".
    QStringList snapshot() const
    {
        QStringList s = fields();
        for (int n = 1; n <= 6; ++n) {
            s << spin(n)->text();
        }
        for (int n = 1; n <= 18; ++n) {
            s << list(n)->currentText() + '@' + QString::number(list(n)->currentIndex());
        }
        s << PanelText(w.get());
        return s;
    }

    // Status of one unit through the status page; waits for its box.
    void queryStatus(int address)
    {
        const qsizetype before = boxes->Texts.size();
        spin(6)->SetAddress(address);
        Click(w.get(), "Button26");
        QTRY_COMPARE(boxes->Texts.size(), before + 1);
        QCOMPARE(boxes->Texts.last(), QStringLiteral("查看设备 %1 状态完成！").arg(address));
    }

    static QStringList repeat(const char* text, int n) { return QStringList(n, QString::fromUtf8(text)); }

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

    // "设备开"/"设备关" reach every unit on the bus and run their sequences;
    // each outlet button and the linked switch change the addressed unit
    // only. Acknowledgements open no box; status reports fill the page.
    void powerAndOutletCommands()
    {
        open({"--units", "1,5", "--firmware", "4.3.2.1"});

        Click(w.get(), "Button23");
        QCOMPARE(PanelText(w.get()), QStringLiteral(" FE 01 00 02 01 FF "));
        QTRY_COMPARE(unit(1).value("state").toInt(), 1);
        QTRY_COMPARE(unit(5).value("state").toInt(), 1);
        QCOMPARE(outlets(5), QList<int>(8, 1));
        QTRY_COMPARE(chunks->size(), 1);  // the acknowledgement
        queryStatus(5);
        QCOMPARE(fields(), QStringList({"4.3.2.1", "开机"}) + repeat("闭合", 8));

        // "供电k断开" on unit 5, one after the other; unit 1 keeps its outlets.
        spin(4)->SetAddress(5);
        for (int k = 1; k <= 8; ++k) {
            Click(w.get(), QStringLiteral("Button%1").arg(8 + 2 * (k - 1)));
            QTRY_COMPARE(outlets(5).at(k - 1), 0);
        }
        QCOMPARE(PanelText(w.get()), QStringLiteral(" FE 01 05 02 08 FF "));
        QCOMPARE(outlets(1), QList<int>(8, 1));

        // "控   制": open outlet 3 (already open), close outlet 6.
        spin(5)->SetAddress(5);
        list(17)->SetPosition(2);
        list(18)->SetPosition(5);
        Click(w.get(), "Button25");
        QTRY_COMPARE(outlets(5), QList<int>({0, 0, 0, 0, 0, 1, 0, 0}));
        queryStatus(5);
        QCOMPARE(fields(), QStringList({"4.3.2.1", "开机", "断开", "断开", "断开", "断开", "断开", "闭合", "断开", "断开"}));

        // "供电k闭合".
        for (int k = 1; k <= 8; ++k) {
            Click(w.get(), QStringLiteral("Button%1").arg(7 + 2 * (k - 1)));
            QTRY_COMPARE(outlets(5).at(k - 1), 1);
        }
        QCOMPARE(PanelText(w.get()), QStringLiteral(" FE 01 05 01 08 FF "));

        Click(w.get(), "Button24");
        QTRY_COMPARE(unit(5).value("state").toInt(), 0);
        QTRY_COMPARE(unit(1).value("state").toInt(), 0);
        QCOMPARE(outlets(5), QList<int>(8, 0));
        QCOMPARE(outlets(1), QList<int>(8, 0));
        queryStatus(1);
        QCOMPARE(fields(), QStringList({"4.3.2.1", "待机"}) + repeat("断开", 8));
        QCOMPARE(spin(6)->value(), 1);

        // Only the three status reports opened boxes, though every
        // command was answered.
        QCOMPARE(boxes->Texts.size(), 3);
        QTRY_COMPARE(chunks->size(), sim->Writes().size());
        QCOMPARE(sim->Events("ignored").size(), 0);
    }

    // "查   看" / "设   置" on the address page reach the address unit.
    void addressCommands()
    {
        open({"--units", "1,5,12", "--address-unit", "5"});

        Click(w.get(), "Button1");
        QTRY_COMPARE(boxes->Texts, QStringList({"查看设备地址完成！"}));
        QCOMPARE(spin(1)->value(), 5);

        spin(1)->SetAddress(9);
        Click(w.get(), "Button2");
        QTRY_COMPARE(boxes->Texts.size(), 2);
        QCOMPARE(boxes->Texts.last(), QStringLiteral("设置设备地址完成！"));
        QCOMPARE(sim->State().value("addressUnit").toInt(), 9);
        QCOMPARE(unit(5), QJsonObject());

        spin(1)->SetAddress(200);
        Click(w.get(), "Button1");
        QTRY_COMPARE(spin(1)->value(), 9);
        queryStatus(9);
        QCOMPARE(fields().at(1), QStringLiteral("待机"));
    }

    // Timing set through the lists is what the unit keeps and what a
    // query brings back into the lists.
    void timingRoundTrip()
    {
        open({"--units", "1,5"});
        const QList<int> on{5, 0, 255, 1, 2, 3, 4, 9};      // positions = seconds
        const QList<int> offPositions{0, 254, 2, 3, 4, 5, 6, 7};  // seconds - 1

        spin(2)->SetAddress(5);
        setPositions(1, on);
        Click(w.get(), "Button4");
        QTRY_COMPARE(boxes->Texts, QStringList({"设置设备 5开机时序完成！"}));
        QCOMPARE(Ints(unit(5).value("powerOn")), on);
        QCOMPARE(Ints(unit(1).value("powerOn")), QList<int>({1, 2, 3, 4, 5, 6, 7, 8}));

        spin(3)->SetAddress(5);
        setPositions(9, offPositions);
        Click(w.get(), "Button6");
        QTRY_COMPARE(boxes->Texts.size(), 2);
        QCOMPARE(boxes->Texts.last(), QStringLiteral("设置设备 5关机时序完成！"));
        QCOMPARE(Ints(unit(5).value("powerOff")), QList<int>({1, 255, 3, 4, 5, 6, 7, 8}));

        setPositions(1, QList<int>(8, 0));
        setPositions(9, QList<int>(8, 0));
        Click(w.get(), "Button3");
        QTRY_COMPARE(boxes->Texts.size(), 3);
        QCOMPARE(boxes->Texts.last(), QStringLiteral("查看设备 5 开机时序完成！"));
        QCOMPARE(positions(1), on);
        QCOMPARE(list(3)->currentText(), QStringLiteral("255"));
        QCOMPARE(list(2)->currentText(), QStringLiteral("不供电"));

        Click(w.get(), "Button5");
        QTRY_COMPARE(boxes->Texts.size(), 4);
        QCOMPARE(boxes->Texts.last(), QStringLiteral("查看设备 5关机时序完成！"));
        QCOMPARE(positions(9), offPositions);
        QCOMPARE(list(10)->currentText(), QStringLiteral("255"));
    }

    // "串口1".."串口8" switch to the unit behind each port ("查   看" tells
    // which one answers); "退出" closes the window.
    void portMenuAndExit()
    {
        open({"--units", "1"});
        const std::unique_ptr<SimProcess> other = startSim({"--units", "2"}, "other");
        QVERIFY(other);
        for (int n = 1; n <= 8; ++n) {
            qputenv(qPrintable(QStringLiteral("SEQ_COM%1").arg(n)),
                    (n % 2 ? sim->Link() : other->Link()).toLocal8Bit());
        }
        for (int n = 1; n <= 8; ++n) {
            Trigger(w.get(), QStringLiteral("N%1").arg(3 + n));
            QCOMPARE(PanelText(w.get()), QStringLiteral(" COM%1 打开成功！").arg(n));
            spin(1)->SetAddress(100);
            const qsizetype before = boxes->Texts.size();
            Click(w.get(), "Button1");
            QTRY_COMPARE(boxes->Texts.size(), before + 1);
            QCOMPARE(spin(1)->value(), n % 2 ? 1 : 2);
        }
        QCOMPARE(sim->Events("request").size(), 4);
        QCOMPARE(other->Events("request").size(), 4);

        Trigger(w.get(), "N2");
        QTRY_VERIFY(!w->isVisible());
    }

    // A reply torn by a pause longer than 100 ms reaches the window as two
    // chunks, neither of them a reply: the fields stay empty, no box.
    void splitReplyShowsNothing()
    {
        open({});
        sim->Command("split 300");
        QTRY_COMPARE(sim->Events("fault").size(), 1);
        Click(w.get(), "Button26");
        QTRY_COMPARE(chunks->size(), 2);
        QCOMPARE(chunks->at(0).at(0).toByteArray().size() + chunks->at(1).at(0).toByteArray().size(), 18);
        QCOMPARE(sim->Writes().size(), 2);
        QTest::qWait(200);
        QCOMPARE(fields(), QStringList(10, QString()));
        QCOMPARE(boxes->Texts, QStringList());

        // The next reply comes whole again and is shown.
        queryStatus(1);
        QCOMPARE(fields().at(1), QStringLiteral("待机"));
    }

    void garbageChangesNothing_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("one byte") << 1;
        QTest::newRow("a status reply's length") << 18;
        QTest::newRow("a full chunk") << 2048;
    }

    // Line noise reaches the window and changes nothing in it.
    void garbageChangesNothing()
    {
        QFETCH(int, bytes);
        open({"--units", "1,7"});
        queryStatus(7);
        Click(w.get(), "Button3");
        QTRY_COMPARE(boxes->Texts.size(), 2);
        const QStringList before = snapshot();
        const qsizetype chunksBefore = chunks->size();

        sim->Command(QStringLiteral("garbage %1").arg(bytes));
        QTRY_COMPARE(sim->Events("fault").size(), 1);
        QTRY_COMPARE(BytesReceivedSince(*chunks, chunksBefore), qsizetype(bytes));
        QTest::qWait(200);
        QCOMPARE(snapshot(), before);
        QCOMPARE(boxes->Texts.size(), 2);
    }

    // A unit that floods the line with replies: boxes stack up to the
    // limit and no further while none is dismissed; the window keeps
    // handling the line and answers commands afterwards.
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
        QVERIFY(boxes->Texts.size() >= seqwidgets::kMaxStacked);
        QCOMPARE(boxes->Texts, repeat("查看设备 1 状态完成！", int(boxes->Texts.size())));
        QCOMPARE(fields().at(1), QStringLiteral("待机"));

        boxes->HoldUntil = {};
        boxes->Texts.clear();
        Click(w.get(), "Button1");
        QTRY_COMPARE(boxes->Texts, QStringList({"查看设备地址完成！"}));
    }

    // The unit's line hangs up: the status bar says so and commands leave
    // nothing on the line; a new unit on COM1 chosen from the menu works.
    void hangUpAndRecover()
    {
        open({});
        sim->Command("hangup");
        QTRY_VERIFY_WITH_TIMEOUT(PanelText(w.get()).contains(QStringLiteral("设备已断开")), 15000);
        QVERIFY(PanelText(w.get()).contains(QStringLiteral("COM1")));
        QVERIFY(!w->Comm1.IsOpen());
        Click(w.get(), "Button1");
        QCOMPARE(PanelText(w.get()), QStringLiteral(" FE 01 00 00 00 FF "));

        const std::unique_ptr<SimProcess> fresh = startSim({"--units", "3"}, "fresh");
        QVERIFY(fresh);
        qputenv("SEQ_COM1", fresh->Link().toLocal8Bit());
        Trigger(w.get(), "N4");
        QCOMPARE(PanelText(w.get()), QStringLiteral(" COM1 打开成功！"));
        Click(w.get(), "Button1");
        QTRY_COMPARE(boxes->Texts, QStringList({"查看设备地址完成！"}));
        QCOMPARE(spin(1)->value(), 3);
        QCOMPARE(fresh->Events("request").size(), 1);
    }
};

QTEST_MAIN(TestE2eKorvel)
#include "tst_e2e_korvel.moc"
