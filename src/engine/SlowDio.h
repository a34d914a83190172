// The slow DIO section: every line of the cable checked statically with 320
// patterns, in both directions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "RunContext.h"
#include "SectionEnd.h"

namespace station {

struct TEngine;
class TResultLog;

// The two sub-tests, as records name them: their headings without ": ".
inline constexpr std::array<const char*, 2> kSlowDioSubTests{"Write ABC, Read D", "Write D, Read ABC"};

// Pattern i of 320: a byte repeated (0..255), the lowest bits set
// (256..287), the highest bits set (288..319).
uint32_t SlowPattern(int i);

// Mismatches of one sub-test.
struct TMismatchRecord {
  int MismatchCount = 0;
  uint32_t HighBits = 0;  // seen 1, driven 0
  uint32_t LowBits = 0;   // driven 1, seen 0
  std::string FirstLine;  // the "Mismatch: " line, once logged

  // Logs the first mismatch and "More mismatches..." at the second; returns
  // true when `received` differs from `driven`.
  bool RecordMismatch(TResultLog& log, uint32_t received, uint32_t driven);
  // Logs the bits that may be stuck, then forgets them.
  void ReportStuckBits(TResultLog& log);
};

TSectionEnd RunSlowDio(TEngine& engine, TRunContext& run);

}  // namespace station
