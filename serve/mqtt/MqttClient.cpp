/*
 * Runs a libmosquitto client from the Qt event loop, one library object for each try. attempt()
 * starts the name lookup, connectTo() sets the object up and watches its socket, and the notifiers
 * and the misc_ timer pass the result of their loop calls to service(). The library's callbacks
 * run inside those calls, so on a failure they only leave a reason in ending_; service() reads it
 * once the call has returned and goes to lost(), which destroys the object and times the next try.
 * mosq_ is null between tries, so code that runs after a possible lost() has to test it again.
 */
#include "MqttClient.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace serve {

namespace {

// mosquitto_lib_init has to come before any other library call and is not thread-safe, hence the
// once flag. Both the constructor and the static TlsAvailable() come through here, as either may
// be first.
void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString Why(int rc)
{
    return QString::fromUtf8(mosquitto_strerror(rc));
}

}  // namespace

// Sets a TLS option on a throwaway client and looks at the answer. The null id is accepted only
// together with a clean session, the true after it.
bool MqttClient::TlsAvailable()
{
    InitLibrary();
    mosquitto* probe = mosquitto_new(nullptr, true, nullptr);
    if (probe == nullptr) {
        return false;
    }
    // Only "not supported" counts as no TLS; another error still means the library knows the
    // option.
    const bool available = mosquitto_int_option(probe, MOSQ_OPT_TLS_USE_OS_CERTS, 1) != MOSQ_ERR_NOT_SUPPORTED;
    mosquitto_destroy(probe);
    return available;
}

MqttClient::MqttClient(MqttSettings settings, QString clientId, Will will, MqttTiming timing, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      clientId_(std::move(clientId)),
      will_(std::move(will)),
      timing_(timing),
      nextRetryMs_(timing.firstRetryMs)
{
    InitLibrary();
    misc_.setInterval(1000);
    // loop_misc sends the keepalive pings and notices a broker that stopped answering them, which
    // no socket event would show. Its result goes through service() like that of a read or a
    // write.
    connect(&misc_, &QTimer::timeout, this, [this] {
        if (mosq_ != nullptr) {
            service(mosquitto_loop_misc(mosq_));
        }
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::attempt);
    connectTimeout_.setSingleShot(true);
    // One limit for the whole try: attempt() starts it before the lookup, and only OnConnect's
    // success or teardown() stops it, so a broker that accepts the socket but never answers is
    // given up too. The text shows whole seconds: 2500 ms reads as 2 s.
    connect(&connectTimeout_, &QTimer::timeout, this, [this] {
        lost(QStringLiteral("no answer from %1:%2 in %3 s").arg(settings_.host).arg(settings_.port).arg(timing_.connectTimeoutMs / 1000));
    });
}

MqttClient::~MqttClient()
{
    running_ = false;
    teardown();
}

QString MqttClient::StateWord() const
{
    switch (state_) {
    case State::Connected: return QStringLiteral("connected");
    case State::Connecting: return QStringLiteral("connecting");
    case State::Disconnected: break;
    }
    return QStringLiteral("disconnected");
}

// A second call while running changes nothing, so it neither drops a live connection nor cuts a
// retry's wait short.
void MqttClient::Start()
{
    if (running_) {
        return;
    }
    running_ = true;
    nextRetryMs_ = timing_.firstRetryMs;
    attempt();
}

// Emits no Disconnected and leaves Error() as it was: the caller asked for this end. running_ goes
// first, so that nothing on the way times another try.
void MqttClient::Stop()
{
    running_ = false;
    retry_.stop();
    // The goodbye makes sense only on an established connection; a try still under way is just
    // dropped by teardown().
    if (mosq_ != nullptr && state_ == State::Connected) {
        mosquitto_disconnect(mosq_);
    }
    teardown();
    state_ = State::Disconnected;
}

// --- connecting ----------------------------------------------------------------

void MqttClient::attempt()
{
    if (!running_) {
        return;
    }
    teardown();
    state_ = State::Connecting;
    connectTimeout_.start(timing_.connectTimeoutMs);
    // The library would look the name up on this thread, blocking it: Qt does it aside.
    lookupId_ = QHostInfo::lookupHost(settings_.host, this, [this](const QHostInfo& info) {
        // The lookup is finished, so its id is forgotten before lost() or a later teardown() could
        // try to abort it.
        lookupId_ = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            lost(QStringLiteral("%1: %2").arg(settings_.host, info.errorString()));
            return;
        }
        connectTo(info.addresses().first().toString());
    });
}

// Everything set on the object up to mosquitto_connect_async has to be set before it, as the
// CONNECT packet is made from it: protocol version, login, will and packet limit. Each early
// return follows a lost(), so mosq_ is already null there and must not be touched.
void MqttClient::connectTo(const QString& address)
{
    mosq_ = mosquitto_new(clientId_.toUtf8().constData(), true, this);
    if (mosq_ == nullptr) {
        lost(QStringLiteral("the MQTT library could not make a client"));
        return;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
    mosquitto_log_callback_set(mosq_, &MqttClient::OnLog);
    if (settings_.tls && !secure()) {
        return;
    }
    // An empty password is passed as null, which sends the user name with no password field at
    // all.
    if (!settings_.username.isEmpty()) {
        mosquitto_username_pw_set(mosq_, settings_.username.toUtf8().constData(),
                                  settings_.password.isEmpty() ? nullptr : settings_.password.constData());
    }
    // The will goes with qos 1 and retained, so a subscriber that arrives after the client
    // vanished still sees it.
    if (!will_.topic.isEmpty()) {
        mosquitto_will_set(mosq_, will_.topic.toUtf8().constData(), int(will_.payload.size()), will_.payload.constData(), 1, true);
    }
    // Over TLS the library checks the certificate against the name it connects
    // to (and sends it to the broker as SNI), so it is given the venue file's
    // name, not the address: it looks the name up once more, on this thread,
    // right after the lookup above found it.
    const QString target = settings_.tls ? settings_.host : address;
    if (!limitPackets()) {
        return;
    }
    const int rc = mosquitto_connect_async(mosq_, target.toUtf8().constData(), settings_.port, timing_.keepaliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(QStringLiteral("%1:%2: %3").arg(settings_.host).arg(settings_.port).arg(failure(rc)));
        return;
    }
    const int socket = mosquitto_socket(mosq_);
    reading_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    writing_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    connect(reading_.get(), &QSocketNotifier::activated, this, [this] { service(mosquitto_loop_read(mosq_, 1)); });
    connect(writing_.get(), &QSocketNotifier::activated, this, [this] {
        // The library takes its TLS handshake a step on only in a read, also when the step is a write.
        if (settings_.tls && state_ == State::Connecting) {
            service(mosquitto_loop_read(mosq_, 1));
            // service() may have ended the connection, for instance on a refused certificate, and
            // the write below would then use a null client.
            if (mosq_ == nullptr) {
                return;
            }
        }
        service(mosquitto_loop_write(mosq_, 1));
    });
    misc_.start();
    watchWrites();
}

bool MqttClient::limitPackets()
{
    // libmosquitto takes CONNECT properties only in its blocking connect,
    // which keeps them before it checks its port: called with no port, it
    // keeps them for the asynchronous connect and connects nothing.
    mosquitto_property* properties = nullptr;
    int rc = mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacketBytes);
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_connect_bind_v5(mosq_, "", -1, timing_.keepaliveSeconds, nullptr, properties);
    }
    mosquitto_property_free_all(&properties);
    // The refusal of port -1 is the expected answer here: it shows that the call got past keeping
    // the properties. Any other code, success included, is treated as the limit not having been
    // taken.
    if (rc != MOSQ_ERR_INVAL) {
        lost(QStringLiteral("the MQTT library would not take the packet limit: %1").arg(Why(rc)));
        return false;
    }
    return true;
}

