// A line against the korvel simulator on a pseudo-terminal: its state as the
// port opens, goes and comes back (also a port missing at start), requests
// waiting when it is closed, and the tap in order with the requests.
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "BusCodec.h"
#include "BusReplies.h"
#include "Line.h"
#include "Request.h"
#include "ResultValues.h"
#include "SimProcess.h"

using device::Line;
using device::Request;
using device::Traffic;
namespace bc = korvel::BusCodec;

Q_DECLARE_METATYPE(QList<Line::State>)

namespace {

std::unique_ptr<Request> StatusRequest(int unit, int timeoutMs = 2000, int tries = 1)
{
    const korvel::Bytes frame = bc::QueryStatus(unit);
    return std::make_unique<Request>(device::Bytes(frame), korvel::BusReplies::AnswerTo(frame), timeoutMs, tries);
}

bool StartSim(SimProcess& sim)
{
    return sim.Start(QStringLiteral(KORVEL_SIM), {"--units", "1,5", "--reply-gap", "0"});
}

const char* OutcomeWord(Request::Outcome o)
{
    switch (o) {
    case Request::Outcome::Reply: return "reply";
    case Request::Outcome::NoReply: return "no reply";
    case Request::Outcome::LineLost: return "line lost";
    default: return "other";
    }
}

}  // namespace

class LineTest : public QObject {
    Q_OBJECT
private slots:
    // The states a kept line goes through, whether the port was there at
    // the start and went, or was missing at the start; once back, it
    // carries requests again.
    void comesBack_data()
    {
        QTest::addColumn<bool>("presentAtStart");
        QTest::addColumn<QList<Line::State>>("states");
        using S = Line::State;
        QTest::newRow("lost and back") << true << QList<S>{S::Opening, S::Open, S::Lost, S::Open};
        QTest::newRow("missing at start") << false << QList<S>{S::Opening, S::Lost, S::Open};
    }
    void comesBack()
    {
        QFETCH(bool, presentAtStart);
        QFETCH(QList<Line::State>, states);
        SimProcess sim;
        QVERIFY(StartSim(sim));
        const QString path = sim.Link();
        if (!presentAtStart) {
            QVERIFY(sim.Stop());
        }
        Line line;
        QList<Line::State> seen;
        connect(&line, &Line::StateChanged, this, [&seen](Line::State s) { seen << s; });
        line.SetCommName(path);
        line.Keep();
        if (presentAtStart) {
            QTRY_COMPARE(line.state(), Line::State::Open);
            // A unit the bus does not have: nothing answers it before the line goes.
            auto waiting = StatusRequest(9, 60000);
            line.Queue().Submit(waiting.get());
            sim.Command(QStringLiteral("hangup"));
            QTRY_COMPARE(line.state(), Line::State::Lost);
            // Lost with the line: its request finished, and one asked now is refused.
            QCOMPARE(waiting->outcome(), Request::Outcome::LineLost);
            auto refused = StatusRequest(1);
            line.Queue().Submit(refused.get());
            QCOMPARE(refused->outcome(), Request::Outcome::LineLost);
            QVERIFY(sim.Stop());
        } else {
            QCOMPARE(line.state(), Line::State::Lost);
            QTest::qWait(1500);  // a try or two fail meanwhile, without a change of state
        }
        QVERIFY(StartSim(sim));
        QCOMPARE(sim.Link(), path);
        QTRY_COMPARE_WITH_TIMEOUT(line.state(), Line::State::Open, 10000);
        QVERIFY(line.IsOpen());
        QCOMPARE(seen, states);

        auto status = StatusRequest(5);
        line.Queue().Submit(status.get());
        QTRY_VERIFY(status->isFinished());
        QCOMPARE(status->outcome(), Request::Outcome::Reply);
        QVERIFY(sim.Stop());
    }

