// The request queue on a line: requests in order, a poll overtaken by a
// command, no reply after the tries, the line lost with requests waiting,
// cancelling, noise between replies, and replies that came too early or too
// late to answer anything.
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "BusCodec.h"
#include "BusReplies.h"
#include "PtyPair.h"
#include "Request.h"
#include "RequestQueue.h"
#include "ResultValues.h"
#include "SerialLink.h"
#include "SimProcess.h"

using device::Request;
using device::RequestQueue;
namespace bc = korvel::BusCodec;

namespace {

// Unit 7's status report with the given outlets closed (1-based).
QByteArray Status7(std::initializer_list<int> closed = {})
{
    QByteArray r = QByteArray::fromHex("FE07000001000003000000000000000000FF");
    for (const int k : closed) {
        r[8 + k] = 1;
    }
    return r;
}

std::unique_ptr<Request> StatusRequest(int unit, int timeoutMs = 2000, int tries = 1)
{
    const korvel::Bytes frame = bc::QueryStatus(unit);
    return std::make_unique<Request>(device::Bytes(frame), korvel::BusReplies::AnswerTo(frame), timeoutMs, tries);
}

bool WaitFinished(const Request& r, int ms = 10000)
{
    return QTest::qWaitFor([&] { return r.isFinished(); }, ms);
}

// A unit played by the test on a pseudo-terminal, a link open on it and the
// queue under test.
struct UnitOnPty {
    UnitOnPty()
    {
        link.SetCommName(unit.Path());
        if (unit.IsValid()) {
            link.Open();
        }
    }
    seqtest::PtyPair unit;
    seqlink::SerialLink link;
    RequestQueue queue{link};
};

}  // namespace

class RequestQueueTest : public QObject {
    Q_OBJECT
private slots:
    // Requests given at once go on the line one at a time, in order, each
    // finishing with its own unit's reply.
    void queueInOrder()
    {
        SimProcess sim;
        QVERIFY(sim.Start(QStringLiteral(KORVEL_SIM), {"--units", "1,5,12", "--reply-gap", "0"}));
        seqlink::SerialLink link;
        link.SetCommName(sim.Link());
        link.Open();
        RequestQueue queue(link);
        std::vector<std::unique_ptr<Request>> requests;
        QList<int> finished;
        for (const int unit : {12, 1, 5, 12}) {
            requests.push_back(StatusRequest(unit));
            connect(requests.back().get(), &Request::Finished, this,
                    [&finished](Request* r) { finished << static_cast<unsigned char>(r->reply().at(1)); });
            queue.Submit(requests.back().get());
        }
        QCOMPARE(queue.Waiting(), 3);  // one is on the line already
        QVERIFY(WaitFinished(*requests.back()));
        QCOMPARE(finished, (QList<int>{12, 1, 5, 12}));
        for (const auto& r : requests) {
            QCOMPARE(r->outcome(), Request::Outcome::Reply);
        }
        QCOMPARE(sim.Events(QStringLiteral("request")).size(), 4);
        QVERIFY(sim.Stop());
    }

    // A command overtakes the polls still waiting, never the one on the line.
    void commandOvertakesPolls()
    {
        UnitOnPty line;
        QVERIFY(line.unit.IsValid());
        auto& unit = line.unit;
        auto& queue = line.queue;
        auto poll1 = StatusRequest(1);
        auto poll2 = StatusRequest(2);
        auto command = StatusRequest(7);
        queue.Submit(poll1.get(), RequestQueue::Priority::Poll);
        queue.Submit(poll2.get(), RequestQueue::Priority::Poll);
        queue.Submit(command.get(), RequestQueue::Priority::Command);
        const auto answer = [&unit](int address) {
            const QByteArray request = unit.Receive(6);
            if (request.size() < 3) {
                return -1;
            }
            QByteArray reply = Status7();
            reply[1] = static_cast<char>(address);
            unit.Send(reply);
            return int(static_cast<unsigned char>(request.at(2)));
        };
        QCOMPARE(answer(1), 1);
        QCOMPARE(answer(7), 7);
        QCOMPARE(answer(2), 2);
        QVERIFY(WaitFinished(*poll2));
        QCOMPARE(command->outcome(), Request::Outcome::Reply);
        QCOMPARE(poll1->outcome(), Request::Outcome::Reply);
    }

