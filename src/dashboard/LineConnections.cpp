/*
 * Hands out database connections under a bound: Acquire takes a place, then an idle connection or
 * a new one, and the lease's destructor gives both back through Return. Leased_ counts the places
 * taken, those still being opened included, and both it and Idle_ change only under the mutex. A
 * lease points back to its owner, so the owner must outlive it.
 */
#include "LineConnections.h"

#include "records/Schema.h"

namespace station {

TLineConnections::TLineConnections(TLineAddress line, std::string timeZone, TConnectionLimits limits)
    : Line_(std::move(line)), TimeZone_(std::move(timeZone)), Limits_(limits) {}

std::unique_ptr<TPostgresDatabase> TLineConnections::Open() const {
  auto db = std::make_unique<TPostgresDatabase>(Line_, Limits_.Statement);
  // The dashboard only reads; a role that may write still writes nothing.
  db->Execute("SET default_transaction_read_only = on");
  // The false makes the setting last for the session, not just this transaction; set_config takes
  // the zone as a parameter, which SET cannot.
  if (!TimeZone_.empty()) db->Query("SELECT set_config('TimeZone', $1, false)", {TimeZone_});
  const int version = SchemaVersion(*db);
  if (version != kSchemaVersion)
    throw TDbError(TDbFault::dfNewerSchema,
                   "the line database's tables are of schema " + std::to_string(version) + ", this dashboard's " +
                       std::to_string(kSchemaVersion) +
                       (version < kSchemaVersion ? " (a station of this version, or --init-line-database, brings "
                                                   "them up)"
                                                 : ""));
  return db;
}

TLineConnections::TLease TLineConnections::Acquire() {
  std::unique_lock lock(Mutex_);
  if (!Returned_.wait_for(lock, Limits_.Wait, [this] { return !Idle_.empty() || Leased_ < Limits_.Most; }))
    throw TLineBusy("all " + std::to_string(Limits_.Most) + " of its connections to the line's database are in use");
  // Counted before the connection exists, so that other requests see the place as taken while Open
  // runs without the lock.
  ++Leased_;
  if (!Idle_.empty()) {
    auto db = std::move(Idle_.back());
    Idle_.pop_back();
    return TLease(*this, std::move(db));
  }
  lock.unlock();
  try {
    return TLease(*this, Open());
  } catch (...) {
    // Without this a failed Open would lose its place for good.
    Return(nullptr);
    throw;
  }
}

size_t TLineConnections::InUse() const {
  std::lock_guard lock(Mutex_);
  return Leased_ + Idle_.size();
}

void TLineConnections::Return(std::unique_ptr<TPostgresDatabase> db) {
  {
    std::lock_guard lock(Mutex_);
    --Leased_;
    // A statement the server refused leaves the connection good; a broken
    // one is dropped, and the next request opens another.
    if (db && db->Usable()) Idle_.push_back(std::move(db));
  }
  Returned_.notify_one();
}

TLineConnections::TLease::~TLease() {
  // A moved-from lease has no owner and returns nothing.
  if (Owner_) Owner_->Return(std::move(Db_));
}

}  // namespace station
