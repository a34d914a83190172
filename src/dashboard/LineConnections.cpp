#include "LineConnections.h"

#include "records/Schema.h"

namespace station {

namespace {

constexpr size_t kIdleKept = 8;

}  // namespace

TLineConnections::TLineConnections(TLineAddress line, std::string timeZone)
    : Line_(std::move(line)), TimeZone_(std::move(timeZone)) {}

std::unique_ptr<TPostgresDatabase> TLineConnections::Open() const {
  auto db = std::make_unique<TPostgresDatabase>(Line_);
  // The dashboard only reads; a role that may write still writes nothing.
  db->Execute("SET default_transaction_read_only = on");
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
  {
    std::lock_guard lock(Mutex_);
    if (!Idle_.empty()) {
      auto db = std::move(Idle_.back());
      Idle_.pop_back();
      return TLease(*this, std::move(db));
    }
  }
  return TLease(*this, Open());
}

TLineConnections::TLease::~TLease() {
  if (!Db_ || Broken_) return;
  std::lock_guard lock(Owner_.Mutex_);
  if (Owner_.Idle_.size() < kIdleKept) Owner_.Idle_.push_back(std::move(Db_));
}

}  // namespace station
