// A station on the maker's library: real boards, no bench to control.
#include "BenchControl.h"

namespace station {

bool HasSimulatedBench() { return false; }
std::vector<TBenchScenario> BenchScenarios() { return {}; }
bool SetUpBenchScenario(const std::string&) { return false; }
QWidget* CreateBenchPanel(QWidget*) { return nullptr; }

}  // namespace station
