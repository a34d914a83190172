// A fast DIO test: one board streams 65536 words to the other while the
// window's thread supervises the two workers, keeps the window alive, and
// declares a lock-up after 32 seconds.
#pragma once

#include <cstdint>
#include <string>

#include "RunContext.h"
#include "SectionEnd.h"

namespace station {

struct TEngine;

// Seconds before the re-run warning, and before a test counts as locked up.
constexpr int kFastTestWarnSeconds = 4;
constexpr int kFastTestLimitSeconds = 32;

// Streaming test n (0..3) of the test table. Ends the sequence after a
// lock-up.
TSectionEnd RunFastTest(TEngine& engine, TRunContext& run, int n);

// "Test n", as records name a streaming test.
std::string FastTestName(int n);

// The rate the library gets for a clock of `mhz` on the track bar: the
// value shifted left by 10 bits, 0.0 for a board that does not clock.
double ClockRate(int32_t mhz);

}  // namespace station
