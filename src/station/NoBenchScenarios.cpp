// A station on the maker's library: real boards, no bench to set up.
#include "BenchScenarios.h"

namespace station {

bool HasSimulatedBench() { return false; }
std::vector<TBenchScenario> BenchScenarios() { return {}; }
bool SetUpBenchScenario(const std::string&) { return false; }

}  // namespace station
