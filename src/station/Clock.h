// Time as the station sees it: a high-resolution counter and a 1-ms sleep.
// Injected, so that tests can run the 4- and 32-second limits on a virtual
// clock in no time.
#pragma once

#include <cstdint>

namespace station {

class TClock {
 public:
  virtual ~TClock() = default;
  virtual int64_t Now() = 0;        // counter ticks
  virtual int64_t Frequency() = 0;  // ticks per second
  virtual void Sleep1ms() = 0;
};

// The steady clock, in nanoseconds.
class TSteadyClock final : public TClock {
 public:
  int64_t Now() override;
  int64_t Frequency() override { return 1'000'000'000; }
  void Sleep1ms() override;
};

}  // namespace station
