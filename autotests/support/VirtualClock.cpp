#include "VirtualClock.h"

#include <chrono>
#include <thread>

#include "SimBench.h"
#include "platform/WorkerThread.h"

namespace support {

namespace {

// Long enough for any scheduler; a bench that has not settled by then has a
// worker spinning outside the simulator, and time moves on regardless.
constexpr auto kSettleLimit = std::chrono::seconds(10);

}  // namespace

bool TVirtualClock::Settle() {
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  for (int tries = 0;; ++tries) {
    // Busy workers first: only the waiting thread starts workers or hands
    // them work, so the count can only fall meanwhile, and blocked == busy
    // means every busy one is blocked.
    const int busy = station::TWorkerThread::LiveBodies() - station::TWorkerThread::IdleBodies();
    if (sim::BlockedCallsOnBench() == busy) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (tries < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

void TVirtualClock::Sleep1ms() {
  Settle();
  Now_ += kFrequency / 1000;
}

bool TVirtualClock::Wait1ms(const station::TTimedWait& wait) {
  Settle();
  if (wait(std::chrono::microseconds(0))) return true;
  Now_ += kFrequency / 1000;
  return wait(std::chrono::microseconds(0));
}

}  // namespace support
