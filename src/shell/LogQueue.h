// Lines produced on worker threads, carried to the window's thread.
//
// A worker queues a line under the queue's mutex and, when the queue was
// empty, asks for a wake-up; the window then flushes every queued line, in
// order, on its own thread. One wake-up serves any number of lines, so a
// burst of worker lines costs one posted call, not one per line.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace station {

class TLineQueue {
 public:
  // Called after a line went into an empty queue, on the queuing thread and
  // under the queue's mutex: it must only post (never wait for, never queue
  // into this queue) the flush on the window's thread. Once SetWake returns,
  // the old callback is not running and never runs again.
  void SetWake(std::function<void()> wake);

  // Any thread.
  void Queue(std::string text);
  // Window thread: hands every queued line to `sink`, oldest first, holding
  // the mutex meanwhile so that no line can overtake another.
  void Flush(const std::function<void(const std::string&)>& sink);

 private:
  std::mutex Mutex_;  // guards Queue_ and Wake_ only
  std::vector<std::string> Queue_;
  std::function<void()> Wake_;
};

}  // namespace station
