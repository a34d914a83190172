// A run: the sections in their fixed order, the overall verdict and the
// banner.
#pragma once

#include "RunContext.h"

namespace station {

class TStation;

// Both run buttons. `single` runs only the test in the test-number edit.
void RunTests(TStation& station, bool single);

// The sections between "Overall: " and the FIFO check; returns tsPassed or
// tsFailed.
TTestState RunSequence(TStation& station, bool single);

void AbortBasicCheck(TStation& station, TRunContext& run);
void AbortDisconnected(TStation& station, TRunContext& run);

}  // namespace station
