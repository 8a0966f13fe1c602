/*
 * Answers a current-history query by gathering stored rows into time steps and reducing each step
 * to min, mean and max per channel. AnsweredStep() settles the step width first. ReadHistory()
 * then reads minute rows for the older part and raw readings for the newer, both into one map
 * keyed by step start, so a step across the boundary combines the two.
 */
#include "HistoryReader.h"

#include "Minutes.h"

#include <QtMath>

#include <algorithm>
#include <map>

namespace store {
namespace {

qint64 CeilTo(qint64 ms, qint64 step) { return (ms + step - 1) / step * step; }

struct Accumulated {
    int lo = 0, hi = 0;
    double sum = 0;  // of readings (a minute row counts as its mean times its readings)
    qint64 n = 0;
    void add(int low, double mean, int high, qint64 count)
    {
        if (count <= 0)
            return;
        // While n is 0 the zeros in lo and hi are no reading: the first one sets both bounds, or
        // lo could stay at 0.
        lo = n ? std::min(lo, low) : low;
        hi = n ? std::max(hi, high) : high;
        // Weighted by count: a mean of 100 over 10 readings and one of 400 over 30 give 13000 / 40
        // = 325, not 250.
        sum += mean * double(count);
        n += count;
    }
};
using Steps = std::map<qint64, std::array<Accumulated, kChannels>>;

QByteArray MinuteSelect()
{
    QByteArray columns = "at";
    for (int c = 1; c <= kChannels; ++c) {
        const QByteArray n = QByteArray::number(c);
        columns += ", lo" + n + ", mean" + n + ", hi" + n + ", n" + n;
    }
    return "SELECT " + columns + " FROM minute WHERE rack = ?1 AND at >= ?2 AND at < ?3";
}

}  // namespace

qint64 AnsweredStep(const HistoryQuery& query, qint64 nowMs)
{
    const qint64 span = std::max<qint64>(query.toMs - query.fromMs, 0);
    qint64 step = std::max<qint64>(query.stepMs, 1000);
    // Divides rounding up: 7 days (604800000 ms) need at least 302400 ms a step, which the
    // whole-minute rounding below makes 360000.
    step = std::max(step, CeilTo(span, kMaxSteps) / kMaxSteps);
    const bool insideRaw = query.fromMs >= nowMs - kRawKeptMs;
    if (!insideRaw || step >= kMinuteMs)
        return std::max(CeilTo(step, kMinuteMs), kMinuteMs);
    return CeilTo(step, 1000);
}

HistorySeries ReadHistory(sql::Connection& db, const HistoryQuery& query, qint64 nowMs)
{
    HistorySeries series;
    series.fromMs = query.fromMs;
    series.toMs = query.toMs;
    series.stepMs = AnsweredStep(query, nowMs);
    if (query.toMs <= query.fromMs)
        return series;
    const qint64 step = series.stepMs;
    // Steps count from `from` (to the whole minute, or second, below it).
    const qint64 origin = FloorTo(query.fromMs, step >= kMinuteMs ? kMinuteMs : 1000);
    auto stepOf = [origin, step](qint64 at) { return origin + FloorTo(at - origin, step); };
    Steps steps;

    // Minutes wholly inside the raw hour come from raw readings; older ones
    // from minute rows. Below a minute's step everything is raw.
    const qint64 rawFrom = step < kMinuteMs ? query.fromMs
                                            : std::max(query.fromMs, FloorTo(nowMs - kRawKeptMs, kMinuteMs) + kMinuteMs);
    // For an older query with now at 12:00:30, rawFrom is 11:01: minute 11:00 is partly past the
    // raw hour, so its row answers for it. The two reads meet at rawFrom without overlap.
    if (step >= kMinuteMs && query.fromMs < rawFrom) {
        static const QByteArray sql = MinuteSelect();
        if (sql::Statement* s = db.cached(sql.constData())) {
            s->bind(1, query.rack).bind(2, FloorTo(query.fromMs, kMinuteMs)).bind(3, std::min(rawFrom, query.toMs));
            while (s->step()) {
                auto& slot = steps[stepOf(s->integer(0))];
                for (int c = 0; c < kChannels; ++c) {
                    // Follows the column order of MinuteSelect(): c = 2 has lo at 9, mean at 10,
                    // hi at 11 and n at 12.
                    const int col = 1 + 4 * c;
                    const qint64 n = s->integer(col + 3);
                    if (n > 0)
                        slot[c].add(int(s->integer(col)), double(s->integer(col + 1)), int(s->integer(col + 2)), n);
                }
            }
        }
    }
    if (rawFrom < query.toMs) {
        const char* sql =
            "SELECT at, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 FROM raw WHERE rack = ?1 AND at >= ?2 AND at < ?3";
        if (sql::Statement* s = db.cached(sql)) {
            s->bind(1, query.rack).bind(2, rawFrom).bind(3, query.toMs);
            while (s->step()) {
                auto& slot = steps[stepOf(s->integer(0))];
                for (int c = 0; c < kChannels; ++c) {
                    // NULL is a current not known and must not count as 0 mA.
                    if (!s->isNull(1 + c)) {
                        const int v = int(s->integer(1 + c));
                        slot[c].add(v, v, v, 1);
                    }
                }
            }
        }
    }
    // The map runs in time order, so each channel's points do too.
    for (const auto& [at, channels] : steps) {
        for (int c = 0; c < kChannels; ++c) {
            const Accumulated& a = channels[c];
            if (a.n > 0)
                series.channels[c].append({at, a.lo, int(qRound64(a.sum / double(a.n))), a.hi});
        }
    }
    return series;
}

}  // namespace store
