// The server's guard: the token (bearer, cookie, the page's exchange), the
// Host a request names, the Origin of changes and of the live stream, the
// body limit, markup from a venue file as plain JSON text, the token file.
#include <QtTest>

#include <sys/stat.h>

#include "Failure.h"
#include "ServeKit.h"
#include "Token.h"

using namespace servetest;

namespace {

const char* const kMarkup = "<img src=x onerror=alert(1)>";

}  // namespace

class ServeSecurity : public QObject {
    Q_OBJECT
private:
    Venue v_;
    QByteArray port() const { return QByteArray::number(v_.Port()); }
    QList<QByteArray> WithPort(QList<QByteArray> headers) const
    {
        for (QByteArray& h : headers) {
            h.replace("PORT", port()).replace("TOKEN", kToken);
        }
        return headers;
    }

private slots:
    void initTestCase()
    {
        serve::ServerOptions options;
        options.allowedHosts = {QStringLiteral("Panel.Local")};
        QVERIFY(v_.Start({QJsonObject{{"id", "ghost"}, {"name", kMarkup}, {"port", "/nonexistent/tty-ghost"}, {"protocol", "power"}}},
                         0.2, options));
    }

    void access_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QList<QByteArray>>("headers");  // PORT and TOKEN filled in
        QTest::addColumn<bool>("bearer");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        const QByteArray status5 = Args({"status", "5"});
        const QByteArray get = "GET", post = "POST", venue = "/api/venue", run = "/api/racks/bus/run";
        using H = QList<QByteArray>;
        QTest::newRow("bearer token") << get << venue << H{} << true << QByteArray() << 200;
        QTest::newRow("no token") << get << venue << H{} << false << QByteArray() << 401;
        QTest::newRow("no token, command") << post << run << H{} << false << status5 << 401;
        QTest::newRow("no token, venue on") << post << QByteArray("/api/venue/on") << H{} << false << QByteArray() << 401;
        QTest::newRow("no token, the page") << get << QByteArray("/") << H{} << false << QByteArray() << 401;
        QTest::newRow("wrong token") << get << venue << H{"Authorization: Bearer " + QByteArray(64, 'a')} << false << QByteArray() << 401;
        QTest::newRow("token cut short") << get << venue << H{"Authorization: Bearer " + kToken.left(63)} << false << QByteArray() << 401;
        QTest::newRow("token and more") << get << venue << H{"Authorization: Bearer " + kToken + "0"} << false << QByteArray() << 401;
        QTest::newRow("token in the cookie") << get << venue << H{"Cookie: theme=dark; seq_token_PORT=TOKEN"} << false << QByteArray() << 200;
        QTest::newRow("token in the cookie, command") << post << run << H{"Cookie: seq_token_PORT=TOKEN"} << false << status5 << 200;
        QTest::newRow("cookie of another server") << get << venue << H{"Cookie: seq_token_1=TOKEN"} << false << QByteArray() << 401;
        QTest::newRow("token in the address of an API route") << get << QByteArray("/api/venue?token=") + kToken << H{} << false
                                                              << QByteArray() << 401;
        QTest::newRow("Host: another name") << get << venue << H{"Host: evil.example:PORT"} << true << QByteArray() << 403;
        QTest::newRow("Host: another port") << get << venue << H{"Host: 127.0.0.1:1"} << true << QByteArray() << 403;
        QTest::newRow("Host: none") << get << venue << H{"Host: "} << true << QByteArray() << 403;
        QTest::newRow("Host: localhost") << get << venue << H{"Host: localhost:PORT"} << true << QByteArray() << 200;
        QTest::newRow("Host: an allowed name") << get << venue << H{"Host: panel.local:PORT"} << true << QByteArray() << 200;
        QTest::newRow("foreign Origin, command") << post << run << H{"Origin: http://evil.example"} << true << status5 << 403;
        QTest::newRow("foreign Origin, venue off") << post << QByteArray("/api/venue/off") << H{"Origin: http://evil.example"} << true
                                                   << QByteArray() << 403;
        QTest::newRow("Origin null, command") << post << run << H{"Origin: null"} << true << status5 << 403;
        QTest::newRow("own Origin, command") << post << run << H{"Origin: http://127.0.0.1:PORT"} << true << status5 << 200;
        QTest::newRow("foreign Origin, reading") << get << venue << H{"Origin: http://evil.example"} << true << QByteArray() << 200;
        QTest::newRow("1 MB body") << post << run << H{} << true << QByteArray(1024 * 1024, ' ') + status5 << 413;
        QTest::newRow("64 KB body") << post << run << H{} << true << QByteArray(64 * 1024 - status5.size(), ' ') + status5 << 200;
    }
    void access()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(bool, bearer);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // The reading after the last row's command is done.
        QTRY_VERIFY(v_.server->FindRack(QStringLiteral("bus"))->Idle());
        const qsizetype requests = v_.bus.Events(QStringLiteral("request")).size();
        const Response r = Call(v_.Port(), method, path, body, WithPort(headers), bearer);
        QCOMPARE(r.status, status);
        if (status != 200) {
            QVERIFY(!r.Error().isEmpty());
            // Nothing done: nothing sent, no job.
            QTest::qWait(100);
            QCOMPARE(v_.bus.Events(QStringLiteral("request")).size(), requests);
            QVERIFY(v_.server->RunningJob() == nullptr);
        }
    }

    void streamOrigin_data()
    {
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<int>("status");
        QTest::newRow("no Origin") << QList<QByteArray>{} << 200;
        QTest::newRow("own Origin") << QList<QByteArray>{"Origin: http://127.0.0.1:PORT"} << 200;
        QTest::newRow("foreign Origin") << QList<QByteArray>{"Origin: http://evil.example"} << 403;
        QTest::newRow("wrong Host") << QList<QByteArray>{"Host: evil.example:PORT"} << 403;
    }
    void streamOrigin()
    {
        QFETCH(QList<QByteArray>, headers);
        QFETCH(int, status);
        QTRY_COMPARE(v_.server->StreamClients(), 0);  // the last row's client has gone
        const int before = 0;
        StreamClient stream(v_.Port(), WithPort(headers));
        QTRY_VERIFY(stream.Status() != 0);
        QCOMPARE(stream.Status(), status);
        QCOMPARE(v_.server->StreamClients(), before + (status == 200 ? 1 : 0));
    }

    // The page trades the token in its address for a cookie scripts cannot read.
    void tokenForCookie()
    {
        const Response wrong = Call(v_.Port(), "GET", "/?token=" + QByteArray(64, 'f'), {}, {}, false);
        QCOMPARE(wrong.status, 401);
        QVERIFY(!wrong.headers.contains("set-cookie"));

        const Response r = Call(v_.Port(), "GET", "/?token=" + kToken, {}, {}, false);
        QCOMPARE(r.status, 303);
        QCOMPARE(r.headers.value("location"), QByteArray("/"));
        const QByteArray cookie = r.headers.value("set-cookie");
        QVERIFY2(cookie.startsWith("seq_token_" + port() + "=" + kToken + ";"), cookie.constData());
        QVERIFY(cookie.contains("HttpOnly"));
        QVERIFY(cookie.contains("SameSite=Strict"));

        const Response page = Call(v_.Port(), "GET", "/", {}, {"Cookie: " + cookie.left(cookie.indexOf(';'))}, false);
        QCOMPARE(page.status, 200);
        QVERIFY(page.headers.value("content-type").startsWith("text/html"));
        QVERIFY(page.headers.value("content-security-policy").contains("default-src 'self'"));
        QVERIFY(!page.body.isEmpty());
    }

    // Markup from a venue file leaves as JSON text, never as a page.
    void markupAsText()
    {
        const Response r = Call(v_.Port(), "GET", "/api/venue");
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(r.Json().value("racks").toArray().at(3).toObject().value("name").toString(), QString::fromLatin1(kMarkup));
        QCOMPARE(Call(v_.Port(), "GET", "/api/racks/ghost").Json().value("name").toString(), QString::fromLatin1(kMarkup));
    }

    void sameToken_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << kToken << true;
        QTest::newRow("last byte differs") << kToken.left(63) + "b" << false;
        QTest::newRow("first byte differs") << "1" + kToken.mid(1) << false;
        QTest::newRow("a prefix") << kToken.left(32) << false;
        QTest::newRow("longer") << kToken + kToken << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void sameToken()
    {
        QFETCH(QByteArray, given);
        QTEST(serve::SameToken(given, kToken), "same");
    }

    void tokenFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("folder/serve-token"));
        const QByteArray made = serve::LoadOrMakeToken(path);
        QCOMPARE(made.size(), 64);  // 256 bits as hex
        QVERIFY(QByteArray::fromHex(made).toHex() == made);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(serve::LoadOrMakeToken(path), made);
        QVERIFY(serve::LoadOrMakeToken(dir.filePath(QStringLiteral("other"))) != made);

        QFile shortFile(dir.filePath(QStringLiteral("short")));
        QVERIFY(shortFile.open(QIODevice::WriteOnly));
        shortFile.write("0123456789abcdef\n");
        shortFile.close();
        QVERIFY_THROWS_EXCEPTION(device::Failure, serve::LoadOrMakeToken(shortFile.fileName()));
        QVERIFY(serve::DefaultTokenPath().endsWith(QStringLiteral("/PowerSequencerTools/serve-token")));
    }
};

QTEST_GUILESS_MAIN(ServeSecurity)
#include "tst_serve_security.moc"