    // Silence: the frame goes out once a try, then the request ends as NoReply
    // and the next one goes.
    void noReplyAfterTries()
    {
        UnitOnPty line;
        QVERIFY(line.unit.IsValid());
        auto& unit = line.unit;
        auto& queue = line.queue;
        auto silent = StatusRequest(9, 150, 3);
        auto next = StatusRequest(7);
        queue.Submit(silent.get());
        queue.Submit(next.get());
        const QByteArray frame = device::Bytes(bc::QueryStatus(9));
        QCOMPARE(unit.Receive(3 * 6, 5000), frame + frame + frame);
        QCOMPARE(unit.Receive(6, 5000), device::Bytes(bc::QueryStatus(7)));
        QCOMPARE(silent->outcome(), Request::Outcome::NoReply);
        QCOMPARE(silent->ignoredBytes(), 0);
        QVERIFY(unit.Send(Status7({3})));
        QVERIFY(WaitFinished(*next));
        QCOMPARE(next->reply(), Status7({3}));
    }

    // The line goes away with one request on it and two waiting: each
    // finishes once, as LineLost; none hangs; a request after that too.
    void lineLostWithRequestsWaiting()
    {
        auto unit = std::make_unique<seqtest::PtyPair>();
        QVERIFY(unit->IsValid());
        seqlink::SerialLink link;
        link.SetCommName(unit->Path());
        link.Open();
        RequestQueue queue(link);
        std::vector<std::unique_ptr<Request>> requests;
        std::vector<int> finishes(3, 0);
        for (int i = 0; i < 3; ++i) {
            requests.push_back(StatusRequest(7, 5000));
            connect(requests.back().get(), &Request::Finished, this, [&finishes, i] { ++finishes[std::size_t(i)]; });
            queue.Submit(requests.back().get());
        }
        QSignalSpy lost(&queue, &RequestQueue::LineLost);
        QCOMPARE(unit->Receive(6), device::Bytes(bc::QueryStatus(7)));
        unit.reset();  // unplugged
        QTRY_COMPARE(lost.size(), 1);
        for (const auto& r : requests) {
            QCOMPARE(r->outcome(), Request::Outcome::LineLost);
        }
        QCOMPARE(finishes, (std::vector<int>{1, 1, 1}));
        auto after = StatusRequest(7);
        queue.Submit(after.get());
        QVERIFY(WaitFinished(*after, 1000));
        QCOMPARE(after->outcome(), Request::Outcome::LineLost);
    }

    // Cancelling a waiting request takes it out; cancelling the one on the
    // line finishes it once and lets the next go at once.
    void cancel()
    {
        UnitOnPty line;
        QVERIFY(line.unit.IsValid());
        auto& unit = line.unit;
        auto& queue = line.queue;
        auto onLine = StatusRequest(7, 5000);
        auto waiting = StatusRequest(5, 5000);
        auto last = StatusRequest(12, 5000);
        QSignalSpy finishedOnce(onLine.get(), &Request::Finished);
        queue.Submit(onLine.get());
        queue.Submit(waiting.get());
        queue.Submit(last.get());
        QCOMPARE(unit.Receive(6), device::Bytes(bc::QueryStatus(7)));
        waiting->Cancel();
        QCOMPARE(waiting->outcome(), Request::Outcome::Cancelled);
        QCOMPARE(queue.Waiting(), 1);
        onLine->Cancel();
        onLine->Cancel();
        QCOMPARE(finishedOnce.size(), 1);
        QCOMPARE(onLine->outcome(), Request::Outcome::Cancelled);
        QCOMPARE(unit.Receive(6), device::Bytes(bc::QueryStatus(12)));
        QByteArray reply = Status7({3});
        reply[1] = 12;
        QVERIFY(unit.Send(reply));
        QVERIFY(WaitFinished(*last));
        QCOMPARE(last->reply(), reply);
    }

