// A rack's readings over a time range in steps: minute rows before the raw
// hour, raw readings inside it, each step's min/mean/max per channel.
#pragma once

#include "History.h"
#include "Sqlite.h"

namespace store {

constexpr qint64 kRawKeptMs = 3600LL * 1000;
constexpr int kMaxSteps = 2000;

// The step the answer uses: at least a second, a whole number of minutes
// outside the raw hour, and no more than kMaxSteps steps.
qint64 AnsweredStep(const HistoryQuery& query, qint64 nowMs);

HistorySeries ReadHistory(sql::Connection& db, const HistoryQuery& query, qint64 nowMs);

}  // namespace store
