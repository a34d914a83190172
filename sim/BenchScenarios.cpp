// The simulated bench's side of the station's bench scenarios.
#include "station/BenchScenarios.h"

#include "Scenarios.h"

namespace station {

bool HasSimulatedBench() { return true; }

std::vector<TBenchScenario> BenchScenarios() {
  std::vector<TBenchScenario> scenarios;
  for (const auto& scenario : sim::Scenarios()) scenarios.push_back({scenario.Name, scenario.Description});
  return scenarios;
}

bool SetUpBenchScenario(const std::string& name) { return sim::SetUpScenario(name); }

}  // namespace station
