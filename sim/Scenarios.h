// Named benches, each set up from the default bench in one call: for the
// scripted run (--bench NAME), the bench panel, demos and tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sim {

struct TScenario {
  std::string Name;
  std::string Description;  // one line
  std::function<void()> SetUp;
};

const std::vector<TScenario>& Scenarios();
// Null when there is none of that name.
const TScenario* FindScenario(const std::string& name);
// Resets to the default bench, then sets up the scenario; false when there
// is none of that name.
bool SetUpScenario(const std::string& name);

}  // namespace sim
