// The device calls in progress in this process, each with its limit. In a
// station that links the device library in its own process, a call frozen in
// the driver cannot be freed; the watch at least names it once it passes its
// limit, so that the station does not just go quiet. A thread of the watch's
// own looks a few times a limit, so a call costs the watch one lock and no
// wake-up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "CallLimits.h"
#include "DeviceHostStatus.h"

namespace station {

class TCallWatch {
 public:
  explicit TCallWatch(TCallLimits limits = {});
  ~TCallWatch();
  TCallWatch(const TCallWatch&) = delete;
  TCallWatch& operator=(const TCallWatch&) = delete;

  // A call begins (`words`: a frame call's, else 0) and ends.
  uint64_t Begin(const char* call, int32_t index, uint32_t words);
  void End(uint64_t ticket);

  // The oldest call in progress past its limit, or up.
  TDeviceDown Stuck() const;
  // Called, from the watch's thread, when Stuck() changes. Cleared under
  // the lock that fires it.
  void SetChanged(std::function<void()> changed);

 private:
  struct TCall {
    const char* Name;
    int32_t Index;
    std::chrono::steady_clock::time_point Since;
    std::chrono::milliseconds Limit;
  };
  void Watch();

  const TCallLimits Limits_;
  mutable std::mutex Mutex_;  // guards Calls_, NextTicket_, Stuck_, Stopping_ and the thread's start
  std::condition_variable Stop_;
  std::map<uint64_t, TCall> Calls_;
  uint64_t NextTicket_ = 1;
  TDeviceDown Stuck_;
  bool Stopping_ = false;
  std::thread Thread_;       // started with the first call
  std::mutex ChangedMutex_;  // guards Changed_, and is held while it runs
  std::function<void()> Changed_;
};

}  // namespace station
