// The server's guard: the token (bearer), the page's sign-in (a login code
// or the token, for a session id in a cookie), the Host a request names, the
// Origin of changes and of the live stream, the body limit, markup from a
// venue file as plain JSON text, the token file.
#include <QtTest>

#include <sys/stat.h>

#include "Failure.h"
#include "ServeKit.h"
#include "Sessions.h"
#include "Token.h"

using namespace servetest;

namespace {

// A name that would run script if a browser took it for a page. The venue in initTestCase gives it
// to the rack "ghost", and markupAsText expects it back character for character.
const char* const kMarkup = "<img src=x onerror=alert(1)>";

}  // namespace

// One server and one venue serve all the slots, so a row can leave work or a stream client behind.
// Slots that count something therefore wait for that to settle first. The expiry, cap and session
// end tests build a serve::Sessions of their own instead, which lets them choose short lifetimes.
class ServeSecurity : public QObject {
    Q_OBJECT
private:
    Venue v_;
    // Stays signed in for the whole run. access() puts it into cookies, and signInAndOut() uses it
    // to show that signing out one session leaves this one alone.
    QByteArray session_;  // signed in with the token in initTestCase
    QByteArray port() const { return QByteArray::number(v_.Port()); }
    // Fills in the placeholders at run time, since the data rows can't hold a port or session id
    // in plain header text. The match is case-sensitive, so in "Cookie: seq_session_PORT=SESSION"
    // the lower-case "session" of the cookie's name stays and the two capital words are replaced.
    QList<QByteArray> WithPort(QList<QByteArray> headers) const
    {
        for (QByteArray& h : headers) {
            h.replace("PORT", port()).replace("TOKEN", kToken).replace("SESSION", session_);
        }
        return headers;
    }
    // The session id a Set-Cookie gives, checked to be this server's cookie.
    QByteArray SessionOf(const Response& r) const
    {
        const QByteArray cookie = r.headers.value("set-cookie");
        const QByteArray name = "seq_session_" + port() + "=";
        // For port 8080 the name part is 17 bytes long. "seq_session_8080=ab12; HttpOnly" has its
        // ';' at 21, so mid(17, 4) gives "ab12". A missing header or a cookie with another name
        // gives an empty array, which the size checks in the callers then fail.
        return cookie.startsWith(name) ? cookie.mid(name.size(), cookie.indexOf(';') - name.size()) : QByteArray();
    }

private slots:
    void initTestCase()
    {
        serve::ServerOptions options;
        // Written with capitals on purpose: the row "Host: an allowed name" asks for panel.local,
        // so the two match only if case is ignored.
        options.allowedHosts = {QStringLiteral("Panel.Local")};
        QVERIFY(v_.Start({QJsonObject{{"id", "ghost"}, {"name", kMarkup}, {"port", "/nonexistent/tty-ghost"}, {"protocol", "power"}}},
                         0.2, options));
        // Signs in with the token in the body and without the bearer header, so the session comes
        // from the sign-in exchange itself.
        session_ = SessionOf(Call(v_.Port(), "POST", "/api/session", QJsonDocument(QJsonObject{{"token", QString::fromLatin1(kToken)}}).toJson(), {}, false));
        QCOMPARE(session_.size(), 64);
    }

