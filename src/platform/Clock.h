// Time as the station sees it: a high-resolution counter, a 1-ms sleep and a
// wait of at most 1 ms for something another thread does. Injected, so that
// tests run the 4- and 32-second limits on a virtual clock in no time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace station {

// Waits at most `limit` (real time) for an event; true once it has happened.
using TTimedWait = std::function<bool(std::chrono::microseconds limit)>;

class TClock {
 public:
  virtual ~TClock() = default;
  virtual int64_t Now() = 0;        // counter ticks
  virtual int64_t Frequency() = 0;  // ticks per second
  virtual void Sleep1ms() = 0;
  // Waits up to 1 ms for the event `wait` waits on; true once it happened.
  // Returns as soon as it happens.
  virtual bool Wait1ms(const TTimedWait& wait) = 0;
};

// The steady clock, in nanoseconds.
class TSteadyClock final : public TClock {
 public:
  int64_t Now() override;
  int64_t Frequency() override { return 1'000'000'000; }
  void Sleep1ms() override;
  bool Wait1ms(const TTimedWait& wait) override { return wait(std::chrono::milliseconds(1)); }
};

// The clock's time as a steady time point, for code that counts minutes.
std::function<std::chrono::steady_clock::time_point()> SteadyTimeOf(TClock& clock);

}  // namespace station
