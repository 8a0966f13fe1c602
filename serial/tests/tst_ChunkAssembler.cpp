// The chunk rule with synthetic arrival times: a chunk ends after more than
// 100 ms without a byte, or at 2048 bytes.
#include <QtTest>

#include <limits>

#include "ChunkAssembler.h"

using seqlink::ChunkAssembler;

namespace {

// Times are in nanoseconds. Some rows write the silence out as 100 * kMs (300 ms plus it is 400 *
// kMs), so they fail if kSilence grows.
constexpr qint64 kMs = 1'000'000;
constexpr qint64 kSilence = ChunkAssembler::kSilenceNs;

// One call on the assembler: Arrive(n bytes at t) or Expire(t), the sizes of
// the chunks it must return, and DeadlineNs() afterwards.
struct Step {
    char op;  // 'A' arrive, 'E' expire
    qint64 t;
    int n;
    // Sizes only, in the order returned; rule() checks the contents separately.
    QList<int> out;
    // -1 when no bytes are pending; rule() also derives the expected HasPending() from this.
    qint64 deadline;
};

Step Arrive(qint64 t, int n, QList<int> out, qint64 deadline) { return {'A', t, n, out, deadline}; }
Step Expire(qint64 t, QList<int> out, qint64 deadline) { return {'E', t, 0, out, deadline}; }

}  // namespace

// Lets the step list travel through the test table as a QVariant; it has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestChunkAssembler : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the two by the _data suffix: this fills the table, then rule() runs once for
    // each row.
    void rule_data();
    void rule();
};

void TestChunkAssembler::rule_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const qint64 none = -1;

    // The second arrival falls right on the deadline, which still counts as within the silence, so
    // 3 + 2 bytes leave as one chunk.
    QTest::newRow("gap of exactly 100 ms joins")
        << QList<Step>{Arrive(0, 3, {}, kSilence), Arrive(kSilence, 2, {}, 2 * kSilence),
                       Expire(2 * kSilence + 1, {5}, none)};
    QTest::newRow("gap of 100 ms + 1 ns splits")
        << QList<Step>{Arrive(0, 3, {}, kSilence), Arrive(kSilence + 1, 2, {3}, 2 * kSilence + 1),
                       Expire(2 * kSilence + 2, {2}, none)};
    QTest::newRow("expire at or before the deadline returns nothing")
        << QList<Step>{Arrive(5 * kMs, 4, {}, 5 * kMs + kSilence), Expire(50 * kMs, {}, 5 * kMs + kSilence),
                       Expire(5 * kMs + kSilence, {}, 5 * kMs + kSilence),
                       Expire(5 * kMs + kSilence + 1, {4}, none), Expire(900 * kMs, {}, none)};
    // A full chunk leaves at once and nothing stays pending, so the deadline is cleared too.
    QTest::newRow("2047 bytes wait, the 2048th ends the chunk")
        << QList<Step>{Arrive(0, 2047, {}, kSilence), Arrive(kMs, 1, {2048}, none),
                       Expire(kSilence * 5, {}, none)};
    QTest::newRow("2049 bytes at once: a full chunk and one pending")
        << QList<Step>{Arrive(0, 2049, {2048}, kSilence), Expire(kSilence + 1, {1}, none)};
    // 5000 - 2 * 2048 leaves 904 bytes waiting for the silence.
    QTest::newRow("several full chunks from one arrival")
        << QList<Step>{Arrive(0, 5000, {2048, 2048}, kSilence), Expire(kSilence + 1, {904}, none)};
    // 2000 + 100 fills one chunk and leaves 52 bytes, whose deadline counts from the second
    // arrival.
    QTest::newRow("a pending chunk topped up to 2048 across arrivals")
        << QList<Step>{Arrive(0, 2000, {}, kSilence), Arrive(10 * kMs, 100, {2048}, 10 * kMs + kSilence),
                       Expire(10 * kMs + kSilence + 1, {52}, none)};
    // The order matters: topping up first would give 2048 and leave 62, instead of 10, 2048 and
    // 52.
    QTest::newRow("silence ends the old chunk before new bytes fill one")
        << QList<Step>{Arrive(0, 10, {}, kSilence), Arrive(300 * kMs, 2100, {10, 2048}, 300 * kMs + kSilence),
                       Expire(400 * kMs + 1, {52}, none)};
    // The bytes span 180 ms but no gap passes 90 ms, so all three stay together.
    QTest::newRow("each byte restarts the silence")
        << QList<Step>{Arrive(0, 1, {}, kSilence), Arrive(90 * kMs, 1, {}, 90 * kMs + kSilence),
                       Expire(150 * kMs, {}, 90 * kMs + kSilence), Arrive(180 * kMs, 1, {}, 180 * kMs + kSilence),
                       Expire(280 * kMs + 1, {3}, none)};
    QTest::newRow("an empty arrival neither adds nor restarts the silence")
        << QList<Step>{Arrive(0, 3, {}, kSilence), Arrive(60 * kMs, 0, {}, kSilence),
                       Expire(kSilence + 1, {3}, none)};
    // The silence is checked even when no bytes come, so the 3 old bytes are returned.
    QTest::newRow("an empty arrival after the silence ends the chunk")
        << QList<Step>{Arrive(0, 3, {}, kSilence), Arrive(kSilence + 1, 0, {3}, none)};
    // A negative gap counts as no silence, yet the deadline follows the newest arrival, back from
    // 1100 ms to 100 ms.
    QTest::newRow("a clock that steps back does not split")
        << QList<Step>{Arrive(kSilence * 10, 3, {}, kSilence * 11), Arrive(0, 2, {}, kSilence),
                       Expire(kSilence + 1, {5}, none)};
    constexpr qint64 lo = std::numeric_limits<qint64>::min();
    constexpr qint64 hi = std::numeric_limits<qint64>::max();
    // The gap from lo to hi does not fit in qint64, nor does hi + kSilence. The deadline stops at
    // hi, and since Expire(hi) is not past it, the last byte stays pending.
    QTest::newRow("times at the ends of the range split without overflow")
        << QList<Step>{Arrive(lo, 1, {}, lo + kSilence), Arrive(hi, 1, {1}, hi), Expire(hi, {}, hi)};
}

