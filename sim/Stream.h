// Blocking stream frame calls of the simulator.
#pragma once

#include <cstdint>
#include <mutex>

#include "Bench.h"

namespace sim {

// Moves `words` words between the host buffer and the board's stream, in the
// direction the stream was opened. Called with the bench locked; waits on the
// bench's condition variable, which releases the lock.
uint32_t StreamFrameLocked(TBench& bench, std::unique_lock<std::mutex>& lock,
                           TSimBoard& board, uint32_t words,
                           uint16_t* buffer, uint32_t* bytes);

}  // namespace sim