    // Closing the line finishes the request on it and every one waiting,
    // each exactly once, before Close returns; a closed line is not tried again.
    void closedWithRequestsWaiting()
    {
        SimProcess sim;
        QVERIFY(StartSim(sim));
        Line line;
        line.SetCommName(sim.Link());
        line.Keep();
        QTRY_VERIFY(line.IsOpen());
        QSignalSpy written(&line, &Line::FrameWritten);
        std::vector<std::unique_ptr<Request>> requests;
        QList<int> finishedCount(3, 0);
        for (int i = 0; i < 3; ++i) {
            requests.push_back(StatusRequest(9, 60000, 3));  // nobody answers unit 9
            connect(requests.back().get(), &Request::Finished, this, [&finishedCount, i] { ++finishedCount[i]; });
            line.Queue().Submit(requests.back().get(), i == 2 ? device::RequestQueue::Priority::Poll
                                                              : device::RequestQueue::Priority::Command);
        }
        QTRY_COMPARE(written.count(), 1);  // the first is on the line
        line.Close();
        QCOMPARE(line.state(), Line::State::Closed);
        QCOMPARE(finishedCount, (QList<int>{1, 1, 1}));
        for (const auto& r : requests) {
            QCOMPARE(r->outcome(), Request::Outcome::LineLost);
        }
        QTest::qWait(1500);
        QCOMPARE(finishedCount, (QList<int>{1, 1, 1}));
        QCOMPARE(line.state(), Line::State::Closed);
        QVERIFY(!line.IsOpen());
        QVERIFY(sim.Stop());
    }

    // The tap tells every frame and every byte with its direction, in the
    // order the requests went and finished.
    void tapInOrder()
    {
        SimProcess sim;
        QVERIFY(StartSim(sim));
        Line line;
        QStringList log;
        connect(&line, &Line::TrafficMade, this, [&log](const Traffic& t) {
            switch (t.direction) {
            case Traffic::Direction::Sent: log << "sent " + t.bytes.toHex(); break;
            case Traffic::Direction::NotSent: log << "not sent " + t.bytes.toHex(); break;
            case Traffic::Direction::Received: log << "received " + t.bytes.toHex(); break;
            case Traffic::Direction::Ignored: log << QStringLiteral("ignored"); break;
            case Traffic::Direction::Stale: log << QStringLiteral("stale"); break;
            case Traffic::Direction::Port:
                log << QStringLiteral("port %1 %2").arg(int(t.event)).arg(t.name);
                break;
            }
        });
        line.SetCommName(sim.Link());
        line.Keep();
        QTRY_VERIFY(line.IsOpen());

        // Noise while nothing is asked answers nothing.
        sim.Command(QStringLiteral("garbage 5"));
        QTRY_VERIFY(log.contains(QStringLiteral("ignored")));
        log.removeAll(QStringLiteral("ignored"));  // the noise may come in more than one read

        std::vector<std::unique_ptr<Request>> requests;
        for (const int unit : {1, 9, 5}) {
            requests.push_back(StatusRequest(unit, unit == 9 ? 300 : 2000));
            Request* r = requests.back().get();
            connect(r, &Request::Finished, this,
                    [&log, unit](Request* r) { log << QStringLiteral("done %1 %2").arg(unit).arg(OutcomeWord(r->outcome())); });
            line.Queue().Submit(r);
        }
        QTRY_VERIFY_WITH_TIMEOUT(requests.back()->isFinished(), 10000);
        line.Close();
        line.Write(QByteArray::fromHex("A0"));

        const auto sent = [](int unit) { return "sent " + device::Bytes(bc::QueryStatus(unit)).toHex(); };
        const QStringList expected{
            QStringLiteral("port %1 %2").arg(int(device::PortEventKind::Opened)).arg(sim.Link()),
            sent(1), "received " + requests[0]->reply().toHex(), QStringLiteral("done 1 reply"),
            sent(9), QStringLiteral("done 9 no reply"),
            sent(5), "received " + requests[2]->reply().toHex(), QStringLiteral("done 5 reply"),
            QStringLiteral("port %1 %2").arg(int(device::PortEventKind::Closed)).arg(sim.Link()),
            QStringLiteral("not sent a0"),
        };
        QCOMPARE(log, expected);
        QVERIFY(sim.Stop());
    }
};

QTEST_GUILESS_MAIN(LineTest)
#include "tst_Line.moc"
