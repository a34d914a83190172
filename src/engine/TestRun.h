// A run: the sections in their fixed order, the overall verdict and the
// banner.
#pragma once

#include "RunContext.h"

namespace station {

struct TEngine;

// Both run buttons. `single` runs only the test in the test-number edit.
void RunTests(TEngine& engine, bool single);

// The sections between "Overall: " and the FIFO check; returns tsPassed or
// tsFailed.
TTestState RunSequence(TEngine& engine, bool single);

void AbortBasicCheck(TEngine& engine, TRunContext& run);
void AbortDisconnected(TEngine& engine, TRunContext& run);

}  // namespace station
