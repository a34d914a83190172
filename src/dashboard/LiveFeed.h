// What tells the pages that the line changed: a thread that LISTENs on
// line_changed (a run arrived, a station's state changed) and counts the
// changes; each page's stream waits for the count to move. A database that
// goes away is listened to again once it is back, and that counts as a
// change, since what came meanwhile is unknown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "LineConnections.h"

namespace station {

class TLiveFeed {
 public:
  explicit TLiveFeed(const TLineConnections& connections);
  ~TLiveFeed();
  TLiveFeed(const TLiveFeed&) = delete;
  TLiveFeed& operator=(const TLiveFeed&) = delete;

  // Waits until the count differs from `seen`, `limit` has passed, or the
  // feed stops; returns the count. A stopped feed returns at once.
  uint64_t WaitForChange(uint64_t seen, std::chrono::milliseconds limit);
  uint64_t Changes() const;
  bool Stopped() const;
  void Stop();

 private:
  void Listen();
  void Changed();

  const TLineConnections& Connections_;
  mutable std::mutex Mutex_;  // guards Changes_ and Stopped_
  std::condition_variable Moved_;
  uint64_t Changes_ = 0;
  bool Stopped_ = false;
  std::thread Thread_;  // last: it starts once everything it uses exists
};

}  // namespace station