void TestChunkAssembler::rule()
{
    QFETCH(QList<Step>, steps);

    ChunkAssembler assembler;
    // Wraps after 255; the check at the end narrows its index the same way, so rows of thousands
    // of bytes still compare.
    std::uint8_t next = 0;          // bytes are numbered in the order they arrive
    std::vector<std::uint8_t> out;  // everything returned, in order
    for (int i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        std::vector<ChunkAssembler::Chunk> got;
        if (s.op == 'A') {
            std::vector<std::uint8_t> bytes(std::size_t(s.n));
            for (auto& b : bytes) {
                b = next++;
            }
            got = assembler.Arrive(bytes.data(), bytes.size(), s.t);
        } else {
            ChunkAssembler::Chunk c = assembler.Expire(s.t);
            // Expire hands back a single chunk, empty when nothing is due; leaving the empty one
            // out lets both calls be compared with the same list of sizes.
            if (!c.empty()) {
                got.push_back(std::move(c));
            }
        }
        QList<int> sizes;
        for (const auto& c : got) {
            sizes << int(c.size());
            out.insert(out.end(), c.begin(), c.end());
        }
        // A failed check leaves rule() at once, so the step named, counted from 0, is the first
        // that went wrong.
        QVERIFY2(sizes == s.out, qPrintable(QStringLiteral("step %1").arg(i)));
        QVERIFY2(assembler.DeadlineNs() == s.deadline, qPrintable(QStringLiteral("step %1 deadline").arg(i)));
        QCOMPARE(assembler.HasPending(), s.deadline != -1);
    }
    // Nothing lost, doubled or reordered.
    for (std::size_t k = 0; k < out.size(); ++k) {
        QCOMPARE(out[k], std::uint8_t(k));
    }
}

// No application object or event loop is needed, since the times are passed in and nothing waits.
QTEST_APPLESS_MAIN(TestChunkAssembler)
#include "tst_ChunkAssembler.moc"
