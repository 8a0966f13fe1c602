// Numbers, lists and ranges typed by a person or read from a file, checked
// against their range before anything is sent.
#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace device {

// A whole number from min to max; `what` names it in the message
// ("unit", "outlet", "--timeout"). Throws a BadArguments Failure.
int Number(const QString& text, const QString& what, int min, int max);

// Exactly `count` whole numbers separated by commas ("1,2,3,..."), each
// from min to max. Throws a BadArguments Failure naming the value at fault.
QList<int> NumberList(const QString& text, int count, const QString& what, int min, int max);

// "FROM-TO" with min <= FROM <= TO <= max, or a single number.
std::pair<int, int> NumberRange(const QString& text, const QString& what, int min, int max);

}  // namespace device
