#include "RecordStore.h"

#include "RunRows.h"
#include "Schema.h"

namespace station {

namespace {

// A reader on the window's thread gives up soon.
constexpr std::chrono::milliseconds kReaderWait{200};

TSqliteDatabase& Prepared(TSqliteDatabase& db) {
  // A file that is not a database fails here, on its first read, before
  // anything is written to it.
  EnsureSchema(db);
  // A commit is on the disk when it returns: a power cut loses no run that
  // was committed.
  db.Execute("PRAGMA journal_mode = WAL");
  db.Execute("PRAGMA synchronous = FULL");
  return db;
}

}  // namespace

TRecordStore::TRecordStore(const std::string& path, std::chrono::milliseconds busyWait,
                           std::shared_ptr<TSessionLock> session)
    : Path_(path),
      Db_(path, TSqliteDatabase::TMode::smWrite, busyWait),
      Session_(session ? std::move(session) : std::make_shared<TSessionLock>(path)) {
  Prepared(Db_);
  MarkInterrupted();
}

int TRecordStore::MarkInterrupted() {
  int marked = 0;
  for (const TDbRow& row : Db_.Query("SELECT DISTINCT session FROM runs WHERE verdict = 'running'")) {
    const std::string session = AsText(row[0]);
    if (session == Session_->Id() || TSessionLock::IsAlive(Path_, session)) continue;
    TTransaction transaction(Db_, true);
    marked += static_cast<int>(
        Db_.Query("UPDATE runs SET verdict = 'interrupted' WHERE verdict = 'running' AND session = $1 RETURNING run_id",
                  {session})
            .size());
    Db_.Execute(
        "INSERT INTO line_pending (run_id, started_at) SELECT run_id, started_at FROM runs WHERE session = $1 AND "
        "verdict = 'interrupted' ON CONFLICT (run_id) DO NOTHING",
        {session});
    transaction.Commit();
  }
  return marked;
}

void TRecordStore::RunStarted(const TRunRecord& record) {
  MarkInterrupted();
  InsertStartedRun(Db_, record, Session_->Id());
}

void TRecordStore::EventHappened(const TStationEvent& event) { WriteEvent(Db_, event, true); }

void TRecordStore::RunEnded(const TRunRecord& record) { WriteWholeRun(Db_, record, Session_->Id()); }

std::unique_ptr<TSqliteDatabase> OpenRecordsForUpload(const std::string& path) {
  auto db = std::make_unique<TSqliteDatabase>(path, TSqliteDatabase::TMode::smWrite, kRecordsBusyWait);
  const int version = SchemaVersion(*db);
  CheckNotNewer(version);
  // The recorder makes and migrates the file; until it has, nothing waits.
  if (version < kSchemaVersion) throw TDbError(TDbFault::dfNotReady, "the records are not ready yet");
  return db;
}

std::unique_ptr<TSqliteDatabase> OpenRecordsForReading(const std::string& path) {
  auto db = std::make_unique<TSqliteDatabase>(path, TSqliteDatabase::TMode::smRead, kReaderWait);
  CheckNotNewer(SchemaVersion(*db));
  return db;
}

}  // namespace station
