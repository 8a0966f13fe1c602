// The server's edge against a hostile network: limits known from the head
// before any body is read, chunked bodies counted as they come, timeouts for
// heads, bodies and idle connections, a cap on connections, Connection: close
// and HTTP/1.0 honoured, pipelined requests answered in order, and the live
// stream kept free of anything but events.
#include <QtTest>

#include "ServeKit.h"

using namespace servetest;

namespace {

// One connection, any bytes, the answers read one after another.
class Conn {
public:
    // Connecting runs in the background, and QTcpSocket queues what is written before the
    // connection stands, so a test can call Write straight after construction. Arriving bytes
    // reach the buffer only while an event loop turns, as it does inside the QTest waits.
    explicit Conn(quint16 port)
    {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { buffer_ += socket_.readAll(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    void Write(const QByteArray& bytes) { socket_.write(bytes); }
    QTcpSocket& Socket() { return socket_; }
    // Also true when the connection attempt failed, so a wait on it ends for a refused connection
    // as well as for one closed later.
    bool Closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    // Only the bytes that Next has not taken yet: each answer read there leaves this buffer.
    const QByteArray& Received() const { return buffer_; }
    // The next answer (status 0 when none came within ms).
    Response Next(int ms = 10000)
    {
        Response r;
        // The buffer is tried before the socket state, so an answer that arrived together with the
        // close is still returned.
        static_cast<void>(QTest::qWaitFor([&] { return take(&r) || Closed(); }, ms));
        // A taken answer is already out of the buffer. Without this test a second take would
        // overwrite it with the next pipelined answer, and the order checks would skip one.
        if (r.status == 0) {
            take(&r);
        }
        return r;
    }

private:
    // Takes one complete answer off the front of the buffer. Until head and body are both there it
    // returns false and changes nothing, so it can be called again as bytes arrive. The body is
    // measured by Content-Length alone; an answer without that header counts as having an empty
    // body.
    bool take(Response* r)
    {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            return false;
        }
        Response out;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes from the header values below. In "HTTP/1.1 404 Not Found" the second word gives
        // 404; a line without a number gives 0, which Next's callers read as no answer.
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        out.status = lines.first().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Names are stored in lower case, so the tests look up "connection" however the server
            // spells it.
            out.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = out.headers.value("content-length").toInt();
        // The 4 is the blank line's own bytes. With the head ending at 100, a length of 60 and 150
        // bytes received, 46 bytes of body are there, so the answer has to wait.
        if (buffer_.size() - end - 4 < length) {
            return false;
        }
        out.body = buffer_.mid(end + 4, length);
        // Exactly one answer is removed; whatever follows it starts the next take.
        buffer_.remove(0, end + 4 + length);
        *r = out;
        return true;
    }

    QTcpSocket socket_;
    QByteArray buffer_;
};

// Fills in the port and the token wherever the two words stand. A body holding either word would
// change size and no longer fit the Content-Length computed for it in the data rows.
QByteArray Fill(QByteArray text, quint16 port)
{
    return text.replace("PORT", QByteArray::number(port)).replace("TOKEN", kToken);
}

}  // namespace

// Most tests share one server with small limits and short times, so connections left by one test
// can still count in the next; those that fill the cap first wait for the count to reach zero. The
// load and job tests start servers of their own, for the default limits and for job numbers that
// begin at 1.
class ServeEdge : public QObject {
    Q_OBJECT
private:
    Venue v_;
    // Kept beside the server so that waits and connection counts are computed from the same
    // numbers it was started with.
    serve::HttpLimits limits_;

private slots:
    void initTestCase()
    {
        serve::ServerOptions options;
        limits_.maxConnections = 40;
        limits_.maxPerClient = 8;
        limits_.maxStreamsPerToken = limits_.maxConnections;  // the cap is filled with streams
        limits_.headMs = 400;
        limits_.bodyMs = 400;
        limits_.idleMs = 800;
        options.limits = limits_;
        QVERIFY(v_.Start({}, 0.2, options));
    }

