// A power rack's current history: every reading kept raw for an hour, and
// as min/mean/max per minute for 90 days.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>

namespace store {

// A power sequencer's ten currents in mA (eight outlets, the screen, the
// total); -1: not known.
constexpr int kChannels = 10;
using Currents = std::array<int, kChannels>;

struct HistoryQuery {
    QString rack;
    qint64 fromMs = 0;
    qint64 toMs = 0;
    qint64 stepMs = 60000;  // below a minute only within the raw hour
};

// One step of one channel: nothing is made up for a step without readings
// (a gap stays a gap).
struct HistoryPoint {
    qint64 atMs = 0;  // the step's start
    int min = 0;
    int mean = 0;
    int max = 0;
};

struct HistorySeries {
    qint64 fromMs = 0, toMs = 0, stepMs = 0;  // as answered (the step may be widened)
    std::array<QList<HistoryPoint>, kChannels> channels;
};

}  // namespace store
