// A few threads for the work a request may wait on (the line's database, a
// password's hash), behind a queue of bounded length: a slow query holds a
// worker, never the connections, and a flood of requests is refused rather
// than queued without end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace station::http {

class TWorkers {
 public:
  // A task is told whether it waited past `longestWait` in the queue, so it
  // can answer "busy" rather than start what its client has given up on.
  using TTask = std::function<void(bool waitedTooLong)>;

  TWorkers(size_t threads, size_t mostWaiting, std::chrono::milliseconds longestWait);
  ~TWorkers();
  TWorkers(const TWorkers&) = delete;
  TWorkers& operator=(const TWorkers&) = delete;

  // False, and the task dropped, when `mostWaiting` tasks already wait or
  // the workers have stopped.
  bool Post(TTask task);
  // Lets the running tasks finish, drops the waiting ones, joins.
  void Stop();

 private:
  void Work();

  const size_t MostWaiting_;
  const std::chrono::milliseconds LongestWait_;
  std::mutex Mutex_;  // guards Waiting_ and Stopped_
  std::condition_variable Posted_;
  struct TWaiting {
    TTask Task;
    std::chrono::steady_clock::time_point Since;
  };
  std::deque<TWaiting> Waiting_;
  bool Stopped_ = false;
  std::vector<std::thread> Threads_;  // last: they start once the rest exists
};

}  // namespace station::http
