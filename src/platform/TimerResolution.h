// The system timer's resolution while a run is going. On Windows a 1-ms
// sleep lasts a whole scheduler tick (15.6 ms) unless the resolution is
// raised; the FIFO read-back alone is some 280 such sleeps. A run raises it
// to 1 ms for as long as it lasts and restores it at its end, so that an
// idle station never keeps it raised. Elsewhere a sleep lasts what it asks,
// and this does nothing.
#pragma once

namespace station {

class TTimerResolution {
 public:
  TTimerResolution();
  ~TTimerResolution();
  TTimerResolution(const TTimerResolution&) = delete;
  TTimerResolution& operator=(const TTimerResolution&) = delete;

  // What raises and restores it: timeBeginPeriod and timeEndPeriod on
  // Windows, nothing elsewhere; a test puts counters in their place.
  using TCall = void (*)(unsigned milliseconds);
  static TCall Raise;
  static TCall Restore;
};

}  // namespace station
