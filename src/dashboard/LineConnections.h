// The dashboard's connections to the line's database: a few, reused, each
// read-only and in the dashboard's time zone. A request that finds the
// server gone gets TDbError at once, and the next one tries again: the
// dashboard recovers without a restart.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/PostgresDatabase.h"

namespace station {

class TLineConnections {
 public:
  TLineConnections(TLineAddress line, std::string timeZone);

  // A connection, for as long as it lives; made anew if none is free.
  class TLease {
   public:
    TLease(TLineConnections& owner, std::unique_ptr<TPostgresDatabase> db) : Owner_(owner), Db_(std::move(db)) {}
    ~TLease();
    TLease(TLease&&) = default;
    TPostgresDatabase& operator*() { return *Db_; }
    // The connection broke: it is dropped, not reused.
    void Broken() { Broken_ = true; }

   private:
    TLineConnections& Owner_;
    std::unique_ptr<TPostgresDatabase> Db_;
    bool Broken_ = false;
  };

  // Throws TDbError when the server cannot be reached or its tables are
  // not of this dashboard's schema.
  TLease Acquire();

  // A connection of its own, set up the same way (for LISTEN).
  std::unique_ptr<TPostgresDatabase> Open() const;

 private:
  const TLineAddress Line_;
  const std::string TimeZone_;
  std::mutex Mutex_;  // guards Idle_
  std::vector<std::unique_ptr<TPostgresDatabase>> Idle_;
};

}  // namespace station
