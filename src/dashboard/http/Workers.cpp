/*
 * Runs posted tasks on a fixed set of threads, taken oldest first from a queue of bounded length
 * under one mutex; each task is told whether it waited too long.
 */
#include "Workers.h"

namespace station::http {

TWorkers::TWorkers(size_t threads, size_t mostWaiting, std::chrono::milliseconds longestWait)
    : MostWaiting_(mostWaiting), LongestWait_(longestWait) {
  for (size_t i = 0; i < threads; ++i) Threads_.emplace_back([this] { Work(); });
}

TWorkers::~TWorkers() { Stop(); }

bool TWorkers::Post(TTask task) {
  {
    std::lock_guard lock(Mutex_);
    if (Stopped_ || Waiting_.size() >= MostWaiting_) return false;
    Waiting_.push_back({std::move(task), std::chrono::steady_clock::now()});
  }
  Posted_.notify_one();
  return true;
}

void TWorkers::Stop() {
  // Outlives the lock and the joins, so tasks dropped unrun are destroyed without the mutex held.
  // A task must not call Stop, as its thread would join itself.
  std::deque<TWaiting> dropped;
  {
    std::lock_guard lock(Mutex_);
    Stopped_ = true;
    dropped.swap(Waiting_);
  }
  Posted_.notify_all();
  for (std::thread& thread : Threads_)
    if (thread.joinable()) thread.join();
}

void TWorkers::Work() {
  for (;;) {
    TWaiting next;
    {
      std::unique_lock lock(Mutex_);
      Posted_.wait(lock, [this] { return Stopped_ || !Waiting_.empty(); });
      if (Stopped_) return;
      next = std::move(Waiting_.front());
      Waiting_.pop_front();
    }
    // Run outside the lock, so that others can post and take tasks meanwhile.
    next.Task(std::chrono::steady_clock::now() - next.Since > LongestWait_);
  }
}

}  // namespace station::http
