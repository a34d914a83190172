// What tells the pages that the line changed: a thread that LISTENs on
// line_changed (a run arrived, a station's state changed) and tells whoever
// asked at each change. A database that goes away is
// listened to again once it is back, and that counts as a change, since
// what came meanwhile is unknown.
//
// A hot standby refuses LISTEN. There the feed listens on the primary when
// it is named (and tells of each change again a second later, by when the
// standby has it too), or else watches the standby's replayed position
// once a second, and says so once in the log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "LineConnections.h"
#include "http/RequestLog.h"

namespace station {

class TLiveFeed {
 public:
  TLiveFeed(const TLineConnections& connections, std::optional<TLineAddress> primary, http::TRequestLog& log);
  ~TLiveFeed();
  TLiveFeed(const TLiveFeed&) = delete;
  TLiveFeed& operator=(const TLiveFeed&) = delete;

  // Called on the feed's thread at each change, until Stop.
  void OnChange(std::function<void()> told);
  void Stop();

 private:
  void Run();
  void Listen(TPostgresDatabase& db, bool onPrimary);
  void Watch(TPostgresDatabase& standby);
  void Changed();
  bool Stopped() const;
  void Pause(std::chrono::milliseconds wait);

  const TLineConnections& Connections_;
  const std::optional<TLineAddress> Primary_;
  http::TRequestLog& Log_;
  bool Said_ = false;         // the feed's thread only
  mutable std::mutex Mutex_;  // guards Stopped_ and Told_
  std::condition_variable Stopping_;
  bool Stopped_ = false;
  std::function<void()> Told_;
  std::thread Thread_;  // last: it starts once everything it uses exists
};

}  // namespace station