    // Refused from the head, or as the body is counted, with no more of it read.
    void limits_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");  // sent again and again until answered, up to 4 MB
        QTest::addColumn<int>("status");

        const QByteArray host = "Host: 127.0.0.1:PORT\r\n";
        const QByteArray bearer = "Authorization: Bearer TOKEN\r\n";
        const QByteArray status5 = Args({"status", "5"});
        const QByteArray x(16 * 1024, 'x');
        // The size rows carry no token and still expect 413 or 431, not 401: the limits are
        // applied before the sign-in is looked at.
        QTest::newRow("declared body of 200 MB") << "POST /api/venue/on HTTP/1.1\r\n" + host + "Content-Length: 209715200\r\n\r\n"
                                                 << x << 413;
        // Each piece is a whole chunk, hex 4000 being 16384 bytes. Four make exactly 64 KB, so the
        // fifth is the first to go past the limit.
        QTest::newRow("chunked body past 64 KB") << "POST /api/venue/on HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n"
                                                 << "4000\r\n" + x + "\r\n" << 413;
        // Hex 100000 announces 1 MB in a single chunk, so the size line alone is enough to refuse
        // it.
        QTest::newRow("one chunk past 64 KB") << "POST /api/venue/on HTTP/1.1\r\n" + host +
                                                     "Transfer-Encoding: chunked\r\n\r\n100000\r\n"
                                              << x << 413;
        // The head never gets its blank line. The first 16 KB piece together with the lines before
        // it already exceeds the limit.
        QTest::newRow("head past 16 KB") << "GET /api/venue HTTP/1.1\r\n" + host + "X-Long: " << QByteArray(16 * 1024, 'a') << 431;
        // Two framings in one head could put the end of the body in two places, so the request is
        // refused although it carries a valid command and token.
        QTest::newRow("Content-Length and Transfer-Encoding")
            << "POST /api/racks/bus/run HTTP/1.1\r\n" + host + bearer + "Content-Length: " +
                   QByteArray::number(status5.size() + 9) + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   QByteArray::number(status5.size(), 16) + "\r\n" + status5 + "\r\n0\r\n\r\n"
            << QByteArray() << 400;
        QTest::newRow("two Content-Lengths") << "POST /api/racks/bus/run HTTP/1.1\r\n" + host + bearer + "Content-Length: " +
                                                    QByteArray::number(status5.size()) + "\r\nContent-Length: 3\r\n\r\n" + status5
                                             << QByteArray() << 400;
        QTest::newRow("a list of Content-Lengths") << "POST /api/racks/bus/run HTTP/1.1\r\n" + host + bearer + "Content-Length: " +
                                                          QByteArray::number(status5.size()) + ", 3\r\n\r\n" + status5
                                                   << QByteArray() << 400;
        // Only digits count as a length; the plus sign is refused even though common number
        // parsers accept it.
        QTest::newRow("Content-Length not a number") << "POST /api/racks/bus/run HTTP/1.1\r\n" + host + bearer +
                                                            "Content-Length: +17\r\n\r\n" + status5
                                                     << QByteArray() << 400;
        QTest::newRow("another transfer coding") << "POST /api/racks/bus/run HTTP/1.1\r\n" + host + bearer +
                                                        "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"
                                                 << QByteArray() << 501;
        // The command is cut after five bytes, with an extension on the second chunk and a trailer
        // after the last. It answers 200 only if the pieces are joined and the extras are kept out
        // of the body.
        QTest::newRow("chunked command within the limit")
            << "POST /api/racks/bus/run HTTP/1.1\r\n" + host + bearer + "Transfer-Encoding: chunked\r\n\r\n5\r\n" + status5.left(5) +
                   "\r\n" + QByteArray::number(status5.size() - 5, 16) + ";ext=1\r\n" + status5.mid(5) + "\r\n0\r\nX-Trailer: 1\r\n\r\n"
            << QByteArray() << 200;
        // Repeating the same value leaves no doubt about the length, so it is accepted, unlike the
        // two differing ones above.
        QTest::newRow("the same Content-Length twice") << "POST /api/racks/bus/run HTTP/1.1\r\n" + host + bearer + "Content-Length: " +
                                                              QByteArray::number(status5.size()) + "\r\nContent-Length: " +
                                                              QByteArray::number(status5.size()) + "\r\n\r\n" + status5
                                                       << QByteArray() << 200;
    }
    void limits()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(int, status);
        // A command from an earlier row may still be on the bus; its request would raise the count
        // taken next and spoil the comparison at the end.
        QTRY_VERIFY(v_.server->FindRack(QStringLiteral("bus"))->Idle());
        const qsizetype requests = v_.bus.Events(QStringLiteral("request")).size();
        Conn c(v_.Port());
        c.Write(Fill(head, v_.Port()));
        qint64 sent = 0;
        // The condition also does the sending, one piece per turn, so the answer is looked for
        // between pieces. It stops at the first byte received, on close, or after 4 MB, which is
        // 256 pieces of 16 KB.
        static_cast<void>(QTest::qWaitFor([&] {
            if (!c.Received().isEmpty() || c.Closed() || piece.isEmpty() || sent >= 4 * 1024 * 1024) {
                return true;
            }
            // Keeps little waiting in the client's own queue, so the figure printed below stays
            // near what really left the socket.
            if (c.Socket().bytesToWrite() < 64 * 1024) {
                c.Write(piece);
                sent += piece.size();
            }
            return false;
        }, 20000));
        const Response r = c.Next();
        qInfo("answered after %lld bytes of body", sent);
        QCOMPARE(r.status, status);
        // A refusal must carry an error text, announce the close and carry it out, since unread
        // body bytes could otherwise be taken for a next request. The unchanged count shows that
        // nothing reached the bus.
        if (status != 200) {
            QVERIFY(!r.Error().isEmpty());
            QCOMPARE(r.headers.value("connection"), QByteArray("close"));
            QTRY_VERIFY(c.Closed());
            QCOMPARE(v_.bus.Events(QStringLiteral("request")).size(), requests);
        }
    }

