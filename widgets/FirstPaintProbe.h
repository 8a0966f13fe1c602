// Start-up benchmark hook shared by the programs and the benchmark's floor.
#pragma once

class QWidget;

namespace seqwidgets {

// With SEQ_BENCH_EXIT_ON_PAINT=1 in the environment: once the window's first
// frame is painted, prints "first-paint-ns <steady clock in ns>" on stdout
// and quits the application. Without it, does nothing. Call before show().
void ExitOnFirstPaintIfAsked(QWidget* window);

}  // namespace seqwidgets