// An empty caFile uses the system's CAs; otherwise the named file is given to the library. On
// failure lost() has already run, so the caller may only return.
bool MqttClient::secure()
{
    const QByteArray caFile = QFile::encodeName(settings_.caFile);
    const int rc = caFile.isEmpty() ? mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                    : mosquitto_tls_set(mosq_, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) {
        return true;
    }
    if (rc == MOSQ_ERR_NOT_SUPPORTED) {
        lost(kNoTls);
    } else {
        lost(QStringLiteral("TLS with %1: %2").arg(caFile.isEmpty() ? QStringLiteral("the system's CAs") : settings_.caFile, failure(rc)));
    }
    return false;
}

// Needs logged_ as the failed call left it, so it has to be called before teardown() clears the
// list; lost(failure(rc)) does so, as the argument is made first.
QString MqttClient::failure(int rc) const
{
    return logged_.isEmpty() ? Why(rc) : QStringLiteral("%1 (%2)").arg(Why(rc), logged_.join(QStringLiteral("; ")));
}

// A reason left by a callback wins over rc, which often says only that the connection is gone.
// With neither, the call may have queued or sent bytes, so the write notifier is set anew.
void MqttClient::service(int rc)
{
    if (mosq_ == nullptr) {
        return;
    }
    if (!ending_.isEmpty()) {
        // a callback said why: the broker refused, or the connection ended
        lost(std::exchange(ending_, QString()));
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(failure(rc));
        return;
    }
    watchWrites();
}

void MqttClient::watchWrites()
{
    // A connected socket is writable nearly all the time, so a notifier left enabled with nothing
    // to send would fire without end and keep the event loop busy.
    if (mosq_ != nullptr && writing_ != nullptr) {
        writing_->setEnabled(mosquitto_want_write(mosq_));
    }
}

