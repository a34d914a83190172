// A line's plan: the choices a run takes (the three check boxes,
// VerboseLog, the clock and the listed tests in order), under a name, in a
// small JSON file that a line engineer reads, diffs and copies to every
// station of the line. JSON rather than INI: the test order is a list, the
// boxes are true or false, and a strict parser refuses a malformed file
// where an INI reader would skip the line it could not read. Plain C++:
// the window, the scripted run and the console read plans alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace station {

struct TRunPlan {
  std::string Name;
  bool CheckDioConfig = false;
  bool CheckSlowDio = false;
  bool CheckFifoSize = false;
  bool VerboseLog = false;
  int ClockMhz = 1;
  std::vector<int> Tests;  // 0 to 3, each once, in the order they run
  std::string Digest;      // SHA-256 of the file's bytes, in hex; set when read
  int LineVersion = 0;     // the line's version of it, where it was published there; 0 for a file
};

// The plan a file's `bytes` hold, or none with `problem` saying what is
// wrong with it ("it has no \"tests\"").
std::optional<TRunPlan> ParseRunPlan(const std::string& bytes, std::string& problem);

// The plan in the file at `path` (UTF-8), or none with `error` saying, in
// one line that names the file, what is wrong with it.
std::optional<TRunPlan> ReadRunPlan(const std::string& path, std::string& error);

// The plan as its file holds it.
std::string RunPlanText(const TRunPlan& plan);

// The plan's digest, of the bytes it is kept as.
std::string RunPlanDigest(const std::string& bytes);

// What a plan may be called: 1 to 64 printable characters, no space at
// either end, and not "none", which the records say for runs on no plan.
bool IsValidPlanName(const std::string& name);

}  // namespace station
