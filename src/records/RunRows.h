// A run's rows, in any records database: the run, its sections and its
// logs, keyed by the run's id so that writing a run again never makes a
// second copy.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Database.h"
#include "model/RunRecord.h"

namespace station {

// The run as it starts: its row alone, "running". `session` names the
// station process that writes it.
void InsertStartedRun(TDatabase& db, const TRunRecord& record, const std::string& session);
// The whole run, its row written or rewritten, with its sections and logs.
void WriteWholeRun(TDatabase& db, const TRunRecord& record, const std::string& session);
// A run's rows as they stand in one database, to be sent to another.
struct TRunRows {
  TDbRow Run;
  std::vector<TDbRow> Sections;
  TDbRow Logs;  // empty when the run has none yet
};
TRunRows ReadRunRows(TDatabase& db, const std::string& runId);
// Inserts them in one transaction, inserting only: a run already there is
// left as it is, so sending one twice leaves one copy. `beforeCommit` runs
// inside the transaction.
void InsertRunRows(TDatabase& db, const TRunRows& rows, const std::function<void()>& beforeCommit = {});

// The run as recorded, logs and all unless `withLogs` is false; none when
// there is no such run.
std::optional<TRunRecord> LoadRun(TDatabase& db, const std::string& runId, bool withLogs = true);

// A run's logs as stored: the result log (a few kB) read, the detail log
// (up to tens of MB) left compressed, for a TLogReader. None when the run
// has no logs on record.
struct TStoredLogs {
  std::string ResultLog;
  TBlob CompressedDetailLog;
};
std::optional<TStoredLogs> ReadStoredLogs(TDatabase& db, const std::string& runId);

}  // namespace station
