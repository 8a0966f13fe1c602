// The MQTT bridge against a real mosquitto broker on 127.0.0.1 (started here
// with a configuration of its own) and the simulators: the retained state
// and discovery configs, commands reaching the simulators byte for byte,
// Home Assistant coming online, a rack that left the venue file, the broker
// going away and coming back, a rack read as fast as its line answers, and
// mqtts:// against certificates made here with openssl. The subscribers, Home
// Assistant's stand-in among them, are the project's own MqttClient.
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

#include "BusCodec.h"
#include "MqttClient.h"
#include "SeqCodec.h"
#include "ServeKit.h"
#include "VenueFile.h"

using namespace servetest;

namespace {

const QString kBase = QStringLiteral("seqctl/hall-a");  // the default for a venue named "Hall A"

template <typename Bytes>
QString Hex(const Bytes& bytes)
{
    QStringList hex;
    for (const auto b : bytes) {
        hex << QStringLiteral("%1").arg(int(std::uint8_t(b)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return hex.join(QLatin1Char(' '));
}

// JSON written with single quotes.
QByteArray J(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

QJsonObject Object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Every key of expected is in actual with the same value (objects compared the same way).
bool Contains(const QJsonObject& actual, const QJsonObject& expected)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QJsonValue a = actual.value(it.key());
        if (it.value().isObject() ? !(a.isObject() && Contains(a.toObject(), it.value().toObject())) : a != it.value()) {
            return false;
        }
    }
    return true;
}

// A mosquitto of the test's own, its retained messages kept on disk across a restart.
class Broker {
public:
    ~Broker() { Stop(); }
    // Before Start: one more listener, over TLS with this certificate, on
    // localhost's every address (a url by name may reach either); its port.
    quint16 AddTls(const QString& certFile, const QString& keyFile, const QString& caFile)
    {
        const quint16 port = FreePort();
        tlsListeners_ += QStringLiteral("listener %1 localhost\ncafile %2\ncertfile %3\nkeyfile %4\n").arg(port).arg(caFile, certFile, keyFile);
        return port;
    }
    // password: the one user "seqctl" and no anonymous clients; none: anyone.
    bool Start(quint16 port = 0, const QString& password = {})
    {
        port_ = port != 0 ? port : FreePort();
        QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly)) {
            return false;
        }
        // Run as root, mosquitto would become the user "mosquitto", who may not read the test's folder.
        const passwd* me = getpwuid(geteuid());
        conf.write(QStringLiteral("listener %1 127.0.0.1\npersistence true\npersistence_location %2/\nlog_dest none\nuser %3\n")
                       .arg(port_).arg(dir_.path(), QString::fromLocal8Bit(me != nullptr ? me->pw_name : "root")).toUtf8());
        if (password.isEmpty()) {
            conf.write("allow_anonymous true\n");
        } else {
            const QString users = dir_.filePath(QStringLiteral("users"));
            if (QProcess::execute(QStringLiteral(MOSQUITTO_PASSWD), {"-c", "-b", users, "seqctl", password}) != 0) {
                return false;
            }
            conf.write(QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(users).toUtf8());
        }
        conf.write(tlsListeners_.toUtf8());  // last: a listener's settings follow its line
        conf.close();
        process_.start(QStringLiteral(MOSQUITTO_BROKER), {QStringLiteral("-c"), conf.fileName()});
        if (!process_.waitForStarted(10000)) {
            return false;
        }
        return QTest::qWaitFor([this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            return probe.waitForConnected(200);
        }, 10000);
    }
    // SIGTERM: the broker writes its retained messages to disk and ends.
    void Stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    quint16 Port() const { return port_; }
    QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString tlsListeners_;
};

// A throw-away CA and the certificates it signs, made with Debian's openssl in a folder of their own.
class Certificates {
public:
    bool MakeCa()
    {
        return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                    "-subj", "/CN=seqctl test CA", "-keyout", path("ca.key"), "-out", Ca()});
    }
    // name.crt and name.key for a broker known as altNames ("IP:127.0.0.1,DNS:localhost").
    bool MakeBroker(const QString& name, const QString& altNames)
    {
        QFile ext(path(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly) || ext.write(("subjectAltName=" + altNames + "\n").toUtf8()) < 0) {
            return false;
        }
        ext.close();
        return run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + name,
                    "-keyout", Key(name), "-out", path(name + ".csr")}) &&
               run({"x509", "-req", "-in", path(name + ".csr"), "-CA", Ca(), "-CAkey", path("ca.key"), "-CAcreateserial",
                    "-days", "2", "-extfile", ext.fileName(), "-out", Cert(name)});
    }
    QString Ca() const { return path("ca.crt"); }
    QString Cert(const QString& name) const { return path(name + ".crt"); }
    QString Key(const QString& name) const { return path(name + ".key"); }

private:
    QString path(const QString& file) const { return dir_.filePath(file); }
    bool run(const QStringList& args)
    {
#ifdef OPENSSL_PROGRAM
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral(OPENSSL_PROGRAM), args);
        const bool made = openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
        if (!made) {
            qWarning("openssl %s: %s", qPrintable(args.join(' ')), openssl.readAll().constData());
        }
        return made;