    // A request its owner destroys while it is on the line frees the line
    // for the next one.
    void destroyedOnTheLine()
    {
        UnitOnPty line;
        QVERIFY(line.unit.IsValid());
        auto& unit = line.unit;
        auto& queue = line.queue;
        auto dropped = StatusRequest(7, 100);
        auto next = StatusRequest(12, 5000);
        queue.Submit(dropped.get());
        queue.Submit(next.get());
        QCOMPARE(unit.Receive(6), device::Bytes(bc::QueryStatus(7)));
        dropped.reset();
        QCOMPARE(unit.Receive(6, 3000), device::Bytes(bc::QueryStatus(12)));
    }

    // Noise and another unit's reply between requests and before a reply are
    // reported as ignored, and the reply is still found.
    void noiseBetweenReplies()
    {
        UnitOnPty line;
        QVERIFY(line.unit.IsValid());
        auto& unit = line.unit;
        auto& queue = line.queue;
        QByteArray seen;
        connect(&queue, &RequestQueue::Ignored, this, [&seen](const QByteArray& b) { seen += b; });
        QByteArray other = Status7();
        other[1] = 5;
        for (int round = 0; round < 2; ++round) {
            auto r = StatusRequest(7);
            queue.Submit(r.get());
            QCOMPARE(unit.Receive(6), device::Bytes(bc::QueryStatus(7)));
            QVERIFY(unit.Send(QByteArray::fromHex("00FE13") + other + QByteArray::fromHex("FE07")));
            QTest::qWait(20);
            QVERIFY(unit.Send(Status7({round + 1})));
            QVERIFY(WaitFinished(*r));
            QCOMPARE(r->reply(), Status7({round + 1}));
            QCOMPARE(r->ignoredBytes(), 3 + other.size() + 2);
            QVERIFY(unit.Send(QByteArray::fromHex("5555")));  // between requests
            QTRY_VERIFY(seen.endsWith(QByteArray::fromHex("5555")));
        }
        QCOMPARE(seen.size(), 2 * (3 + other.size() + 2 + 2));
    }

    // A reply that comes after its request gave up is not the answer to the
    // next request of the same kind: only bytes read after a request went
    // out can answer it.
    void lateReplyIsNotTheNextAnswer()
    {
        UnitOnPty line;
        QVERIFY(line.unit.IsValid());
        auto& unit = line.unit;
        auto& queue = line.queue;
        QSignalSpy ignored(&queue, &RequestQueue::Ignored);
        auto first = StatusRequest(7, 100);
        queue.Submit(first.get());
        QCOMPARE(unit.Receive(6), device::Bytes(bc::QueryStatus(7)));
        QVERIFY(WaitFinished(*first));
        QCOMPARE(first->outcome(), Request::Outcome::NoReply);
        QVERIFY(unit.Send(Status7()));  // too late: all outlets open, as the unit was then
        QTRY_COMPARE(ignored.size(), 1);
        auto second = StatusRequest(7);
        queue.Submit(second.get());
        QCOMPARE(unit.Receive(6), device::Bytes(bc::QueryStatus(7)));
        QTest::qWait(50);
        QVERIFY(!second->isFinished());
        QVERIFY(unit.Send(Status7({3})));
        QVERIFY(WaitFinished(*second));
        QCOMPARE(second->reply(), Status7({3}));
    }

    // Reports heard unasked while listening, and a full queue refused.
    void listeningAndLimit()
    {
        UnitOnPty line;
        QVERIFY(line.unit.IsValid());
        auto& unit = line.unit;
        auto& queue = line.queue;
        QSignalSpy heard(&queue, &RequestQueue::Heard);
        queue.SetListening({korvel::BusReplies::AnswerTo(bc::QueryStatus(7))});
        QVERIFY(unit.Send(Status7({1}) + QByteArray::fromHex("00") + Status7({2})));
        QTRY_COMPARE(heard.size(), 2);
        QCOMPARE(heard.at(1).at(0).toByteArray(), Status7({2}));

        queue.SetWaitingLimit(1);
        auto onLine = StatusRequest(5, 5000);
        auto waiting = StatusRequest(5, 5000);
        auto refused = StatusRequest(5, 5000);
        queue.Submit(onLine.get());
        queue.Submit(waiting.get());
        queue.Submit(refused.get());
        QCOMPARE(refused->outcome(), Request::Outcome::QueueFull);
        QVERIFY(!waiting->isFinished());
    }
};

QTEST_GUILESS_MAIN(RequestQueueTest)
#include "tst_RequestQueue.moc"
