/*
 * Turns the two verdict enums into their texts and back through one table each, so that both
 * directions agree. It also tells whether a run was asked for nothing, and gives the wall clock
 * for a record's times.
 */
#include "RunRecord.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <random>

namespace station {

namespace {

// Indexed by the enumerator's value, so the order must follow TVerdict: vMatch is 4 and gives
// "match". A new enumerator needs its text at the same position.
constexpr std::array<const char*, 6> kVerdictTexts{"PASS", "FAIL", "skipped", "not run", "match", "mismatch"};
constexpr std::array<const char*, 5> kRunVerdictTexts{"running", "PASS", "FAIL", "not run", "interrupted"};

}  // namespace

const char* VerdictText(TVerdict verdict) { return kVerdictTexts[static_cast<size_t>(verdict)]; }
const char* RunVerdictText(TRunVerdict verdict) { return kRunVerdictTexts[static_cast<size_t>(verdict)]; }

// The match is exact, case included: "PASS" gives vPass, "pass" gives none.
std::optional<TVerdict> VerdictFromText(const std::string& text) {
  for (size_t i = 0; i < kVerdictTexts.size(); ++i)
    if (text == kVerdictTexts[i]) return static_cast<TVerdict>(i);
  return std::nullopt;
}

std::optional<TRunVerdict> RunVerdictFromText(const std::string& text) {
  for (size_t i = 0; i < kRunVerdictTexts.size(); ++i)
    if (text == kRunVerdictTexts[i]) return static_cast<TRunVerdict>(i);
  return std::nullopt;
}

// VerboseLog does not count as something to do. SingleTest counts by being set, so test 0 chosen
// alone is enough.
bool NothingChosen(const TRunRecord& r) {
  return !r.CheckDioConfig && !r.CheckSlowDio && !r.CheckFifoSize && !r.SingleTest && r.ListedTests.empty();
}

int64_t UtcNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace station
