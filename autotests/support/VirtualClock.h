// A clock that moves only when the code under test sleeps or waits: a
// 32-second limit passes in 32,000 sleeps and no real time.
//
// Before it moves, the bench must have settled: every stream worker blocked
// in the simulator, idle (waiting for work from this thread) or done. A worker that is merely slow to be scheduled is
// then never taken for a locked-up one, however loaded the machine.
#pragma once

#include <atomic>

#include "platform/Clock.h"

namespace support {

class TVirtualClock : public station::TClock {
 public:
  static constexpr int64_t kFrequency = 1'000'000;  // microseconds
  int64_t Now() override { return Now_; }
  int64_t Frequency() override { return kFrequency; }
  void Sleep1ms() override;
  bool Wait1ms(const station::TTimedWait& wait) override;
  void Advance(int64_t ticks) { Now_ += ticks; }

  // Waits (real time, bounded) until every worker is blocked in the
  // simulator or done; false when it gave up.
  static bool Settle();

 private:
  std::atomic<int64_t> Now_{0};
};

}  // namespace support
