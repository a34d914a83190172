// The worker base: start, timed wait, abandoning a running worker, idle
// bodies; and telling a sleeping thread from a running one.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/ThreadState.h"
#include "platform/WorkerThread.h"

namespace {

using namespace std::chrono_literals;
using station::TWorkerThread;

// Runs until released; says where it is.
class TGatedWorker final : public TWorkerThread {
 public:
  // The flag is set under the mutex the body waits with, so the wake-up cannot fall between its
  // check and its sleep. The work is marked as handed over before the notify, so the idle count
  // has already dropped when this returns.
  void Release() {
    std::lock_guard lock(Mutex_);
    Released_ = true;
    WorkHandedOver();
    Changed_.notify_all();
  }
  // Stays 0 until the body has begun, which is how a test knows that the id can be used.
  std::atomic<int> ThreadId{0};

 protected:
  void Execute() override {
    ThreadId = station::CurrentThreadId();
    std::unique_lock lock(Mutex_);
    WaitForWork(lock, Changed_, [this] { return Released_; });
  }

 private:
  std::mutex Mutex_;  // guards Released_
  std::condition_variable Changed_;
  bool Released_ = false;
};

// Returns as soon as the condition holds. Its 10,000 sleeps of 1 ms make it give up after ten
// seconds at the earliest, so a slow machine does not fail a test.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 10'000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(WorkerThreadTest, WaitsForItsBodyWithinALimit) {
  auto worker = std::make_shared<TGatedWorker>();
  worker->Start();
  EXPECT_FALSE(worker->WaitFor(0us));
  EXPECT_FALSE(worker->WaitFor(2ms));
  worker->Release();
  // The ten seconds are a ceiling: the wait ends when the body returns.
  EXPECT_TRUE(worker->WaitFor(10s));
  station::DestroyWorker(worker);
  EXPECT_EQ(TWorkerThread::LiveBodies(), 0);
}

TEST(WorkerThreadTest, AbandonedWorkerLivesUntilItsBodyReturnsAndReleasesItself) {
  auto worker = std::make_shared<TGatedWorker>();
  // Watches the worker without keeping it alive.
  std::weak_ptr<TGatedWorker> watch = worker;
  worker->Start();
  // Taken while the pointer still surely holds the worker. It may be used up to the release below
  // and not after, since the body may then end and destroy the object.
  TGatedWorker& body = *worker;
  station::AbandonWorker(worker);
  EXPECT_FALSE(watch.expired());  // its thread co-owns it
  body.Release();
  // The last reference drops on the worker's own thread, which must not
  // join itself.
  EXPECT_TRUE(Eventually([&] { return watch.expired(); }));
  EXPECT_TRUE(Eventually([] { return TWorkerThread::LiveBodies() == 0; }));
}

TEST(WorkerThreadTest, WaitingForWorkCountsAsIdleUntilWorkIsHandedOver) {
  auto worker = std::make_shared<TGatedWorker>();
  worker->Start();
  // The count covers the whole process, so exactly 1 also relies on earlier tests having left no
  // body waiting.
  EXPECT_TRUE(Eventually([] { return TWorkerThread::IdleBodies() == 1; }));
  EXPECT_EQ(TWorkerThread::LiveBodies(), 1);
  worker->Release();
  EXPECT_EQ(TWorkerThread::IdleBodies(), 0);  // at once, not when it wakes
  station::DestroyWorker(worker);
}

TEST(ThreadStateTest, TellsASleepingThreadFromARunningOne) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux tells a thread's state cheaply; elsewhere every thread counts as waiting";
#endif
  auto sleeper = std::make_shared<TGatedWorker>();
  sleeper->Start();
  // The id is checked first, so the state is not asked for before the body has stored its id.
  ASSERT_TRUE(Eventually([&] { return sleeper->ThreadId != 0 && station::ThreadIsWaiting(sleeper->ThreadId); }));

  std::atomic<bool> stop{false};
  std::atomic<int> spinnerId{0};
  std::thread spinner([&] {
    spinnerId = station::CurrentThreadId();
    // An empty loop never blocks, so Linux counts the thread as runnable even while it has no
    // processor.
    while (!stop) {
    }
  });
  ASSERT_TRUE(Eventually([&] { return spinnerId != 0; }));
  EXPECT_FALSE(station::ThreadIsWaiting(spinnerId));
  stop = true;
  spinner.join();

  // Copied now, because the worker is given up before the id is used again.
  const int gone = sleeper->ThreadId;
  sleeper->Release();
  station::DestroyWorker(sleeper);
  // A thread that has ended must not count as waiting. This is polled, as the system may take a
  // moment to forget the id.
  EXPECT_TRUE(Eventually([&] { return !station::ThreadIsWaiting(gone); }));
}

}  // namespace
