// The simulated bench's side of the station's bench panel.
#include "window/BenchControl.h"

#include "BenchPanel.h"

namespace station {

QWidget* CreateBenchPanel(QWidget* parent) { return new sim::TBenchPanel(parent); }

}  // namespace station
