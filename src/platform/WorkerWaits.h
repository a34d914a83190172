// Waits for a worker on the injected clock, so that tests run them in
// virtual time.
#pragma once

#include <cstdint>

#include "Clock.h"
#include "WorkerThread.h"

namespace station {

// Waits up to 1 ms for the worker's body to end; true once it has.
inline bool WaitForEnd1ms(TClock& clock, TWorkerThread& worker) {
  return clock.Wait1ms([&worker](std::chrono::microseconds limit) { return worker.WaitFor(limit); });
}

// Waits, 1 ms at a time, up to `seconds` for the event `wait` waits on;
// true once it happened.
inline bool WaitWithin(TClock& clock, int seconds, const TTimedWait& wait) {
  const int64_t start = clock.Now();
  const int64_t limit = seconds * clock.Frequency();
  while (!clock.Wait1ms(wait))
    if (clock.Now() - start > limit) return false;
  return true;
}

// Waits up to `seconds` for the worker's body to end; true once it has.
inline bool WaitForEnd(TClock& clock, TWorkerThread& worker, int seconds) {
  return WaitWithin(clock, seconds, [&worker](std::chrono::microseconds limit) { return worker.WaitFor(limit); });
}

}  // namespace station
