// The station's own records file: where every run is committed first.
#pragma once

#include <memory>
#include <string>

#include "Events.h"
#include "SessionLock.h"
#include "SqliteDatabase.h"
#include "model/RunRecord.h"

namespace station {

// A writer waits this long for another station that holds the file; the
// recorder's thread waits, never the window's.
constexpr std::chrono::milliseconds kRecordsBusyWait{5000};

class TRecordStore {
 public:
  // Opens the file for writing, creating it when missing: its tables are
  // created or migrated, write-ahead logging is on, and the runs of stations
  // that stopped mid-run are marked interrupted. A file this station does
  // not understand (damaged, newer) is refused and left untouched. Throws
  // TDbError.
  // A write that finds the file held by another program waits up to
  // `busyWait` for it.
  // The runs are marked with `session`, which the recorder keeps for as long
  // as its process lives, across stores it opens afresh; a store made
  // without one has a session of its own.
  explicit TRecordStore(const std::string& path, std::chrono::milliseconds busyWait = kRecordsBusyWait,
                        std::shared_ptr<TSessionLock> session = nullptr);

  void RunStarted(const TRunRecord& record);
  void RunEnded(const TRunRecord& record);
  // What a person did, kept here and waiting for the line.
  void EventHappened(const TStationEvent& event);
  // Runs still "running" whose station process has gone become interrupted.
  // Returns how many did.
  int MarkInterrupted();

  TDatabase& Db() { return Db_; }
  const std::string& Path() const { return Path_; }

 private:
  const std::string Path_;
  TSqliteDatabase Db_;
  const std::shared_ptr<TSessionLock> Session_;
};

// Opens the records file as the line's uploader does: to read its runs and
// strike off those the line acknowledged. Throws TDbError.
std::unique_ptr<TSqliteDatabase> OpenRecordsForUpload(const std::string& path);

// Opens an existing records file for reading only, as the history window
// does; refuses what TRecordStore refuses.
std::unique_ptr<TSqliteDatabase> OpenRecordsForReading(const std::string& path);

}  // namespace station
