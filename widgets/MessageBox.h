// Modal message boxes with the text and an OK button, the platform's
// default caption. Opening one waits until it is dismissed, while the
// event loop keeps dispatching, so a reply that arrives meanwhile is still
// handled and may open its own box on top.
//
// A unit (or a wrong device) that keeps sending replies would nest one
// more modal loop per box without end. At most kMaxStacked boxes stand open
// at once; a message that would open one more is left out (its window
// updates have happened already) and counted in Suppressed().
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace seqwidgets {

constexpr int kMaxStacked = 8;

void ShowMessage(QWidget* parent, const QString& text);

// Boxes open right now, and messages left out since the start.
int OpenBoxes();
long long Suppressed();

// Tests: called with each text instead of opening a real box (the stacking
// limit still applies: the sink runs inside the count). Pass {} to restore.
void SetMessageSink(std::function<void(const QString&)> sink);

}  // namespace seqwidgets