#else
        Q_UNUSED(args);
        return false;
#endif
    }
    QTemporaryDir dir_;
};

// A way in to a broker that keeps a client's connection waiting, as a broker
// further away than this machine does: its accept queue is full for the first
// half second (a client's SYN is dropped and sent again a second later), then
// it passes everything on both ways.
class SlowDoor : public QObject {
public:
    bool Open(quint16 to)
    {
        server_.setListenBacklogSize(0);
        if (!server_.listen(QHostAddress::LocalHost)) {
            return false;
        }
        server_.pauseAccepting();
        filler_.connectToHost(QHostAddress::LocalHost, server_.serverPort());  // takes the queue's one place
        if (!filler_.waitForConnected(5000)) {
            return false;
        }
        connect(&server_, &QTcpServer::newConnection, this, [this, to] {
            while (QTcpSocket* in = server_.nextPendingConnection()) {
                if (in->peerPort() == filler_.localPort()) {
                    continue;
                }
                ++passed;
                auto* out = new QTcpSocket(in);
                out->connectToHost(QHostAddress::LocalHost, to);
                connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
                connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
            }
        });
        QTimer::singleShot(500, this, [this] { server_.resumeAccepting(); });
        return true;
    }
    quint16 Port() const { return server_.serverPort(); }
    int passed = 0;  // connections passed on to the broker

private:
    QTcpServer server_;
    QTcpSocket filler_;
};

struct Message {
    QString topic;
    QByteArray payload;
    bool retained;
};

// A subscriber to pattern. Retained() is what the broker kept, as a new
// subscriber finds it: the messages before its own sync message came back.
class Watcher {
public:
    explicit Watcher(quint16 port, const QString& pattern = QStringLiteral("#"))
        : client_(serve::MqttSettings{QStringLiteral("127.0.0.1"), port, {}, {}, {}, {}, false, {}},
                  QStringLiteral("watcher-%1").arg(++count_), {}, serve::MqttTiming{200, 1000, 10000, 30}),
          sync_(QStringLiteral("watcher/sync/%1").arg(count_))
    {
        QObject::connect(&client_, &serve::MqttClient::Connected, [this, pattern] {
            client_.Subscribe(pattern);
            client_.Subscribe(sync_);
            client_.Publish(sync_, "sync", false);
        });
        QObject::connect(&client_, &serve::MqttClient::Message, [this](const QString& t, const QByteArray& p, bool r) {
            if (t == sync_) {
                synced_ = true;
                return;
            }
            (synced_ ? live : retained)[t] = p;
            messages << Message{t, p, r};
        });
        client_.Start();
    }
    bool WaitSynced(int ms = 15000) { return QTest::qWaitFor([this] { return synced_; }, ms); }
    // The latest message on topic for which match is true.
    bool WaitFor(const QString& topic, const std::function<bool(const QByteArray&)>& match, int ms = 15000)
    {
        return QTest::qWaitFor([&] {
            for (qsizetype i = messages.size() - 1; i >= 0; --i) {
                if (messages[i].topic == topic) {
                    return match(messages[i].payload);
                }
            }
            return false;
        }, ms);
    }
    void Publish(const QString& topic, const QByteArray& payload, bool retain = false) { QVERIFY(client_.Publish(topic, payload, retain)); }
    std::map<QString, QByteArray> retained, live;
    QList<Message> messages;

private:
    static inline int count_ = 0;
    serve::MqttClient client_;
    QString sync_;
    bool synced_ = false;
};

serve::ServerOptions FastRetries()
{
    serve::ServerOptions o;
    o.mqtt = serve::MqttTiming{250, 1000, 10000, 30};
    return o;
}

QJsonObject MqttBlock(const Broker& broker)
{
    return QJsonObject{{"mqtt", QJsonObject{{"url", broker.Url()}}}};
}