    // The rows tell two refusals apart: 401 where the request brings no valid token or session,
    // 403 where its Host or Origin is wrong. The Host rows carry the right token, so a 403 there
    // can't be blamed on a missing sign-in.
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
        // As long as a real token, so it is the content that gets it refused and not the length.
        // The next two rows cover the length: one digit short, and the whole token with one digit
        // more, which a comparison of the beginning alone would let in.
        QTest::newRow("wrong token") << get << venue << H{"Authorization: Bearer " + QByteArray(64, 'a')} << false << QByteArray() << 401;
        QTest::newRow("token cut short") << get << venue << H{"Authorization: Bearer " + kToken.left(63)} << false << QByteArray() << 401;
        QTest::newRow("token and more") << get << venue << H{"Authorization: Bearer " + kToken + "0"} << false << QByteArray() << 401;
        // Another cookie stands first, so the server has to find its own by name in the list and
        // can't just take the start of the header.
        QTest::newRow("session in the cookie") << get << venue << H{"Cookie: theme=dark; seq_session_PORT=SESSION"} << false << QByteArray() << 200;
        QTest::newRow("session in the cookie, command") << post << run << H{"Cookie: seq_session_PORT=SESSION"} << false << status5 << 200;
        // The id is a valid one, but under the name for port 1. Browsers send a host's cookies to
        // all its ports, so the port in the name is what keeps the servers on one host apart.
        QTest::newRow("session of another server") << get << venue << H{"Cookie: seq_session_1=SESSION"} << false << QByteArray() << 401;
        // The cookie takes a session id and nothing else: even the right token is refused under
        // the right cookie name.
        QTest::newRow("token in the cookie") << get << venue << H{"Cookie: seq_session_PORT=TOKEN"} << false << QByteArray() << 401;
        QTest::newRow("token in the old cookie") << get << venue << H{"Cookie: seq_token_PORT=TOKEN"} << false << QByteArray() << 401;
        QTest::newRow("cookie of another server") << get << venue << H{"Cookie: seq_token_1=TOKEN"} << false << QByteArray() << 401;
        QTest::newRow("no token, the page for a browser") << get << QByteArray("/") << H{"Accept: text/html"} << false << QByteArray() << 401;
        // The script loads without a sign-in because the sign-in form needs it, while the page
        // itself, by "/" or by its file name, does not.
        QTest::newRow("no token, the page's script") << get << QByteArray("/js/main.js") << H{} << false << QByteArray() << 200;
        QTest::newRow("no token, the page by its name") << get << QByteArray("/index.html") << H{} << false << QByteArray() << 401;
        // The path begins like a public script but climbs out of the page's folder with its two
        // "..", so a check of the "/js/" prefix alone would not be enough.
        QTest::newRow("no token, out of the page's folder") << get << QByteArray("/js/../../i18n/serve_en.qm") << H{} << false
                                                             << QByteArray() << 401;
        QTest::newRow("sign-in, foreign Origin") << post << QByteArray("/api/session") << H{"Origin: http://evil.example"} << false
                                                 << QByteArray("{\"token\": \"TOKEN\"}") << 403;
        QTest::newRow("sign-in, wrong token") << post << QByteArray("/api/session") << H{} << false
                                              << "{\"token\": \"" + QByteArray(64, 'a') + "\"}" << 401;
        // A token in an address would end up in histories and logs, so the query is no way in for
        // an API route, even with the right value.
        QTest::newRow("token in the address of an API route") << get << QByteArray("/api/venue?token=") + kToken << H{} << false
                                                              << QByteArray() << 401;
        QTest::newRow("Host: another name") << get << venue << H{"Host: evil.example:PORT"} << true << QByteArray() << 403;
        QTest::newRow("Host: another port") << get << venue << H{"Host: 127.0.0.1:1"} << true << QByteArray() << 403;
        // An empty Host is refused like a foreign one; leaving the name out does not get round the
        // check.
        QTest::newRow("Host: none") << get << venue << H{"Host: "} << true << QByteArray() << 403;
        QTest::newRow("Host: localhost") << get << venue << H{"Host: localhost:PORT"} << true << QByteArray() << 200;
        QTest::newRow("Host: an allowed name") << get << venue << H{"Host: panel.local:PORT"} << true << QByteArray() << 200;
        QTest::newRow("foreign Origin, command") << post << run << H{"Origin: http://evil.example"} << true << status5 << 403;
        QTest::newRow("foreign Origin, venue off") << post << QByteArray("/api/venue/off") << H{"Origin: http://evil.example"} << true
                                                   << QByteArray() << 403;
        // Browsers send "null" for pages without an origin of their own, such as sandboxed frames,
        // so it has to count as foreign and not as absent.
        QTest::newRow("Origin null, command") << post << run << H{"Origin: null"} << true << status5 << 403;
        QTest::newRow("own Origin, command") << post << run << H{"Origin: http://127.0.0.1:PORT"} << true << status5 << 200;
        // A read changes nothing, so its Origin is not held against it here. The live stream is
        // stricter, see streamOrigin.
        QTest::newRow("foreign Origin, reading") << get << venue << H{"Origin: http://evil.example"} << true << QByteArray() << 200;
        // The padding is leading white space, which JSON allows, so the command stays valid and
        // size is the one thing wrong with it.
        QTest::newRow("1 MB body") << post << run << H{} << true << QByteArray(1024 * 1024, ' ') + status5 << 413;
        // The padding is shortened by the command's own length, so the body is exactly 65536
        // bytes: the limit itself is still accepted.
        QTest::newRow("64 KB body") << post << run << H{} << true << QByteArray(64 * 1024 - status5.size(), ' ') + status5 << 200;
    }
    // Sends one row's request and checks the status. For a refusal it also checks that the request
    // had no effect: no cookie, no job and no new request on the simulated bus.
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
        // Taken after the rack has gone idle; otherwise a reading still under way from an earlier
        // row would add requests and look like the refused command's work.
        const qsizetype requests = v_.bus.Events(QStringLiteral("request")).size();
        const Response r = Call(v_.Port(), method, path, body, WithPort(headers), bearer);
        QCOMPARE(r.status, status);
        if (status != 200) {
            QVERIFY(!r.headers.contains("set-cookie"));
            // A refusal explains itself either as an API error or, for the page, as HTML.
            QVERIFY(!r.Error().isEmpty() || r.headers.value("content-type").startsWith("text/html"));
            // Nothing done: nothing sent, no job.
            QTest::qWait(100);
            QCOMPARE(v_.bus.Events(QStringLiteral("request")).size(), requests);
            QVERIFY(v_.server->RunningJob() == nullptr);
        }
    }

    // What the sign-in form and an installed app's launcher load before any session, by the type it is.
    void pageFilesBeforeSignIn_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("start");  // the file's first bytes
        QTest::newRow("script") << QByteArray("/js/main.js") << QByteArray("text/javascript") << QByteArray("//");
        QTest::newRow("a module it imports") << QByteArray("/js/racks.js") << QByteArray("text/javascript") << QByteArray("//");
        QTest::newRow("style") << QByteArray("/app.css") << QByteArray("text/css") << QByteArray("/*");
        QTest::newRow("manifest") << QByteArray("/manifest.webmanifest") << QByteArray("application/manifest+json") << QByteArray("{");
        QTest::newRow("icon") << QByteArray("/icon.svg") << QByteArray("image/svg+xml") << QByteArray("<svg");
        // The escape ends at the P, which is no hex digit, so the four bytes are 0x89, 'P', 'N',
        // 'G', the start of a PNG file.
        QTest::newRow("icon 192") << QByteArray("/icon-192.png") << QByteArray("image/png") << QByteArray("\x89PNG");
        QTest::newRow("icon 512") << QByteArray("/icon-512.png") << QByteArray("image/png") << QByteArray("\x89PNG");
    }
    void pageFilesBeforeSignIn()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, start);
        const Response r = Call(v_.Port(), "GET", path, {}, WithPort({}), false);
        QCOMPARE(r.status, 200);
        // Compares the beginning only, so that a charset after the type does no harm.
        QVERIFY(r.headers.value("content-type").startsWith(type));
        QVERIFY(r.body.startsWith(start));
        QVERIFY(!r.headers.contains("set-cookie"));
    }

    // The stream is a read, yet a foreign Origin gets 403 here, unlike the plain GET in
    // access_data.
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
        // The server drops a closed client in its own time. Without this wait the client of the
        // row before could still be counted and spoil the count at the end.
        QTRY_COMPARE(v_.server->StreamClients(), 0);  // the last row's client has gone
        const int before = 0;
        StreamClient stream(v_.Port(), WithPort(headers));
        // The status is 0 until the response head has arrived.
        QTRY_VERIFY(stream.Status() != 0);
        QCOMPARE(stream.Status(), status);
        QCOMPARE(v_.server->StreamClients(), before + (status == 200 ? 1 : 0));
    }

    // The printed address's login code, once, for a session id of the
    // server's own in a cookie named for its port: never the token itself, in
    // an address or in a cookie (browsers send a host's cookies to all its ports).
    void loginCode()
    {
        const QString address = v_.server->NewAddress();
        QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:%1/?login=").arg(v_.Port())), qPrintable(address));
        QVERIFY(!address.contains(QString::fromLatin1(kToken)));
        // Cuts off scheme, host and port, keeping "/?login=" and the code, because Call takes the
        // path alone.
        const QByteArray path = address.mid(address.indexOf(QLatin1String("/?login="))).toLatin1();

        const Response r = Call(v_.Port(), "GET", path, {}, {}, false);
        // The redirect to "/" takes the browser off the address with the code in it.
        QCOMPARE(r.status, 303);
        QCOMPARE(r.headers.value("location"), QByteArray("/"));
        const QByteArray cookie = r.headers.value("set-cookie");
        QVERIFY(cookie.contains("HttpOnly"));
        QVERIFY(cookie.contains("SameSite=Strict"));
        // The first 16 digits are looked for as well, so that a shortened token in the cookie is
        // noticed too.
        QVERIFY2(!cookie.contains(kToken) && !cookie.contains(kToken.left(16)), cookie.constData());
        const QByteArray session = SessionOf(r);
        QCOMPARE(session.size(), 64);
        QVERIFY(session != session_);

        const Response page = Call(v_.Port(), "GET", "/", {}, {"Cookie: seq_session_" + port() + "=" + session}, false);
        QCOMPARE(page.status, 200);
        QVERIFY(page.headers.value("content-type").startsWith("text/html"));
        QVERIFY(page.headers.value("content-security-policy").contains("default-src 'self'"));
        QVERIFY(!page.body.isEmpty());

        // Used: good no more, and a new one makes the last one void.
        const Response again = Call(v_.Port(), "GET", path, {}, {}, false);
        QCOMPARE(again.status, 401);
        QVERIFY(!again.headers.contains("set-cookie"));
        // The token in the address is no way in.
        const Response token = Call(v_.Port(), "GET", "/?token=" + kToken, {}, {}, false);
        QCOMPARE(token.status, 401);
        QVERIFY(!token.headers.contains("set-cookie"));
    }

    // The sign-in form's exchange and sign-out.
    void signInAndOut()
    {
        const QByteArray body = QJsonDocument(QJsonObject{{"token", QString::fromLatin1(kToken)}}).toJson();
        // Sends the server's own Origin, as a browser does when it posts the form.
        const Response in = Call(v_.Port(), "POST", "/api/session", body, {"Origin: http://127.0.0.1:" + port()}, false);
        QCOMPARE(in.status, 200);
        const QByteArray cookie = "Cookie: seq_session_" + port() + "=" + SessionOf(in);
        QVERIFY(!in.headers.value("set-cookie").contains(kToken));
        QCOMPARE(Call(v_.Port(), "GET", "/api/venue", {}, {cookie}, false).status, 200);

        const Response out = Call(v_.Port(), "DELETE", "/api/session", {}, {cookie}, false);
        QCOMPARE(out.status, 200);
        // Max-Age=0 makes the browser drop its cookie. The request after it sends the old cookie
        // all the same, to show that the server has forgotten the session too.
        QVERIFY(out.headers.value("set-cookie").contains("Max-Age=0"));
        QCOMPARE(Call(v_.Port(), "GET", "/api/venue", {}, {cookie}, false).status, 401);
        // Other sign-ins stay.
        QCOMPARE(Call(v_.Port(), "GET", "/api/venue", {}, {"Cookie: seq_session_" + port() + "=" + session_}, false).status, 200);
    }

    // Codes and sessions end with their time.
    void expiry_data()
    {
        QTest::addColumn<qint64>("codeMs");
        QTest::addColumn<qint64>("sessionMs");
        QTest::addColumn<bool>("redeemed");
        QTest::addColumn<bool>("valid");
        QTest::newRow("both in time") << qint64(60000) << qint64(60000) << true << true;
        // With a lifetime of 0 the code is too old as soon as it is made. Redeem then gives an
        // empty id, and Find must not take that for a session, hence false in both columns.
        QTest::newRow("code expired") << qint64(0) << qint64(60000) << false << false;
        // Here the code still works and yields an id, but the session behind it is over before
        // Find looks for it.
        QTest::newRow("session expired") << qint64(60000) << qint64(0) << true << false;
    }
    void expiry()
    {
        QFETCH(qint64, codeMs);
        QFETCH(qint64, sessionMs);
        serve::Sessions sessions(codeMs, sessionMs);
        const QByteArray code = sessions.NewCode(serve::Identity{QStringLiteral("otto"), serve::Role::Operator});
        const QByteArray session = sessions.Redeem(code);
        // QTEST compares with the current row's value in the named column.
        QTEST(!session.isEmpty(), "redeemed");
        const std::optional<serve::Identity> who = sessions.Find(session);
        QTEST(who.has_value(), "valid");
        // The session is the code's identity's.
        QVERIFY(!who || (who->name == QLatin1String("otto") && who->role == serve::Role::Operator));
        // Holds in all three rows: a code that was redeemed is spent, and one that had expired
        // stays so.
        QVERIFY(sessions.Redeem(code).isEmpty());
    }

    // Sign-ins are capped per token: one token signing in again and again (a
    // metrics token too) pushes out only its own oldest, never another's.
    void sessionsCappedPerToken()
    {
        serve::Sessions sessions;
        // Opened before the others and so the oldest of all. A cap over all tokens together would
        // push this one out first.
        const QByteArray vera = sessions.Open(serve::Identity{QStringLiteral("vera"), serve::Role::Viewer});
        QList<QByteArray> scraper;
        // The count has to stay above Sessions::kSessionsPerToken, or the first session would not
        // be pushed out and the last check would fail.
        for (int i = 0; i < 200; ++i) {
            scraper << sessions.Open(serve::Identity{QStringLiteral("scraper"), serve::Role::Metrics});
        }
        QVERIFY(sessions.Find(vera).has_value());
        QVERIFY(sessions.Find(scraper.last()).has_value());
        QVERIFY(!sessions.Find(scraper.first()).has_value());
    }

    // Each end of a session is told, so that what it opened can end with it:
    // signed out, pushed out by its token's newer sign-in, and expired by
    // itself, with no request to find it.
    void sessionEndsTold()
    {
        const serve::Identity otto{QStringLiteral("otto"), serve::Role::Operator};
        serve::Sessions sessions;
        // Has to be connected before the first Open, since a spy records just the signals sent
        // after it was made.
        QSignalSpy ended(&sessions, &serve::Sessions::Ended);
        const QByteArray out = sessions.Open(otto);
        sessions.Close(out);
        QCOMPARE(ended.size(), 1);
        // takeFirst also empties the spy, so the count further down starts from 0 again.
        QCOMPARE(ended.takeFirst().at(0).toByteArray(), out);

        QList<QByteArray> opened;
        // The <= opens one session more than the cap. The last Open pushes out the first, so one
        // end is told and exactly the cap's number can still be found.
        for (int i = 0; i <= serve::Sessions::kSessionsPerToken; ++i) {
            opened << sessions.Open(otto);
        }
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.takeFirst().at(0).toByteArray(), opened.first());
        QCOMPARE(std::count_if(opened.begin(), opened.end(), [&](const QByteArray& id) { return sessions.Find(id).has_value(); }),
                 qsizetype(serve::Sessions::kSessionsPerToken));

        serve::Sessions brief(60000, 200);
        QSignalSpy lapsed(&brief, &serve::Sessions::Ended);
        const QByteArray lapsing = brief.Open(otto);
        // Runs the event loop until the signal comes, for at most 5 seconds against a lifetime of
        // 200 ms. Nothing calls Find meanwhile, so the end must come from the Sessions object's
        // own timing.
        QVERIFY(lapsed.wait(5000));
        QCOMPARE(lapsed.takeFirst().at(0).toByteArray(), lapsing);
    }

    // Markup from a venue file leaves as JSON text, never as a page.
    void markupAsText()
    {
        const Response r = Call(v_.Port(), "GET", "/api/venue");
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
        // Keeps a browser from guessing HTML from the content in spite of the JSON type.
        QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
        // "ghost" is the fourth rack in the list, so a change to the venue's other racks can move
        // this index.
        QCOMPARE(r.Json().value("racks").toArray().at(3).toObject().value("name").toString(), QString::fromLatin1(kMarkup));
        QCOMPARE(Call(v_.Port(), "GET", "/api/racks/ghost").Json().value("name").toString(), QString::fromLatin1(kMarkup));
    }

    // The differences sit at the first byte, at the last byte and in the length, so a comparison
    // that stops early or looks at the shorter length alone fails one of the rows.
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

    // Covers the file's whole life: made with its folder on first use, read back unchanged
    // afterwards, and refused with a Failure when its mode or content is wrong.
    void tokenFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("folder/serve-token"));
        const QByteArray made = serve::LoadOrMakeToken(path);
        QCOMPARE(made.size(), 64);  // 256 bits as hex
        // fromHex skips characters that are no hex digits and toHex writes lower case, so the
        // round trip gives the same text only for pure lower-case hex.
        QVERIFY(QByteArray::fromHex(made).toHex() == made);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The file holds the secret itself, so nobody but its owner may read or write it from the
        // start.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(serve::LoadOrMakeToken(path), made);
        QVERIFY(serve::LoadOrMakeToken(dir.filePath(QStringLiteral("other"))) != made);

        // Readable by others: refused, whatever it holds.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        // Caught by hand rather than with QVERIFY_THROWS_EXCEPTION because the message matters: it
        // has to name the mode found, 0604 for owner read and write plus read by others.
        try {
            serve::LoadOrMakeToken(path);
            QFAIL("a token readable by others was taken");
        } catch (const device::Failure& f) {
            QVERIFY2(f.message().contains(QStringLiteral("read by others (mode 0604)")), qPrintable(f.message()));
        }

        QFile shortFile(dir.filePath(QStringLiteral("short")));
        // Made with owner-only permissions so that the mode is in order and the refusal comes from
        // the content, 16 digits instead of 64.
        QVERIFY(shortFile.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        shortFile.write("0123456789abcdef\n");
        shortFile.close();
        QVERIFY_THROWS_EXCEPTION(device::Failure, serve::LoadOrMakeToken(shortFile.fileName()));
        QVERIFY(serve::DefaultTokenPath().endsWith(QStringLiteral("/PowerSequencerTools/serve-token")));
    }
};

// Gives the tests an event loop for sockets, timers and signal waits without needing a display.
QTEST_GUILESS_MAIN(ServeSecurity)
#include "tst_serve_security.moc"
