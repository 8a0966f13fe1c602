// The words of a frame, a state, a direction: the same bytes worded in both
// languages by one process at once (as the server does for its clients), and
// through the catalogues installed in the application (as the windows do).
#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

#include "Words.h"

class WordsTest : public QObject {
    Q_OBJECT

    QTranslator english;

private slots:
    void initTestCase() { QVERIFY(english.load(QStringLiteral(":/i18n/words_en.qm"))); }

    void frameInBothLanguages_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<bool>("request");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("status report") << "korvel" << QByteArray("FE 07 00 00 01 00 00 03 01 01 00 01 00 00 00 00 01 FF")
                                       << false
                                       << "状态报告：设备 7，固件 1.0.0.3，状态 开机，各供电口 闭合 断开 闭合 断开 断开 断开 断开 闭合"
                                       << "status report: unit 7, firmware 1.0.0.3, state On, outlets On Off On Off Off Off Off On";
        // Codes the codec has no name for name the code, in either language.
        QTest::newRow("unknown states") << "korvel" << QByteArray("FE 07 00 00 01 00 00 03 09 05 00 01 00 00 00 00 01 FF")
                                        << false
                                        << "状态报告：设备 7，固件 1.0.0.3，状态 未知状态(9)，各供电口 未知状态(5) 断开 闭合 断开 断开 断开 断开 闭合"
                                        << "status report: unit 7, firmware 1.0.0.3, state Unknown state (9), outlets Unknown state (5) Off On Off Off Off Off On";
        QTest::newRow("power-on timing") << "korvel" << QByteArray("FE 01 02 04 00 01 02 03 04 05 06 07 FF") << true
                                         << "设置开机时序：设备 2，0 1 2 3 4 5 6 7 秒（0 = 不供电）"
                                         << "set power-on timing: unit 2, 0 1 2 3 4 5 6 7 s (0 = not powered)";
        QTest::newRow("bus noise") << "korvel" << QByteArray("FE 02 00 01 01 FF") << false << "不是回复：无法解码，已忽略"
                                   << "no reply: decodes as nothing, ignored";
        QTest::newRow("outlet off") << "power" << QByteArray("A0 01 A9 93 03 00 B1") << true << "电源 3 关" << "outlet 3 off";
        QTest::newRow("alarm states") << "power" << QByteArray("A0 A9 00 99 00 01 00 00 00 00 00 00 07 01") << false
                                      << "报警信息：正常 报警 正常 正常 正常 正常 正常 正常 未知(7) 报警"
                                      << "alarm states: Normal Alarm Normal Normal Normal Normal Normal Normal Unknown (7) Alarm";
        // A line ignores a reply cut off before its last byte: its words say
        // so rather than show zeros for the bytes that never came.
        QTest::newRow("currents") << "power" << QByteArray("A0 A9 00 98 00 64 00") << false
                                  << "实时电流回复不完整：7/24 字节" << "currents reply, cut off: 7 of 24 bytes";
        QTest::newRow("thresholds cut off") << "power" << QByteArray("A0 A9 00 95 40 FF FF 00 07") << false
                                            << "报警参数回复不完整：9/25 字节"
                                            << "alarm thresholds reply, cut off: 9 of 25 bytes";
    }
    void frameInBothLanguages()
    {
        QFETCH(QString, protocol);
        QFETCH(QByteArray, hex);
        QFETCH(bool, request);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        const QByteArray bytes = QByteArray::fromHex(hex);
        const device::Protocol p = *device::ParseProtocol(protocol);
        const words::Catalogue chinese = words::Catalogue::SourceTexts();
        const words::Catalogue inEnglish{{&english}};
        QCOMPARE(words::FrameMeaning(p, bytes, request, chinese), zh);
        QCOMPARE(words::FrameMeaning(p, bytes, request, inEnglish), en);
        // Nothing installed in the application: the installed catalogues give the source texts.
        QCOMPARE(words::FrameMeaning(p, bytes, request), zh);
    }

    // The power window reads a short chunk with its missing slots as 0 and
    // shows it so: its traffic view words the chunk as the window read it.
    void windowWordsShortChunkAsRead()
    {
        const QByteArray chunk = QByteArray::fromHex("A0 A9 00 98 00 64 00");
        const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.constData());
        QCOMPARE(words::PowerMeaning(data, std::size_t(chunk.size()), false, words::Catalogue::SourceTexts()),
                 QStringLiteral("实时电流：100 0 0 0 0 0 0 0 0 0 mA"));
    }

    void installedCatalogueFollowsTheApplication()
    {
        QVERIFY(QCoreApplication::installTranslator(&english));
        const QString on = words::UnitState(1);
        const QString source = words::UnitState(1, words::Catalogue::SourceTexts());
        const QString sent = words::DirectionWord(words::Direction::Sent);
        const QString lost = words::LinkWord(words::Link::Lost);
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(on, QStringLiteral("On"));
        QCOMPARE(source, QStringLiteral("开机"));
        QCOMPARE(sent, QStringLiteral("sent"));
        QCOMPARE(lost, QStringLiteral("Device disconnected!"));
        QCOMPARE(words::UnitState(1), QStringLiteral("开机"));
    }
};

QTEST_GUILESS_MAIN(WordsTest)
#include "tst_words.moc"
