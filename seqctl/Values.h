// Numbers, lists and ranges typed on the command line or read from a file,
// checked against their range before anything is sent.
#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace seqctl {

// A whole number from min to max; `what` names it in the message
// ("unit", "outlet", "--timeout"). Throws a BadInput Failure.
int Number(const QString& text, const QString& what, int min, int max);

// Exactly `count` whole numbers separated by commas ("1,2,3,..."), each
// from min to max. Throws a BadInput Failure naming the value at fault.
QList<int> NumberList(const QString& text, int count, const QString& what, int min, int max);

// "FROM-TO" with min <= FROM <= TO <= max, or a single number.
std::pair<int, int> NumberRange(const QString& text, const QString& what, int min, int max);

// Ranges of the protocols' values.
namespace Range {
inline constexpr int kUnitMin = 1, kUnitMax = 255;
inline constexpr int kOutletMin = 1, kOutletMax = 8;
inline constexpr int kSecondsMin = 0, kSecondsMax = 255;
inline constexpr int kPowerOffMin = 1;  // a power-off time of 0 does not exist
inline constexpr int kThresholdMin = 0, kThresholdMax = 65535;
}  // namespace Range

}  // namespace seqctl
