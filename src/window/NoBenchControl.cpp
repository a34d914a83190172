// A station on the maker's library: real boards, no bench to control.
#include "BenchControl.h"

namespace station {

QWidget* CreateBenchPanel(QWidget*) { return nullptr; }

}  // namespace station
