// A clock that moves only when the code under test sleeps: a 32-second limit
// passes in 32,000 sleeps and no real time.
#pragma once

#include "station/Clock.h"

namespace support {

class TVirtualClock : public station::TClock {
 public:
  static constexpr int64_t kFrequency = 1'000'000;  // microseconds
  int64_t Now() override { return Now_; }
  int64_t Frequency() override { return kFrequency; }
  void Sleep1ms() override { Now_ += kFrequency / 1000; }
  void Advance(int64_t ticks) { Now_ += ticks; }

 private:
  int64_t Now_ = 0;
};

}  // namespace support