// What Home Assistant's MQTT documentation asks of a discovery config; the problems found.
QStringList HomeAssistantProblems(const QString& topic, const QJsonObject& c, const std::map<QString, QByteArray>& retained)
{
    QStringList problems;
    const auto problem = [&](const QString& what) { problems << topic + QStringLiteral(": ") + what; };
    static const QRegularExpression shape(QStringLiteral("^homeassistant/(switch|sensor|binary_sensor)/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/config$"));
    const auto m = shape.match(topic);
    if (!m.hasMatch()) {
        problem(QStringLiteral("not <prefix>/<component>/<node_id>/<object_id>/config"));
        return problems;
    }
    const QString component = m.captured(1);
    for (const char* k : {"name", "unique_id", "device", "availability", "state_topic"}) {
        if (!c.contains(QLatin1String(k))) {
            problem(QStringLiteral("no %1").arg(QLatin1String(k)));
        }
    }
    const QJsonObject device = c.value("device").toObject();
    if (device.value("identifiers").toArray().isEmpty() || device.value("name").toString().isEmpty()) {
        problem(QStringLiteral("a device without identifiers or name"));
    }
    if (c.value("availability_mode") != "all") {
        problem(QStringLiteral("availability_mode is not all"));
    }
    for (const QJsonValue a : c.value("availability").toArray()) {
        const auto it = retained.find(a.toObject().value("topic").toString());
        if (it == retained.end() || (it->second != "online" && it->second != "offline")) {
            problem(QStringLiteral("availability topic %1 never published").arg(a.toObject().value("topic").toString()));
        }
    }
    const QString deviceClass = c.value("device_class").toString();
    if (component == QLatin1String("switch")) {
        if (!c.value("command_topic").toString().startsWith(kBase + QLatin1Char('/')) || deviceClass != QLatin1String("outlet")) {
            problem(QStringLiteral("a switch needs a command_topic and device_class outlet"));
        }
    } else if (component == QLatin1String("sensor")) {
        if (deviceClass != QLatin1String("current") || !QStringList{"A", "mA"}.contains(c.value("unit_of_measurement").toString())) {
            problem(QStringLiteral("a current sensor's unit must be A or mA, not %1").arg(c.value("unit_of_measurement").toString()));
        }
        if (!QStringList{"measurement", "total", "total_increasing"}.contains(c.value("state_class").toString())) {
            problem(QStringLiteral("no state_class"));
        }
    } else if (deviceClass != QLatin1String("problem")) {
        problem(QStringLiteral("a binary sensor of device_class %1").arg(deviceClass));
    }
    // The state topic was published, and the template's list is in it.
    const auto state = retained.find(c.value("state_topic").toString());
    if (state == retained.end()) {
        problem(QStringLiteral("state topic %1 never published").arg(c.value("state_topic").toString()));
        return problems;
    }
    static const QRegularExpression pick(QStringLiteral("value_json\\.(\\w+)\\[(\\d+)\\]"));
    const auto p = pick.match(c.value("value_template").toString());
    const QJsonObject s = Object(state->second);
    if (!p.hasMatch() || !s.contains(p.captured(1)) ||
        (!s.value(p.captured(1)).isNull() && s.value(p.captured(1)).toArray().size() <= p.captured(2).toInt())) {
        problem(QStringLiteral("value_template %1 reads nothing of %2").arg(c.value("value_template").toString(), QString::fromUtf8(state->second)));
    }
    return problems;
}

}  // namespace

class ServeMqtt : public QObject {
    Q_OBJECT
private:
    // Shared by the tests that do not stop or restart anything: a venue with
    // a power rack read as fast as its line answers ("storm").
    std::unique_ptr<Broker> broker_;
    std::unique_ptr<Venue> v_;
    SimProcess storm_;
    QTemporaryDir data_;  // the event log

    int expectedConfigs() const { return (3 + 1) * 8 + 2 * 2 * 10; }  // korvel outlets; currents and alarms of two power racks

private slots:
    void initTestCase()
    {
        broker_ = std::make_unique<Broker>();
        QVERIFY(broker_->Start());
        QVERIFY(storm_.Start(QStringLiteral(POWER_SIM), {"--reply-gap", "5", "--time-scale", "0.01"}, "storm"));
        v_ = std::make_unique<Venue>();
        QVERIFY(v_->Start({QJsonObject{{"id", "storm"}, {"port", storm_.Link()}, {"protocol", "power"}, {"poll_seconds", 0.01}}}));
        // The same racks again, with the broker.
        v_->server.reset();
        serve::ServerOptions options = FastRetries();
        options.dataDir = data_.path();
        // A name for one outlet; the others keep the bridge's words.
        QVERIFY(v_->Serve({QJsonObject{{"id", "storm"}, {"port", storm_.Link()}, {"protocol", "power"}, {"poll_seconds", 0.01},
                                       {"outlets", QJsonArray{"功放 1"}}}},
                          0.2, options, MqttBlock(*broker_)));
        Watcher w(broker_->Port());
        QVERIFY(w.WaitSynced());
        QVERIFY(w.WaitFor(kBase + "/bridge/entities", [](const QByteArray&) { return true; }));
        QCOMPARE(Call(v_->Port(), "GET", "/api/venue").Json().value("mqtt").toObject(),
                 (QJsonObject{{"state", "connected"}, {"error", ""}}));
    }

    void cleanupTestCase()
    {
        v_.reset();
        storm_.Stop();
        broker_.reset();
    }