void MqttClient::lost(const QString& error)
{
    const bool wasConnected = state_ == State::Connected;
    teardown();
    state_ = State::Disconnected;
    error_ = error.isEmpty() ? QStringLiteral("disconnected") : error;
    if (running_) {
        // With a first wait of 1 s and a last of 60 s the waits are 1, 2, 4, 8, 16, 32, 60, 60 s;
        // a successful connect starts them over. The timer is set before the signal, so a slot
        // that calls Stop() also cancels it.
        retry_.start(nextRetryMs_);
        nextRetryMs_ = std::min(nextRetryMs_ * 2, timing_.lastRetryMs);
    }
    if (wasConnected || running_) {
        emit Disconnected(error_);
    }
}

// Leaves running_, state_ and the retry timer to the callers, and can be called with nothing set
// up.
void MqttClient::teardown()
{
    ending_.clear();
    logged_.clear();
    connectTimeout_.stop();
    misc_.stop();
    if (lookupId_ >= 0) {
        // An aborted lookup does not call its lambda, so a late answer cannot start a connection
        // after Stop() or beside a newer try.
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    reading_.reset();
    writing_.reset();
    if (mosq_ != nullptr) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
}

// --- the library's callbacks: called inside one of its loop calls ---------------

void MqttClient::OnConnect(mosquitto*, void* self, int rc)
{
    auto* c = static_cast<MqttClient*>(self);
    if (rc != 0) {
        // state_ stays Connecting and the timeout keeps running until service() picks this up. The
        // object cannot be destroyed here, inside its own call.
        c->ending_ = QString::fromUtf8(mosquitto_reason_string(rc));
        return;
    }
    c->connectTimeout_.stop();
    c->state_ = State::Connected;
    c->error_.clear();
    c->logged_.clear();
    c->nextRetryMs_ = c->timing_.firstRetryMs;
    emit c->Connected();
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* c = static_cast<MqttClient*>(self);
    // service() ends the connection once the call is back; a refusal told first is the reason
    if (c->ending_.isEmpty()) {
        c->ending_ = rc == 0 ? QStringLiteral("disconnected") : QStringLiteral("connection lost: %1").arg(c->failure(rc));
    }
}

void MqttClient::OnLog(mosquitto*, void* self, int level, const char* text)
{
    auto* c = static_cast<MqttClient*>(self);
    // Four different errors at most are kept, as failure() joins them into one line.
    if (level != MOSQ_LOG_ERR || c->logged_.size() >= 4) {
        return;
    }
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" and
    // "Error: host name verification failed.": the reason alone
    QString line = QString::fromUtf8(text).trimmed();
    if (line.startsWith(QLatin1String("OpenSSL Error"))) {
        // The text after the last colon is kept: "certificate verify failed" in the first example.
        line = line.mid(line.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
    } else if (line.startsWith(QLatin1String("Error: "))) {
        line = line.mid(7);
    }
    while (line.endsWith(QLatin1Char('.'))) {
        line.chop(1);
    }
    if (!line.isEmpty() && !c->logged_.contains(line)) {
        c->logged_ << line;
    }
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* c = static_cast<MqttClient*>(self);
    // A broker that ignores the limit sent it: the library has read it, nothing here copies or parses it.
    if (m->payloadlen > kMaxPacketBytes) {
        return;
    }
    // The library frees the message after the callback, so the signal carries deep copies that a
    // slot may keep.
    emit c->Message(QString::fromUtf8(m->topic), QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain);
}

// --- publishing ------------------------------------------------------------------

bool MqttClient::Publish(const QString& topic, const QByteArray& payload, bool retain, int qos)
{
    if (mosq_ == nullptr || state_ != State::Connected) {
        return false;
    }
    // True tells that the library took the message, not that the broker has it. What could not be
    // sent at once waits for the write notifier, which watchWrites() turns on.
    const int rc = mosquitto_publish(mosq_, nullptr, topic.toUtf8().constData(), int(payload.size()), payload.constData(), qos, retain);
    watchWrites();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Subscribe(const QString& pattern, int qos)
{
    if (mosq_ == nullptr || state_ != State::Connected) {
        return false;
    }
    // Without this option the broker would clear the retain flag on messages delivered live.
    const int rc = mosquitto_subscribe_v5(mosq_, nullptr, pattern.toUtf8().constData(), qos, MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    watchWrites();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Unsubscribe(const QString& pattern)
{
    if (mosq_ == nullptr || state_ != State::Connected) {
        return false;
    }
    const int rc = mosquitto_unsubscribe(mosq_, nullptr, pattern.toUtf8().constData());
    watchWrites();
    return rc == MOSQ_ERR_SUCCESS;
}

}  // namespace serve
