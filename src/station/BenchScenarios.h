// The simulated bench's named scenarios, for the window and the console
// alike. A build on the bench simulator links the simulator's version of
// these functions (sim/BenchScenarios.cpp); a build on the maker's library
// links one with nothing to offer (NoBenchScenarios.cpp). The station never
// includes a simulator header.
#pragma once

#include <string>
#include <vector>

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

}  // namespace station
