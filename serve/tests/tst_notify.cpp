// Events posted to notify targets, against a real HTTP receiver on 127.0.0.1
// that answers as each row plans: tried again after failures with growing
// pauses and delivered once, given up when the answer will not change or the
// tries run out, a full queue dropping its oldest, and a receiver that never
// answers holding up no other target.
#include <QtTest>

#include <QElapsedTimer>

#include "HookReceiver.h"
#include "Notifier.h"

using serve::Notifier;
using serve::NotifyTarget;
using serve::NotifyTiming;

namespace {

// What a Notifier said.
struct Outcome {
    explicit Outcome(Notifier& n)
    {
        QObject::connect(&n, &Notifier::Delivered, [this](const QUrl& url, const QString&, int t) { delivered << url; tries = t; });
        QObject::connect(&n, &Notifier::GaveUp, [this](const QUrl& url, const QString&, int s, const QString& why) {
            gaveUp << url;
            status = s;
            reason = why;
        });
        QObject::connect(&n, &Notifier::Dropped, [this](const QUrl&, const QString&, qint64 count) { dropped = count; });
    }
    QList<QUrl> delivered, gaveUp;
    int tries = 0, status = -1;
    QString reason;
    qint64 dropped = 0;
};

constexpr int kFirstRetryMs = 100;

}  // namespace

class TestNotify : public QObject {
    Q_OBJECT

private slots:
    void retries_data()
    {
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<int>("requests");  // that reached the receiver
        QTest::addColumn<int>("tries");     // the Notifier's own
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("status");  // of the last answer, when given up
        // A request hung up on unanswered is sent again at once by Qt itself, within the same try.
        QTest::newRow("500, then 200") << QStringList{"500"} << 2 << 2 << true << 0;
        QTest::newRow("hung up on, then 200") << QStringList{"close"} << 2 << 1 << true << 0;
        QTest::newRow("500, hung up, 503, then 200") << QStringList{"500", "close", "503"} << 4 << 3 << true << 0;
        QTest::newRow("404: given up at once") << QStringList{"404"} << 1 << 1 << false << 404;
        QTest::newRow("500 every try: given up") << QStringList{"500", "500", "500", "500"} << 4 << 4 << false << 500;
    }
    void retries()
    {
        QFETCH(QStringList, plan);
        QFETCH(int, requests);
        QFETCH(int, tries);
        QFETCH(bool, delivered);
        QFETCH(int, status);
        Receiver receiver(plan);
        Notifier notifier(QStringLiteral("Hall A"), {NotifyTarget{receiver.Url(), {QStringLiteral("alarm")}}},
                          NotifyTiming{10000, kFirstRetryMs, 4, 256});
        Outcome outcome(notifier);
        notifier.Send(QStringLiteral("lost"), QJsonObject{{QStringLiteral("rack"), QStringLiteral("amps")}});  // not asked for
        notifier.Send(QStringLiteral("alarm"), QJsonObject{{QStringLiteral("rack"), QStringLiteral("amps")}});
        QVERIFY(QTest::qWaitFor([&] { return outcome.delivered.size() + outcome.gaveUp.size() > 0; }, 30000));
        QTest::qWait(3 * kFirstRetryMs);  // room for a request too many
        QCOMPARE(receiver.Requests().size(), requests);
        if (delivered) {
            QCOMPARE(outcome.delivered, QList<QUrl>{receiver.Url()});
            QCOMPARE(outcome.tries, tries);
        } else {
            QCOMPARE(outcome.gaveUp, QList<QUrl>{receiver.Url()});
            QCOMPARE(outcome.status, status);
            QVERIFY2(outcome.reason.contains(QString::number(status)), qPrintable(outcome.reason));
        }
        for (int i = 0; i < requests; ++i) {
            const QJsonObject body = receiver.Requests()[i].body;
            QCOMPARE(body.value(QStringLiteral("venue")).toString(), QStringLiteral("Hall A"));
            QCOMPARE(body.value(QStringLiteral("event")).toString(), QStringLiteral("alarm"));
            QCOMPARE(body.value(QStringLiteral("data")).toObject(), (QJsonObject{{QStringLiteral("rack"), QStringLiteral("amps")}}));
            QVERIFY(QDateTime::fromString(body.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs).isValid());
            // Each pause at least twice the one before (timers are late under load, never early).
            if (i > 0 && !plan.contains(QStringLiteral("close"))) {
                const qint64 pause = receiver.Requests()[i].ms - receiver.Requests()[i - 1].ms;
                QVERIFY2(pause >= (kFirstRetryMs << (i - 1)) - 5, qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(pause)));
            }
        }
    }

    // The receiver holds the first event; ten more come: the oldest waiting are
    // dropped and counted, the newest four arrive after the first, in order.
    void fullQueue()
    {
        Receiver receiver({QStringLiteral("hold")});
        Notifier notifier(QStringLiteral("Hall A"), {NotifyTarget{receiver.Url(), {QStringLiteral("job")}}},
                          NotifyTiming{30000, kFirstRetryMs, 6, 4});
        Outcome outcome(notifier);
        for (int n = 0; n < 10; ++n) {
            notifier.Send(QStringLiteral("job"), QJsonObject{{QStringLiteral("n"), n}});
        }
        QCOMPARE(outcome.dropped, 5);
        QVERIFY(QTest::qWaitFor([&] { return receiver.Requests().size() == 1; }, 15000));
        receiver.Release();
        QVERIFY(QTest::qWaitFor([&] { return outcome.delivered.size() == 5; }, 15000));
        QList<int> arrived;
        for (const Receiver::Got& got : receiver.Requests()) {
            arrived << got.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("n")).toInt();
        }
        QCOMPARE(arrived, (QList<int>{0, 6, 7, 8, 9}));
    }

    // One target never answers: the other still gets every event, in order;
    // the silent one's request times out and is given up; closing abandons it.
    void silentTarget()
    {
        Receiver silent(QStringList(8, QStringLiteral("hold")));
        Receiver good;
        auto notifier = std::make_unique<Notifier>(
            QStringLiteral("Hall A"),
            QList<NotifyTarget>{{silent.Url(), {QStringLiteral("switch")}}, {good.Url(), {QStringLiteral("switch")}}},
            NotifyTiming{1000, kFirstRetryMs, 2, 256});
        Outcome outcome(*notifier);
        for (int n = 0; n < 3; ++n) {
            notifier->Send(QStringLiteral("switch"), QJsonObject{{QStringLiteral("n"), n}});
        }
        QVERIFY(QTest::qWaitFor([&] { return good.Requests().size() == 3; }, 15000));
        for (int n = 0; n < 3; ++n) {
            QCOMPARE(good.Requests()[n].body.value(QStringLiteral("data")).toObject().value(QStringLiteral("n")).toInt(), n);
        }
        QVERIFY(QTest::qWaitFor([&] { return !outcome.gaveUp.isEmpty(); }, 15000));
        QCOMPARE(outcome.gaveUp.first(), silent.Url());
        QCOMPARE(outcome.status, 0);
        QVERIFY2(outcome.reason.contains(QStringLiteral("no answer within 1000 ms")), qPrintable(outcome.reason));
        QCOMPARE(silent.Requests().size(), 2);  // one event, both tries
        QVERIFY(QTest::qWaitFor([&] { return silent.Requests().size() == 3; }, 15000));  // the next event in flight
        notifier.reset();
    }
};

QTEST_GUILESS_MAIN(TestNotify)
#include "tst_notify.moc"
