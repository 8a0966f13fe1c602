// An MQTT client on the Qt event loop, over libmosquitto: the library never
// runs a thread of its own and nothing blocks. The broker's name is looked up
// with QHostInfo, the connection is made with mosquitto_connect_async, the
// socket is watched by a read notifier and (only while the library has bytes
// to send) a write notifier, and the library's keepalive runs on a 1 s timer.
//
// Over TLS (mqtts://) the broker's certificate is checked against the
// system's CAs or a venue's own, and against the host name; a certificate
// refused is a connection refused like any other. Each try then costs this
// thread the library's own lookup of the name and its reading of the CAs.
//
// It speaks MQTT 5, for two of its promises: the broker is told the largest
// packet this client takes (kMaxPacketBytes; a bigger message is dropped by
// the broker, never read here), and every subscription keeps a message's
// retain flag as published (Message's retained is true also for a retained
// message delivered live), so a command left retained can be told apart.
//
// A lost or refused connection is tried again after 1 s, doubling to 60 s,
// with a fresh library object each time (no state carried across). Nothing
// is queued while disconnected: a publisher publishes its state again on
// Connected.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "MqttSettings.h"

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace serve {

class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Connected };

    // The largest packet taken from the broker: a venue's bridge/entities
    // list (a topic of some 60 bytes for each state and config) of 64 racks
    // fits, a payload meant to flood the server does not.
    static constexpr int kMaxPacketBytes = 1024 * 1024;

    // will: published (retained, qos 1) by the broker when this client goes
    // without saying goodbye; an empty topic sets none.
    struct Will {
        QString topic;
        QByteArray payload;
    };

    // What a venue file or the bridge says where this libmosquitto has no TLS (the Windows kit's).
    static inline const QString kNoTls = QStringLiteral("mqtts:// (TLS) is not supported by this seqctl's libmosquitto");
    // Whether the library speaks TLS: asked of it, not of the headers.
    static bool TlsAvailable();

    MqttClient(MqttSettings settings, QString clientId, Will will, MqttTiming timing = {}, QObject* parent = nullptr);
    ~MqttClient() override;  // leaves without a goodbye: the will is sent

    // Connects, and keeps connecting until Stop.
    void Start();
    // Sends goodbye (the will is not published) and stays disconnected.
    void Stop();

    State state() const { return state_; }
    // "connected", "connecting", "disconnected"
    QString StateWord() const;
    // Why the last connection ended or was refused; empty once connected.
    QString Error() const { return error_; }

    // False while not connected (nothing is queued then).
    bool Publish(const QString& topic, const QByteArray& payload, bool retain, int qos = 1);
    bool Subscribe(const QString& pattern, int qos = 1);
    bool Unsubscribe(const QString& pattern);

signals:
    void Connected();
    void Disconnected(const QString& error);
    void Message(const QString& topic, const QByteArray& payload, bool retained);

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void attempt();
    void connectTo(const QString& address);
    bool secure();  // TLS on the new library object; false: lost, told why
    bool limitPackets();  // the CONNECT's Maximum Packet Size; false: lost, told why
    // rc's words, and the library's own where it logged them (a TLS failure's reason is only there)
    QString failure(int rc) const;
    // The connection is over: the library object goes (after the call that
    // noticed it has returned), the next try is timed.
    void lost(const QString& error);
    void teardown();
    void service(int rc);  // after each call into the library
    void watchWrites();

    MqttSettings settings_;
    QString clientId_;
    Will will_;
    MqttTiming timing_;
    mosquitto* mosq_ = nullptr;
    std::unique_ptr<QSocketNotifier> reading_, writing_;
    QTimer misc_, retry_, connectTimeout_;
    int nextRetryMs_;
    int lookupId_ = -1;
    bool running_ = false;
    State state_ = State::Disconnected;
    QString error_;
    QString ending_;  // set by a callback: the connection is over
    QStringList logged_;  // the library's errors since this connection began
};

}  // namespace serve
