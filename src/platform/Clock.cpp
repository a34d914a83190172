/*
 * Implements the steady clock and turns a clock's ticks into steady time points.
 */
#include "Clock.h"

#include <chrono>
#include <thread>

namespace station {

int64_t TSteadyClock::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::function<std::chrono::steady_clock::time_point()> SteadyTimeOf(TClock& clock) {
  // The clock is held by reference, so it must outlive the returned function.
  return [&clock] {
    const int64_t ticks = clock.Now(), frequency = clock.Frequency();
    // Whole seconds and the rest are scaled apart, because ticks times a billion would soon
    // overflow 64 bits. At 10,000,000 ticks a second, 25,000,000 ticks give 2 s plus 500,000,000
    // ns.
    const int64_t ns = ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
  };
}

void TSteadyClock::Sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace station
