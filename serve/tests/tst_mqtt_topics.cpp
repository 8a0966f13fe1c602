// The MQTT bridge's command parser on its own: which topics make a command,
// and what it refuses as the API refuses it. The bridge against a broker is
// tst_serve_mqtt; arbitrary topics are fuzz/fuzz_mqtt_command.
#include <QtTest>

#include "Failure.h"
#include "MqttTopics.h"

using serve::mqtt::Command;

namespace {

const QString kBase = QStringLiteral("seqctl/hall-a");

// The outcome in one line: "outlet bus 5 3 on", "rack amps off", "venue on",
// "none", or "refused: " and the message.
QString Outcome(const QString& topic, const QByteArray& payload)
{
    std::optional<Command> c;
    try {
        c = serve::mqtt::ParseCommand(serve::mqtt::Topics{kBase, QStringLiteral("homeassistant")}, topic, payload);
    } catch (const device::Failure& f) {
        return (f.kind() == device::Failure::Kind::BadArguments ? QStringLiteral("refused: ") : QStringLiteral("other failure: ")) +
               f.message();
    }
    if (!c) {
        return QStringLiteral("none");
    }
    const QString onOff = c->on ? QStringLiteral("on") : QStringLiteral("off");
    switch (c->target) {
    case Command::Target::Venue:
        return QStringLiteral("venue ") + onOff;
    case Command::Target::Rack:
        return QStringLiteral("rack %1 %2").arg(c->rack, onOff);
    case Command::Target::Outlet:
        return QStringLiteral("outlet %1 %2 %3 %4").arg(c->rack).arg(c->unit).arg(c->outlet).arg(onOff);
    }
    return QString();
}

}  // namespace

class TestMqttTopics : public QObject {
    Q_OBJECT

private slots:
    void command_data()
    {
        QTest::addColumn<QString>("topic");  // after the base and its '/'
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("outcome");  // "refused: ..." compares the message's start
        QTest::newRow("outlet") << "bus/5/outlet/3/set" << QByteArray("ON") << "outlet bus 5 3 on";
        QTest::newRow("numbers as the API spells them") << "bus/+05/outlet/ 3/set" << QByteArray(" off\n") << "outlet bus 5 3 off";
        QTest::newRow("rack") << "amps/set" << QByteArray("Off") << "rack amps off";
        QTest::newRow("venue") << "set" << QByteArray("ON") << "venue on";
        QTest::newRow("unit 0") << "bus/0/outlet/3/set" << QByteArray("ON") << "refused: unit must be a whole number from 1 to 255";
        QTest::newRow("unit 256") << "bus/256/outlet/3/set" << QByteArray("ON") << "refused: unit must be";
        QTest::newRow("negative unit") << "bus/-5/outlet/3/set" << QByteArray("ON") << "refused: unit must be";
        QTest::newRow("unit no number") << "bus/five/outlet/3/set" << QByteArray("ON") << "refused: unit must be";
        QTest::newRow("outlet 0") << "bus/5/outlet/0/set" << QByteArray("ON") << "refused: outlet must be a whole number from 1 to 8";
        QTest::newRow("outlet 99") << "bus/5/outlet/99/set" << QByteArray("ON") << "refused: outlet must be";
        // Qt reads a number only up to a NUL.
        QTest::newRow("NUL after the unit") << QStringLiteral("bus/5") + QChar(0) + QStringLiteral("7/outlet/3/set") << QByteArray("ON")
                                            << "refused: unit must be";
        QTest::newRow("empty rack") << "/set" << QByteArray("ON") << "refused: " + kBase + "//set: no rack";
        QTest::newRow("empty rack of an outlet") << "/5/outlet/3/set" << QByteArray("ON") << "refused: " + kBase + "//5/outlet/3/set: no rack";
        QTest::newRow("payload neither ON nor OFF") << "bus/set" << QByteArray("TOGGLE") << "refused: " + kBase + "/bus/set: expected ON or OFF";
        QTest::newRow("no command level") << "bus/5/set" << QByteArray("ON") << "none";
        QTest::newRow("state topic") << "bus/5/outlet/3" << QByteArray("ON") << "none";
    }

    void command()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QString, outcome);
        const QString got = Outcome(kBase + QLatin1Char('/') + topic, payload);
        if (outcome.startsWith(QLatin1String("refused: "))) {
            QVERIFY2(got.startsWith(outcome), qPrintable(got));
        } else {
            QCOMPARE(got, outcome);
        }
    }

    // Only topics under the base: another venue's, or one whose base merely starts the same.
    void otherBase_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::newRow("another venue") << QStringLiteral("seqctl/hall-b/bus/set");
        QTest::newRow("base as a prefix of a level") << QStringLiteral("seqctl/hall-ab/set");
        QTest::newRow("the base alone") << kBase;
    }

    void otherBase()
    {
        QFETCH(QString, topic);
        QCOMPARE(Outcome(topic, "ON"), QStringLiteral("none"));
    }
};

QTEST_GUILESS_MAIN(TestMqttTopics)
#include "tst_mqtt_topics.moc"
