/*
 * Keeps a table of the calls in progress and lets one thread measure their ages against their
 * limits. Begin and End add and remove entries by ticket on the calling threads; Watch scans the
 * table and stores the verdict that Stuck returns. Mutex_ covers table and verdict, ChangedMutex_
 * the callback, and Watch never holds the two together.
 */
#include "CallWatch.h"

#include <algorithm>

namespace station {

TCallWatch::TCallWatch(TCallLimits limits) : Limits_(limits) {}

TCallWatch::~TCallWatch() {
  {
    std::lock_guard lock(Mutex_);
    Stopping_ = true;
  }
  Stop_.notify_all();
  // Joined with Mutex_ released, since the thread must take it again to leave its wait.
  if (Thread_.joinable()) Thread_.join();
}

uint64_t TCallWatch::Begin(const char* call, int32_t index, uint32_t words) {
  const auto limit = words > 0 ? Limits_.Frame(words) : Limits_.UsbCall;
  std::lock_guard lock(Mutex_);
  if (!Thread_.joinable() && !Stopping_) Thread_ = std::thread([this] { Watch(); });
  const uint64_t ticket = NextTicket_++;
  Calls_.emplace(ticket, TCall{call, index, std::chrono::steady_clock::now(), limit});
  return ticket;
}

void TCallWatch::End(uint64_t ticket) {
  std::lock_guard lock(Mutex_);
  Calls_.erase(ticket);
}

TDeviceDown TCallWatch::Stuck() const {
  std::lock_guard lock(Mutex_);
  return Stuck_;
}

void TCallWatch::SetChanged(std::function<void()> changed) {
  std::lock_guard lock(ChangedMutex_);
  Changed_ = std::move(changed);
}

void TCallWatch::Watch() {
  // A quarter of the shortest limit between looks: a stuck call is named
  // within a quarter of its limit of passing it.
  const auto period = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(Limits_.UsbCall / 4),
                                 std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
  std::unique_lock lock(Mutex_);
  while (!Stop_.wait_for(lock, period, [this] { return Stopping_; })) {
    const auto now = std::chrono::steady_clock::now();
    TDeviceDown stuck;
    for (const auto& [ticket, call] : Calls_) {  // oldest first
      if (now - call.Since < call.Limit) continue;
      stuck = TDeviceDown::OfCall(TDeviceDown::TWhy::dwStuckInProcess, call.Name, call.Index, call.Limit.count());
      break;
    }
    // Once a stuck call ends, `stuck` stays at its default, up, so recovery is announced as well.
    if (stuck == Stuck_) continue;
    Stuck_ = stuck;
    // Released first, so that the callback can call Stuck() without deadlocking.
    lock.unlock();
    {
      std::lock_guard told(ChangedMutex_);
      if (Changed_) Changed_();
    }
    lock.lock();
  }
}

}  // namespace station
