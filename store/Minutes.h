// Time in whole minutes and steps: what the writer's minute rows and the
// history's steps both count in.
#pragma once

#include <QtGlobal>

namespace store {

constexpr qint64 kMinuteMs = 60000;

// The start of the step of `step` ms holding ms (steps counted from the epoch).
constexpr qint64 FloorTo(qint64 ms, qint64 step) { return ms - ((ms % step) + step) % step; }

}  // namespace store
