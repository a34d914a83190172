// The simulated bench's panel in the operator's hands. A build on the bench
// simulator links the simulator's version of this function; a build on the
// maker's library links one with nothing to offer. The station never
// includes a simulator header.
#pragma once

#include "station/BenchScenarios.h"

class QWidget;

namespace station {

// The bench's controls in a window of their own; null without a simulated
// bench.
QWidget* CreateBenchPanel(QWidget* parent = nullptr);

}  // namespace station
