// The simulated bench in the operator's hands: named scenarios and a panel
// of its own. A build on the bench simulator links the simulator's version
// of these functions; a build on the maker's library links one with nothing
// to offer. The station never includes a simulator header.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace station {

struct TBenchScenario {
  std::string Name;
  std::string Description;
};

bool HasSimulatedBench();
std::vector<TBenchScenario> BenchScenarios();
// Resets the bench and sets up the scenario; false when there is none of
// that name (or no simulated bench).
bool SetUpBenchScenario(const std::string& name);
// The bench's controls in a window of their own; null without a simulated
// bench.
QWidget* CreateBenchPanel(QWidget* parent = nullptr);

}  // namespace station