    // The venue file's "mqtt" block: what it reads, and each problem named by its key.
    void venueFile_data()
    {
        QTest::addColumn<QByteArray>("mqtt");
        QTest::addColumn<QString>("problem");  // empty: read as host:port base prefix
        QTest::addColumn<QString>("read");
        QTest::newRow("defaults") << J("{'url': 'mqtt://broker.local'}") << QString()
                                  << "broker.local:1883 seqctl/hall-a homeassistant";
        QTest::newRow("all given") << J("{'url': 'mqtt://10.0.0.2:1884/', 'base': 'venues/a', 'discovery_prefix': 'ha'}")
                                   << QString() << "10.0.0.2:1884 venues/a ha";
        QTest::newRow("not an object") << J("'mqtt://broker'") << "mqtt: expected an object" << QString();
        QTest::newRow("no url") << J("{'base': 'a'}") << "mqtt.url: missing" << QString();
        QTest::newRow("TLS") << J("{'url': 'mqtts://broker.local'}") << QString() << "broker.local:8883 seqctl/hall-a homeassistant";
        QTest::newRow("TLS on a port of its own") << J("{'url': 'mqtts://broker.local:9883'}") << QString()
                                                  << "broker.local:9883 seqctl/hall-a homeassistant";
        QTest::newRow("CA file missing") << J("{'url': 'mqtts://b', 'ca_file': '/nonexistent/ca.pem'}")
                                         << "mqtt.ca_file: /nonexistent/ca.pem" << QString();
        QTest::newRow("CA file without TLS") << J("{'url': 'mqtt://b', 'ca_file': 'ca.pem'}")
                                             << "mqtt.ca_file: a CA file needs an mqtts:// url" << QString();
        QTest::newRow("another scheme") << J("{'url': 'http://broker'}") << "mqtt.url: expected mqtt://HOST[:PORT]" << QString();
        QTest::newRow("credentials in the url") << J("{'url': 'mqtt://u:p@broker'}") << "mqtt.url: expected" << QString();
        QTest::newRow("wildcard in the base") << J("{'url': 'mqtt://b', 'base': 'a/+/b'}") << "mqtt.base: expected topic levels" << QString();
        QTest::newRow("empty level") << J("{'url': 'mqtt://b', 'base': 'a//b'}") << "mqtt.base: expected topic levels" << QString();
        QTest::newRow("prefix with a space") << J("{'url': 'mqtt://b', 'discovery_prefix': 'home assistant'}")
                                             << "mqtt.discovery_prefix: expected topic levels" << QString();
        QTest::newRow("password without user") << J("{'url': 'mqtt://b', 'password_file': 'pw'}")
                                               << "mqtt.password_file: a password needs mqtt.username" << QString();
        QTest::newRow("password file missing") << J("{'url': 'mqtt://b', 'username': 'u', 'password_file': '/nonexistent/pw'}")
                                               << "mqtt.password_file: /nonexistent/pw" << QString();
        QTest::newRow("unknown key") << J("{'url': 'mqtt://b', 'user': 'u'}") << "mqtt.user: unknown key" << QString();
    }

    void venueFile()
    {
        QFETCH(QByteArray, mqtt);
        QFETCH(QString, problem);
        QFETCH(QString, read);
        const QByteArray json = QByteArray("{\"format\": 1, \"name\": \"Hall A\", \"racks\": [{\"id\": \"amps\", \"port\": \"COM3\", \"protocol\": \"power\"}], \"mqtt\": ") +
                                mqtt + "}";
        try {
            const serve::VenueFile v = serve::ParseVenueFile(json, QStringLiteral("hall.json"));
            QVERIFY2(problem.isEmpty(), "accepted");
            QCOMPARE(QStringLiteral("%1:%2 %3 %4").arg(v.mqtt->host).arg(v.mqtt->port).arg(v.mqtt->base, v.mqtt->discoveryPrefix), read);
        } catch (const device::Failure& f) {
            QVERIFY2(!problem.isEmpty(), qPrintable(f.message()));
            QCOMPARE(f.kind(), device::Failure::Kind::BadArguments);
            QVERIFY2(f.message().startsWith(QStringLiteral("hall.json: ") + problem), qPrintable(f.message()));
        }
    }

