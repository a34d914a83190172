#include "Clock.h"

#include <chrono>
#include <thread>

namespace station {

int64_t TSteadyClock::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TSteadyClock::Sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace station
