// The two steps of a run that stream data between the boards: a fast DIO
// test and the FIFO size check.
//
// This build does not have them yet. Until it does, each step says plainly
// in the result log that it did not run and counts as failed, so that a run
// that asked for them can never end in PASS.
#pragma once

#include <cstdint>

#include "RunContext.h"
#include "SectionEnd.h"

namespace station {

class TStation;

// Streaming test n (0..3) of the test table.
TSectionEnd RunFastTest(TStation& station, TRunContext& run, int n);

// Measures the board under test's FIFO; false when the check could not run.
bool CheckFifoSizes(TStation& station, int32_t reader, int32_t writer);

}  // namespace station