    // Heads, bodies and idle connections have their time; the stream has no end.
    void timeouts_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QList<int>>("statuses");
        // An empty list expects the connection to close without any answer: there was no request
        // to reply to.
        QTest::newRow("nothing sent") << QByteArray() << QList<int>{};
        QTest::newRow("half a head") << QByteArray("GET /api/venue HTTP/1.1\r\nHost: 127.0") << QList<int>{408};
        QTest::newRow("35 of 1000 bytes of body")
            << "POST /api/racks/bus/run HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAuthorization: Bearer TOKEN\r\nContent-Length: 1000\r\n\r\n" +
                   QByteArray(35, ' ')
            << QList<int>{408};
        // The time after an answer ends in a plain close; a 408 here would be an answer nobody
        // asked for.
        QTest::newRow("idle after an answer") << QByteArray("GET /api/venue HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAuthorization: Bearer TOKEN\r\n\r\n")
                                              << QList<int>{200};
    }
    void timeouts()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QList<int>, statuses);
        Conn c(v_.Port());
        c.Write(Fill(sent, v_.Port()));
        for (const int status : statuses) {
            QCOMPARE(c.Next().status, status);
        }
        QTRY_VERIFY_WITH_TIMEOUT(c.Closed(), 10000);
        // With no time to wait this only looks at what has already arrived, and proves that no
        // further answer came before the close.
        QCOMPARE(c.Next(0).status, 0);
    }

    void streamOutlivesIdle()
    {
        StreamClient stream(v_.Port());
        QVERIFY(stream.WaitOpen());
        // With an idle time of 800 ms this waits 2.4 s, long enough for an ordinary connection to
        // be closed.
        QTest::qWait(3 * limits_.idleMs);
        QCOMPARE(stream.Socket().state(), QAbstractSocket::ConnectedState);
        // Counted after the wait, so the next check needs a fresh event and not one received
        // earlier.
        const qsizetype before = stream.Events().size();
        QTRY_VERIFY(stream.Events().size() > before);  // amps is polled: its events keep coming
    }

    void closeAfter_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("Connection: close")
            << QByteArray("GET /api/venue HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nConnection: close\r\nAuthorization: Bearer TOKEN\r\n\r\n");
        QTest::newRow("HTTP/1.0") << QByteArray("GET /api/venue HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nAuthorization: Bearer TOKEN\r\n\r\n");
        QTest::newRow("HTTP/1.0, a refusal") << QByteArray("GET /api/venue HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\n\r\n");
    }
    void closeAfter()
    {
        QFETCH(QByteArray, request);
        Conn c(v_.Port());
        c.Write(Fill(request, v_.Port()));
        const Response r = c.Next();
        QVERIFY(r.status == 200 || r.status == 401);
        QCOMPARE(r.headers.value("connection"), QByteArray("close"));
        // Closed at once, long before the idle time.
        QVERIFY(QTest::qWaitFor([&c] { return c.Closed(); }, limits_.idleMs / 2));
    }

    // Answers in the order asked, a slow one first.
    void pipelined()
    {
        Conn c(v_.Port());
        const QByteArray run = Args({"status", "7"});  // no unit 7 on the bus: no reply, 504
        // All three requests go out in one write, so the two quick ones are already waiting while
        // the bus command runs into its timeout.
        c.Write(RawRequest("POST", "/api/racks/bus/run", v_.Port(), run) + RawRequest("GET", "/api/venue", v_.Port()) +
                RawRequest("GET", "/api/racks/nope", v_.Port()));
        QCOMPARE(c.Next().status, 504);
        const Response venue = c.Next();
        QCOMPARE(venue.status, 200);
        QCOMPARE(venue.Json().value("name").toString(), QStringLiteral("Hall A"));
        QCOMPARE(c.Next().status, 404);
    }

    // A request after the stream's own on its connection is never answered into the stream.
    void streamUntouched()
    {
        Conn c(v_.Port());
        c.Write(RawRequest("GET", "/api/events", v_.Port()) + RawRequest("GET", "/api/venue", v_.Port()));
        // Three events give a misplaced answer time to show up before the single status line is
        // counted.
        QTRY_VERIFY(c.Received().count("data: ") >= 3);
        QCOMPARE(c.Received().count("HTTP/1.1 "), 1);
        QVERIFY(!c.Received().contains("\"racks\""));
    }

    // One address cannot take every connection: past its share it is
    // refused while another address is still answered.
    void perClient()
    {
        QTRY_COMPARE_WITH_TIMEOUT(v_.server->Connections(), 0, 10000);
        const QHostAddress hostile(QStringLiteral("127.0.0.2"));
        std::vector<std::unique_ptr<StreamClient>> held;
        for (int i = 0; i < limits_.maxConnections; ++i) {
            held.push_back(std::make_unique<StreamClient>(v_.Port(), QList<QByteArray>{}, "/api/events", true, hostile));
        }
        int open = 0;
        for (auto& s : held) {
            open += s->WaitOpen() ? 1 : 0;
        }
        // Of 40 attempts from one address exactly 8 open; the others must fail although the cap of
        // 40 is far from reached.
        QCOMPARE(open, limits_.maxPerClient);
        QCOMPARE(Call(v_.Port(), "GET", "/api/venue").status, 200);
    }

    // Connections nobody known asked on fill the cap: the oldest of them makes
    // room for the next client, who is answered.
    void roomForTokenHolders()
    {
        QTRY_COMPARE_WITH_TIMEOUT(v_.server->Connections(), 0, 10000);
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < limits_.maxConnections; ++i) {
            auto c = std::make_unique<QTcpSocket>();
            c->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i / limits_.maxPerClient)));
            c->connectToHost(QHostAddress::LocalHost, v_.Port());
            silent.push_back(std::move(c));
        }
        QTRY_COMPARE(v_.server->Connections(), limits_.maxConnections);
        QCOMPARE(Call(v_.Port(), "GET", "/api/venue").status, 200);
        // Seen from the clients' side: one silent connection was closed for the newcomer and the
        // other 39 were left alone.
        QCOMPARE(std::count_if(silent.begin(), silent.end(),
                               [](const auto& c) { return c->state() == QAbstractSocket::UnconnectedState; }),
                 1);
    }

    // Past the cap a connection is refused at once; one that leaves makes room.
    void cap()
    {
        QTRY_COMPARE_WITH_TIMEOUT(v_.server->Connections(), 0, 10000);
        const int cap = v_.server->ConnectionCap();
        QCOMPARE(cap, limits_.maxConnections);
        std::vector<std::unique_ptr<StreamClient>> streams;
        for (int i = 0; i < cap; ++i) {  // from as many addresses as their shares need
            const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + i / limits_.maxPerClient));
            streams.push_back(std::make_unique<StreamClient>(v_.Port(), QList<QByteArray>{}, "/api/events", true, from));
        }
        for (auto& s : streams) {
            QVERIFY(s->WaitOpen());
        }
        // This client's address has its share unused, so only the full cap can turn it away. The
        // held connections are open streams of a token holder, and unlike the silent ones above
        // none of them gives way.
        Conn refused(v_.Port());
        refused.Write(RawRequest("GET", "/api/venue", v_.Port()));
        const Response r = refused.Next();
        // Status 0 is allowed because the connection may be closed before an answer can be read.
        QVERIFY2(r.status == 503 || r.status == 0, QByteArray::number(r.status));
        QTRY_VERIFY(refused.Closed());
        streams.pop_back();
        // The server learns of the closed stream through its event loop, so the free place has to
        // be waited for before asking again.
        QTRY_COMPARE(v_.server->Connections(), cap - 1);
        QCOMPARE(Call(v_.Port(), "GET", "/api/venue").status, 200);
    }

    // One hostile address with a thousand kept-alive connections and six
    // hundred streams of one sign-in: a token holder elsewhere is still
    // answered, every time (how fast is printed, a figure).
    void hostileLoad()
    {
        // Server and clients share this process, so an accepted connection uses two descriptors
        // here. The call comes before the first of the 1600 client sockets is opened.
        serve::HttpGuard::RaiseFileLimit();
        serve::ServerOptions options;
        options.port = 0;
        options.token = kToken;
        // No limits are set in the options, so the defaults apply, as the check against a plain
        // HttpLimits below expects. Port 0 lets the system choose, which is why the port is read
        // after Start.
        serve::Server server(serve::ParseVenue(R"({"format": 1, "name": "Ghosts", "rack_gap_seconds": 0,
            "racks": [{"id": "ghost", "port": "/nonexistent/tty-ghost", "protocol": "power"}]})", QStringLiteral("venue")),
                             options);
        QVERIFY(server.Start());
        const quint16 port = server.Port();
        const QHostAddress hostile(QStringLiteral("127.0.0.2"));
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 1000; ++i) {
            auto c = std::make_unique<QTcpSocket>();
            c->bind(hostile);
            c->connectToHost(QHostAddress::LocalHost, port);
            c->write(RawRequest("GET", "/api/words", port, {}, {}, false));
            held.push_back(std::move(c));
        }
        const Response signedIn = Call(port, "POST", "/api/session", R"({"token": ")" + kToken + R"("})", {}, false);
        QCOMPARE(signedIn.status, 200);
        // Set-Cookie adds attributes after the first semicolon; a Cookie header carries only the
        // name and value before it.
        const QByteArray cookie = "Cookie: " + signedIn.headers.value("set-cookie").split(';').first();
        std::vector<std::unique_ptr<StreamClient>> streams;
        for (int i = 0; i < 600; ++i) {
            streams.push_back(std::make_unique<StreamClient>(port, QList<QByteArray>{cookie}, "/api/events", false, hostile));
        }
        QTest::qWait(500);
        QVERIFY(server.Connections() <= serve::HttpLimits{}.maxPerClient);

        // Timed in an event loop of its own: the test's waits sleep in 10 ms steps.
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer t;
            t.start();
            QTcpSocket c;
            QByteArray answer;
            // Declared after the socket and the answer, so it is destroyed first and takes the
            // connections made with it as context along, before the socket closes.
            QEventLoop loop;
            QObject::connect(&c, &QTcpSocket::readyRead, &loop, [&] {
                answer += c.readAll();
                const qsizetype end = answer.indexOf("\r\n\r\n");
                const QByteArray length = "Content-Length: ";
                const qsizetype at = answer.indexOf(length);
                // The answer is complete at the head's end plus 4 plus the declared length. Twelve
                // bytes are enough for the digits: "532" is cut out of "532" and the line end
                // after it.
                if (end > 0 && at > 0 && answer.size() >= end + 4 + answer.mid(at + length.size(), 12).split('\r').first().toInt()) {
                    loop.quit();
                }
            });
            // A close or five seconds without a full answer also ends the loop, so a refused
            // client reaches the status check below and does not hang the test.
            QObject::connect(&c, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            c.connectToHost(QHostAddress::LocalHost, port);
            c.write(RawRequest("GET", "/api/venue", port));
            loop.exec();
            ms.push_back(t.nsecsElapsed() / 1e6);
            QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(40).constData());
        }
        std::sort(ms.begin(), ms.end());
        // Of 200 sorted times, index 100 is the upper of the two middle ones, and 198 values, 99
        // percent, lie at index 197 or below. The figures are only printed, so a slow machine does
        // not fail the test.
        qInfo("GET /api/venue beside 1000 hostile connections and 600 streams: median %.2f ms, p99 %.2f ms", ms[100], ms[197]);
    }

    // Finished venue jobs are kept to the last hundred.
    void finishedJobsLetGo()
    {
        serve::ServerOptions options;
        options.port = 0;
        options.token = kToken;
        serve::Server server(serve::ParseVenue(R"({"format": 1, "name": "Ghosts", "rack_gap_seconds": 0,
            "racks": [{"id": "ghost", "port": "/nonexistent/tty-ghost", "protocol": "power"}]})", QStringLiteral("venue")),
                             options);
        QVERIFY(server.Start());
        for (int i = 1; i <= 105; ++i) {
            QCOMPARE(Call(server.Port(), "POST", "/api/venue/on").status, 202);
            // Each job must end before the next is asked for, since a job on outlets that another
            // is still switching is refused with 409.
            QTRY_VERIFY(server.RunningJob() == nullptr);
        }
        // Of jobs 1 to 105 the last hundred are 6 to 105, so 5 is the newest one gone and 6 the
        // oldest one kept.
        QCOMPARE(Call(server.Port(), "GET", "/api/jobs/5").status, 404);
        const Response kept = Call(server.Port(), "GET", "/api/jobs/6");
        QCOMPARE(kept.status, 200);
        // The venue's one rack names a port that does not exist, so each job ends with that single
        // failure and is kept like any other finished job.
        QCOMPARE(kept.Json().value("failed").toArray().size(), 1);
        QCOMPARE(Call(server.Port(), "GET", "/api/jobs/105").status, 200);
    }
};

QTEST_GUILESS_MAIN(ServeEdge)
#include "tst_serve_edge.moc"