    void retainedState_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("expected");  // the payload, or a JSON object it contains
        const QString sw = QStringLiteral("homeassistant/switch/seqctl_hall-a/");
        QTest::newRow("server online") << kBase + "/status" << QByteArray("online");
        QTest::newRow("rack link") << kBase + "/bus/availability" << QByteArray("online");
        QTest::newRow("korvel rack") << kBase + "/bus" << QByteArray(R"({"link":"open"})");
        QTest::newRow("korvel unit") << kBase + "/bus/5" << QByteArray(R"({"unit":5,"answering":true})");
        QTest::newRow("power rack") << kBase + "/amps" << QByteArray(R"({"link":"open"})");
        QTest::newRow("outlet switch") << sw + "bus_5_outlet_3/config" << QByteArray(R"({
            "name": "Outlet 3", "unique_id": "seqctl_hall-a_bus_5_outlet_3", "device_class": "outlet",
            "command_topic": "seqctl/hall-a/bus/5/outlet/3/set", "state_topic": "seqctl/hall-a/bus/5",
            "payload_on": "ON", "payload_off": "OFF", "availability_mode": "all",
            "availability": [{"topic": "seqctl/hall-a/status"}, {"topic": "seqctl/hall-a/bus/availability"}],
            "device": {"identifiers": ["seqctl_hall-a_bus_5"], "name": "舞台左 unit 5", "model": "korvel"}})");
        QTest::newRow("firmware of a polled unit") << sw + "net_2_outlet_1/config" << QByteArray(R"({"device": {"sw_version": "1.0.0.3"}})");
        QTest::newRow("total current") << QStringLiteral("homeassistant/sensor/seqctl_hall-a/amps_current_10/config") << QByteArray(R"({
            "name": "Total current", "device_class": "current", "unit_of_measurement": "mA", "state_class": "measurement",
            "state_topic": "seqctl/hall-a/amps", "device": {"identifiers": ["seqctl_hall-a_amps"], "name": "功放房", "model": "power"}})");
        QTest::newRow("named outlet") << QStringLiteral("homeassistant/sensor/seqctl_hall-a/storm_current_1/config")
                                      << QByteArray(R"({"name": "功放 1 current"})");
        QTest::newRow("screen alarm") << QStringLiteral("homeassistant/binary_sensor/seqctl_hall-a/amps_alarm_9/config")
                                      << QByteArray(R"({"name": "Screen alarm", "device_class": "problem", "state_topic": "seqctl/hall-a/amps"})");
    }

    void retainedState()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, expected);
        Watcher w(broker_->Port());
        QVERIFY(w.WaitSynced());
        QVERIFY2(w.retained.count(topic) == 1, qPrintable(topic));
        const QByteArray actual = w.retained.at(topic);
        if (expected.startsWith('{')) {
            QVERIFY2(Contains(Object(actual), Object(expected)), actual.constData());
        } else {
            QCOMPARE(actual, expected);
        }
    }

    // Home Assistant's stand-in reads every config as its documentation describes them.
    void homeAssistantReadsEveryConfig()
    {
        Watcher w(broker_->Port());
        QVERIFY(w.WaitSynced());
        int configs = 0;
        QStringList problems;
        QSet<QString> uniqueIds;
        for (const auto& [topic, payload] : w.retained) {
            if (!topic.startsWith(QLatin1String("homeassistant/"))) {
                continue;
            }
            ++configs;
            const QJsonObject c = Object(payload);
            problems << HomeAssistantProblems(topic, c, w.retained);
            if (uniqueIds.contains(c.value("unique_id").toString())) {
                problems << topic + QStringLiteral(": unique_id given twice");
            }
            uniqueIds.insert(c.value("unique_id").toString());
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(configs, expectedConfigs());
        // The bridge's own record names each of them, and the states.
        const QJsonArray entities = QJsonDocument::fromJson(w.retained.at(kBase + "/bridge/entities")).array();
        for (const auto& [topic, payload] : w.retained) {
            if (topic != kBase + "/status" && topic != kBase + "/bridge/entities") {
                QVERIFY2(entities.contains(topic), qPrintable(topic));
            }
        }
        // A state carries no age: it would change at every reading.
        QVERIFY(!Object(w.retained.at(kBase + "/bus/5")).contains("age_ms"));
    }

    void commands_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("sim");
        QTest::addColumn<QString>("bytes");  // the request the simulator takes; empty: none, refused
        namespace bc = korvel::BusCodec;
        namespace sc = power::SeqCodec;
        QTest::newRow("outlet on") << kBase + "/bus/5/outlet/3/set" << QByteArray("ON") << "bus" << Hex(bc::CloseOutlet(5, 3));
        QTest::newRow("outlet off") << kBase + "/bus/12/outlet/8/set" << QByteArray("OFF") << "bus" << Hex(bc::OpenOutlet(12, 8));
        QTest::newRow("over tcp, lower case") << kBase + "/net/2/outlet/1/set" << QByteArray("on") << "net" << Hex(bc::CloseOutlet(2, 1));
        QTest::newRow("korvel rack on") << kBase + "/bus/set" << QByteArray("ON") << "bus" << Hex(bc::DeviceOn());
        QTest::newRow("power rack off") << kBase + "/amps/set" << QByteArray("OFF") << "amps" << Hex(sc::Frame(sc::SystemOff()));
        QTest::newRow("venue on: the first rack") << kBase + "/set" << QByteArray("ON") << "bus" << Hex(bc::DeviceOn());
        QTest::newRow("not ON or OFF") << kBase + "/bus/5/outlet/3/set" << QByteArray("TOGGLE") << "bus" << QString();
        QTest::newRow("no such unit") << kBase + "/bus/7/outlet/3/set" << QByteArray("ON") << "bus" << QString();
        QTest::newRow("no such outlet") << kBase + "/bus/5/outlet/9/set" << QByteArray("ON") << "bus" << QString();
        QTest::newRow("no such rack") << kBase + "/stage/set" << QByteArray("ON") << "bus" << QString();
    }

    void commands()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QString, sim);
        QFETCH(QString, bytes);
        SimProcess& s = sim == QLatin1String("bus") ? v_->bus : sim == QLatin1String("net") ? v_->net : v_->amps;
        // The last venue job has ended (its racks would take this row's requests).
        QVERIFY(QTest::qWaitFor([this] { return v_->server->RunningJob() == nullptr; }, 15000));
        Watcher w(broker_->Port(), kBase + "/bridge/result");
        QVERIFY(w.WaitSynced());
        s.ClearEvents();
        w.Publish(topic, payload);
        QVERIFY(w.WaitFor(kBase + "/bridge/result", [&](const QByteArray& p) { return Object(p).value("topic") == topic; }));
        const QJsonObject result = Object(w.messages.last().payload);
        QCOMPARE(result.value("ok").toBool(), !bytes.isEmpty());
        QCOMPARE(result.value("error").toString().isEmpty(), !bytes.isEmpty());
        const auto took = [&] {
            for (const QJsonObject& e : s.Events(QStringLiteral("request"))) {
                if (e.value("bytes").toString() == bytes) {
                    return true;
                }
            }
            return false;
        };
        if (!bytes.isEmpty()) {
            QVERIFY2(QTest::qWaitFor(took, 10000), qPrintable(bytes));
            // Logged as the bridge's: the newest switch or job row.
            const QJsonArray rows = Call(v_->Port(), "GET", "/api/log?limit=20").Json().value("entries").toArray();
            const auto mine = std::find_if(rows.begin(), rows.end(), [](const QJsonValue& r) {
                return r.toObject().value("kind") == "switch" || r.toObject().value("kind") == "job";
            });
            QVERIFY(mine != rows.end());
            QCOMPARE(mine->toObject().value("who").toString(), QStringLiteral("mqtt"));
        } else {
            // Refused before the line: nothing but polls went on it.
            for (const QJsonObject& e : s.Events(QStringLiteral("request"))) {
                QVERIFY2(e.value("request").toString().contains("status") || e.value("request").toString().contains("current") ||
                             e.value("request").toString().contains("alarm"),
                         qPrintable(e.value("request").toString()));
            }
        }
    }

    // A command published retained while the bridge is connected reaches it
    // live, and is still not run: it would run again at every reconnection.
    void retainedCommandNeverRuns()
    {
        const QString topic = kBase + "/bus/5/outlet/3/set";
        QVERIFY(QTest::qWaitFor([this] { return v_->server->RunningJob() == nullptr; }, 15000));
        Watcher w(broker_->Port(), kBase + "/bridge/result");
        QVERIFY(w.WaitSynced());
        v_->bus.ClearEvents();
        w.Publish(topic, "ON", true);
        const auto clear = qScopeGuard([&w, &topic] { w.Publish(topic, QByteArray(), true); });
        QVERIFY(w.WaitFor(kBase + "/bridge/result", [&](const QByteArray& p) { return Object(p).value("topic") == topic; }));
        const QJsonObject result = Object(w.messages.last().payload);
        QVERIFY2(!result.value("ok").toBool(), w.messages.last().payload.constData());
        QVERIFY2(result.value("error").toString().contains("retained"), w.messages.last().payload.constData());
        for (const QJsonObject& e : v_->bus.Events(QStringLiteral("request"))) {
            QVERIFY2(e.value("bytes").toString() != Hex(korvel::BusCodec::CloseOutlet(5, 3)), "the retained command ran");
        }
    }

    // What a command's payload may cost: a long one is answered with its
    // start only; one beyond the bridge's packet size never reaches it (the
    // broker drops it), and the bridge goes on answering the next.
    void payloadBounded_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("answered");
        QTest::newRow("1,000 bytes") << 1000 << true;
        QTest::newRow("2 MB") << 2 * 1024 * 1024 << false;
    }
    void payloadBounded()
    {
        QFETCH(int, size);
        QFETCH(bool, answered);
        const QString topic = kBase + "/bus/12/outlet/1/set";
        const QString next = kBase + "/bus/12/outlet/2/set";
        Watcher w(broker_->Port(), kBase + "/bridge/result");
        QVERIFY(w.WaitSynced());
        w.Publish(topic, QByteArray(size, 'x'));
        w.Publish(next, "TOGGLE");
        QVERIFY(w.WaitFor(kBase + "/bridge/result", [&](const QByteArray& p) { return Object(p).value("topic") == next; }));
        QStringList topics;
        for (const Message& m : w.messages) {
            QVERIFY2(m.payload.size() < 512, qPrintable(QStringLiteral("a result of %1 bytes").arg(m.payload.size())));
            const QJsonObject result = Object(m.payload);
            if (result.value("topic") != topic && result.value("topic") != next) {
                continue;  // an earlier test's, late
            }
            topics << result.value("topic").toString();
            if (result.value("topic") == topic) {
                QVERIFY(!result.value("ok").toBool());
                QVERIFY(QByteArray(size, 'x').startsWith(result.value("payload").toString().toUtf8()));
            }
        }
        QCOMPARE(topics, answered ? (QStringList{topic, next}) : (QStringList{next}));
    }

    void homeAssistantOnlineBringsDiscoveryAgain()
    {
        Watcher w(broker_->Port(), QStringLiteral("homeassistant/+/+/+/config"));
        QVERIFY(w.WaitSynced());
        QCOMPARE(int(w.retained.size()), expectedConfigs());
        w.Publish(QStringLiteral("homeassistant/status"), "online");
        QVERIFY(QTest::qWaitFor([&] { return int(w.live.size()) == expectedConfigs(); }, 15000));
        for (const auto& [topic, payload] : w.live) {
            QCOMPARE(payload, w.retained.at(topic));
        }
    }

    // A rack read as fast as its line goes costs the broker a message per flush at most.
    void floodDoesNotFloodTheBroker()
    {
        serve::Rack* storm = v_->server->FindRack("storm");
        // Switched on, its currents move at every report.
        QCOMPARE(Call(v_->Port(), "POST", "/api/racks/storm/run", Args({"system", "on"})).status, 200);
        QVERIFY(QTest::qWaitFor([&] {
            const QJsonArray currents = Call(v_->Port(), "GET", "/api/racks/storm").Json().value("currents").toArray();
            return !currents.isEmpty() && currents.at(9).toInt() > 1000;
        }, 15000));
        int events = 0;
        const QMetaObject::Connection counting = connect(storm, &serve::Rack::Event, this, [&events](const QJsonObject& e) {
            events += e.value("kind") == "power" ? 1 : 0;
        });
        Watcher w(broker_->Port(), kBase + "/storm");
        QVERIFY(w.WaitSynced());
        const int before = int(w.messages.size());
        events = 0;
        QVERIFY(QTest::qWaitFor([&] { return events >= 300; }, 60000));
        disconnect(counting);
        const int messages = int(w.messages.size()) - before;
        qInfo("storm: %d reports from the rack, %d messages on the broker", events, messages);
        QVERIFY2(messages >= 1 && messages * 3 <= events, qPrintable(QStringLiteral("%1 messages for %2 reports").arg(messages).arg(events)));
    }

    // The password file's first line reaches the broker; a wrong one is told in GET /api/venue.
    void password_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        QTest::newRow("right") << QByteArray("s3cret pass\n") << "connected" << QString();
        // The broker's MQTT 5 reason code, worded by libmosquitto.
        QTest::newRow("wrong") << QByteArray("guess\n") << "disconnected|connecting" << "Not authorized";
    }

    void password()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, state);
        QFETCH(QString, error);
        Broker broker;
        QVERIFY(broker.Start(0, QStringLiteral("s3cret pass")));
        QTemporaryDir dir;
        QFile file(dir.filePath("password"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(line) == line.size());
        file.close();
        Venue v;
        QVERIFY(v.Start());
        v.server.reset();
        QVERIFY(v.Serve({}, 0.2, FastRetries(),
                        {{"mqtt", QJsonObject{{"url", broker.Url()}, {"username", "seqctl"}, {"password_file", file.fileName()}}}}));
        QJsonObject mqtt;
        QVERIFY2(QTest::qWaitFor([&] {
            mqtt = Call(v.Port(), "GET", "/api/venue").Json().value("mqtt").toObject();
            return state.split('|').contains(mqtt.value("state").toString()) && mqtt.value("error").toString().contains(error);
        }, 15000), QJsonDocument(mqtt).toJson().constData());
        QVERIFY2(error.isEmpty() == mqtt.value("error").toString().isEmpty(), qPrintable(mqtt.value("error").toString()));
    }

    // mqtts://: the broker's certificate is checked against the venue's CA or
    // the system's, and against the host name; a refusal is told like any other.
    void tls_data()
    {
        QTest::addColumn<QString>("host");  // the url's
        QTest::addColumn<QString>("brokerNames");  // the broker certificate's subjectAltName
        QTest::addColumn<bool>("venueCa");  // ca_file: the test's CA; else the system's CAs only
        QTest::addColumn<QString>("error");  // empty: connects
        QTest::addColumn<bool>("slowDoor");  // through a SlowDoor; connects at its first try
        QTest::newRow("the venue's CA") << "127.0.0.1" << "IP:127.0.0.1" << true << QString() << false;
        QTest::newRow("a name, checked as given") << "localhost" << "DNS:localhost" << true << QString() << false;
        QTest::newRow("a connection made late") << "127.0.0.1" << "IP:127.0.0.1" << true << QString() << true;
        QTest::newRow("the system's CAs only") << "127.0.0.1" << "IP:127.0.0.1,DNS:localhost" << false << "certificate verify failed"
                                               << false;
        QTest::newRow("another host's certificate") << "localhost" << "DNS:broker.elsewhere.example" << true
                                                    << "host name verification failed" << false;
    }

    void tls()
    {
#ifndef OPENSSL_PROGRAM
        QSKIP("openssl was not found when this test was configured");
#endif
        QFETCH(QString, host);
        QFETCH(QString, brokerNames);
        QFETCH(bool, venueCa);
        QFETCH(QString, error);
        QFETCH(bool, slowDoor);
        Certificates certificates;
        QVERIFY(certificates.MakeCa());
        QVERIFY(certificates.MakeBroker("broker", brokerNames));
        Broker broker;  // its plain listener for the watcher
        const quint16 tlsPort = broker.AddTls(certificates.Cert("broker"), certificates.Key("broker"), certificates.Ca());
        QVERIFY(broker.Start());
        SlowDoor door;
        QVERIFY(!slowDoor || door.Open(tlsPort));
        QJsonObject mqtt{{"url", QStringLiteral("mqtts://%1:%2").arg(host).arg(slowDoor ? door.Port() : tlsPort)}};
        if (venueCa) {
            mqtt.insert("ca_file", certificates.Ca());
        }
        Venue v;
        QVERIFY(v.Start());
        v.server.reset();
        QVERIFY(v.Serve({}, 0.2, FastRetries(), {{"mqtt", mqtt}}));
        QJsonObject state;
        QVERIFY2(QTest::qWaitFor([&] {
            state = Call(v.Port(), "GET", "/api/venue").Json().value("mqtt").toObject();
            return error.isEmpty() ? state.value("state") == "connected" : state.value("error").toString().contains(error);
        }, 15000), QJsonDocument(state).toJson().constData());
        Watcher w(broker.Port());
        QVERIFY(w.WaitSynced());
        if (error.isEmpty()) {
            QVERIFY(w.WaitFor(kBase + "/status", [](const QByteArray& p) { return p == "online"; }));
            // the handshake went on once the connection was made, without a try given up
            QVERIFY2(!slowDoor || door.passed == 1, qPrintable(QStringLiteral("%1 connections").arg(door.passed)));
        } else {
            // refused at the handshake: nothing of the bridge reached the broker
            QVERIFY2(state.value("state") != "connected", QJsonDocument(state).toJson().constData());
            QVERIFY(w.retained.count(kBase + "/status") == 0);
        }
    }

    // A rack gone from the venue file: its configs and states are cleared at the next start.
    void rackLeftTheVenueFile()
    {
        Broker broker;
        QVERIFY(broker.Start());
        Venue v;
        const QJsonObject ghost{{"id", "ghost"}, {"port", "/nonexistent/tty-ghost"}, {"protocol", "korvel"}, {"units", QJsonArray{7}}};
        QVERIFY(v.Start());
        v.server.reset();
        QVERIFY(v.Serve({ghost}, 0.2, FastRetries(), MqttBlock(broker)));
        const auto ghostTopics = [](const Watcher& w) {
            int n = 0;
            for (const auto& [topic, payload] : w.retained) {
                n += topic.contains(QLatin1String("ghost")) ? 1 : 0;
            }
            return n;
        };
        {
            Watcher w(broker.Port());
            QVERIFY(w.WaitSynced());
            QVERIFY(w.WaitFor(kBase + "/bridge/entities", [](const QByteArray& p) { return p.contains("ghost"); }));
        }
        {
            Watcher w(broker.Port());
            QVERIFY(w.WaitSynced());
            QCOMPARE(w.retained.at(kBase + "/ghost/availability"), QByteArray("offline"));
            QCOMPARE(ghostTopics(w), 8 + 3);  // its unit's outlets; its state, its availability, its unit
        }
        v.server.reset();
        {
            Watcher w(broker.Port());
            QVERIFY(w.WaitSynced());
            QCOMPARE(w.retained.at(kBase + "/status"), QByteArray("offline"));
        }
        QVERIFY(v.Serve({}, 0.2, FastRetries(), MqttBlock(broker)));
        {
            Watcher w(broker.Port());
            QVERIFY(w.WaitSynced());
            QVERIFY(w.WaitFor(kBase + "/bridge/entities", [](const QByteArray& p) { return !p.contains("ghost"); }));
        }
        Watcher w(broker.Port());
        QVERIFY(w.WaitSynced());
        QCOMPARE(ghostTopics(w), 0);
        QCOMPARE(w.retained.at(kBase + "/status"), QByteArray("online"));
        QVERIFY(w.retained.count(kBase + "/bus/5") == 1);
    }

    // The broker stopped while a rack changes: the racks go on, the bridge
    // reconnects and publishes again what the broker kept from before.
    void brokerGoesAndComesBack()
    {
        Broker broker;
        QVERIFY(broker.Start());
        Venue v;
        QVERIFY(v.Start());
        v.server.reset();
        QVERIFY(v.Serve({}, 0.2, FastRetries(), MqttBlock(broker)));
        const auto outlet4 = [](const QByteArray& unit) { return Object(unit).value("outlets").toArray().at(3).toInt(); };
        {
            Watcher w(broker.Port());
            QVERIFY(w.WaitSynced());
            QVERIFY(w.WaitFor(kBase + "/bus/5", [&](const QByteArray& p) { return outlet4(p) == 0; }));
        }
        broker.Stop();  // keeps bus/5 with outlet 4 open on disk
        QVERIFY(QTest::qWaitFor([&] {
            return Call(v.Port(), "GET", "/api/venue").Json().value("mqtt").toObject().value("state") != "connected";
        }, 15000));
        QVERIFY(!Call(v.Port(), "GET", "/api/venue").Json().value("mqtt").toObject().value("error").toString().isEmpty());
        QCOMPARE(Call(v.Port(), "POST", "/api/racks/bus/run", Args({"outlet", "5", "close", "4"})).status, 200);
        QCOMPARE(Call(v.Port(), "POST", "/api/racks/bus/run", Args({"status", "5"})).status, 200);

        QVERIFY(broker.Start(broker.Port()));
        {
            Watcher w(broker.Port());
            QVERIFY(w.WaitSynced());
            QVERIFY(w.WaitFor(kBase + "/bus/5", [&](const QByteArray& p) { return outlet4(p) == 1; }));
        }
        Watcher late(broker.Port());
        QVERIFY(late.WaitSynced());
        QCOMPARE(outlet4(late.retained.at(kBase + "/bus/5")), 1);
        QCOMPARE(late.retained.at(kBase + "/status"), QByteArray("online"));
        QCOMPARE(Call(v.Port(), "GET", "/api/venue").Json().value("mqtt").toObject(), (QJsonObject{{"state", "connected"}, {"error", ""}}));
    }
};

QTEST_GUILESS_MAIN(ServeMqtt)
#include "tst_serve_mqtt.moc"
