// Blocking stream frame calls of the simulator.
#pragma once

#include <cstdint>
#include <mutex>

#include "Bench.h"

namespace sim {

// Waits, counted as a blocked call, until the board, or the bench for a call
// on no board, is thawed. Called with the bench locked.
void WaitForThaw(TBench& bench, std::unique_lock<std::mutex>& lock, TSimBoard& board);
void WaitForUnboundThaw(TBench& bench, std::unique_lock<std::mutex>& lock);

// Moves `words` words between the host buffer and the board's stream, in the
// direction the stream was opened. Called with the bench locked; waits on the
// bench's condition variable, which releases the lock.
uint32_t StreamFrameLocked(TBench& bench, std::unique_lock<std::mutex>& lock, TSimBoard& board, uint32_t words,
                           uint16_t* buffer, uint32_t* bytes);

}  // namespace sim
