// A finished run that counts in the figures: it ended PASS or FAIL, and it
// was not an engineering run (one whose choices differed from the station's
// plan). Every yield, Pareto and board's first or last run, on the station
// and on the line, takes its runs through this one condition.
#pragma once

#include <string>

namespace station {

// The condition as SQL, on the runs named `alias` (none: unqualified);
// `withEngineering` also counts engineering runs, where someone asked.
inline std::string CountedRun(const std::string& alias = {}, bool withEngineering = false) {
  const std::string p = alias.empty() ? "" : alias + ".";
  std::string condition = "(" + p + "verdict IN ('PASS', 'FAIL')";
  if (!withEngineering) condition += " AND " + p + "engineering = 0";
  return condition + ")";
}

}  // namespace station
