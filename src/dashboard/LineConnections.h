// The dashboard's connections to the line's database: a few, reused, each
// read-only, in the dashboard's time zone, and with a time limit on every
// statement. Their number is bounded, so that no number of viewers takes
// the connections the stations need: a request that cannot have one within
// a short wait is told the dashboard is busy. A request that finds the
// server gone gets TDbError at once, and the next one tries again: the
// dashboard recovers without a restart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "records/PostgresDatabase.h"

namespace station {

// Every connection was in use for the whole short wait.
class TLineBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TConnectionLimits {
  size_t Most = 4;
  std::chrono::seconds Statement{5};
  std::chrono::milliseconds Wait{2000};
};

class TLineConnections {
 public:
  TLineConnections(TLineAddress line, std::string timeZone, TConnectionLimits limits = {});

  // A connection, for as long as it lives; made anew if none is idle.
  class TLease {
   public:
    TLease(TLineConnections& owner, std::unique_ptr<TPostgresDatabase> db) : Owner_(&owner), Db_(std::move(db)) {}
    ~TLease();
    TLease(TLease&& other) noexcept : Owner_(std::exchange(other.Owner_, nullptr)), Db_(std::move(other.Db_)) {}
    TLease& operator=(TLease&&) = delete;
    TPostgresDatabase& operator*() { return *Db_; }

   private:
    TLineConnections* Owner_;
    std::unique_ptr<TPostgresDatabase> Db_;
  };

  // Throws TLineBusy past the wait, TDbError when the server cannot be
  // reached or its tables are not of this dashboard's schema.
  TLease Acquire();

  // A connection of its own, outside the bound, set up the same way (for
  // LISTEN).
  std::unique_ptr<TPostgresDatabase> Open() const;

  size_t InUse() const;

 private:
  void Return(std::unique_ptr<TPostgresDatabase> db);

  const TLineAddress Line_;
  const std::string TimeZone_;
  const TConnectionLimits Limits_;
  mutable std::mutex Mutex_;  // guards Idle_ and Leased_
  std::condition_variable Returned_;
  std::vector<std::unique_ptr<TPostgresDatabase>> Idle_;
  size_t Leased_ = 0;
};

}  // namespace station
