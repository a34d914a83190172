#include "BringOver.h"

#include <filesystem>
#include <system_error>

#include "RecordStore.h"
#include "Utf8Path.h"

namespace station {

namespace {

// The columns of `table` as the shared file has them; the old file was
// migrated to the same schema first, so it has them too.
std::string Columns(TDatabase& db, const std::string& table) {
  std::string list;
  for (const TDbRow& row : db.Query("SELECT name FROM pragma_table_info($1, 'main') ORDER BY cid", {table}))
    list += (list.empty() ? "" : ", ") + AsText(row[0]);
  if (list.empty()) throw TDbError(TDbFault::dfOther, "the records have no table " + table);
  return list;
}

// Copies the rows of old.`table` whose `key` is in `newKeys` (a SELECT of
// keys the shared file lacks, evaluated before anything is copied).
int64_t CopyRows(TDatabase& db, const std::string& table, const std::string& key, const std::string& newKeys) {
  const std::string columns = Columns(db, table);
  return static_cast<int64_t>(db.Query("INSERT INTO main." + table + " (" + columns + ") SELECT " + columns +
                                       " FROM old." + table + " WHERE " + key + " IN (" + newKeys +
                                       ") ON CONFLICT DO NOTHING RETURNING 1")
                                  .size());
}

void CopyMissing(TDatabase& db, TBroughtOver& result) {
  // Runs and events the shared file lacks, chosen once, before any copy, so
  // that a run's queue place comes only with a run that is new here.
  db.Execute(
      "CREATE TEMP TABLE new_runs AS SELECT run_id FROM old.runs WHERE run_id NOT IN (SELECT run_id FROM main.runs)");
  db.Execute(
      "CREATE TEMP TABLE new_events AS SELECT event_id FROM old.events WHERE event_id NOT IN "
      "(SELECT event_id FROM main.events)");
  result.Runs = CopyRows(db, "runs", "run_id", "SELECT run_id FROM temp.new_runs");
  CopyRows(db, "sections", "run_id", "SELECT run_id FROM temp.new_runs");
  CopyRows(db, "run_logs", "run_id", "SELECT run_id FROM temp.new_runs");
  CopyRows(db, "line_pending", "run_id", "SELECT run_id FROM temp.new_runs");
  result.Events = CopyRows(db, "events", "event_id", "SELECT event_id FROM temp.new_events");
  CopyRows(db, "events_pending", "event_id", "SELECT event_id FROM temp.new_events");
  // People and settings (the station's plan, whether its people are the
  // line's) only where the shared file has none of its own.
  CopyRows(db, "people", "badge", "SELECT badge FROM old.people EXCEPT SELECT badge FROM main.people");
  CopyRows(db, "meta", "key",
           "SELECT key FROM old.meta WHERE key <> 'schema_version' EXCEPT SELECT key FROM main.meta");
  db.Execute("DROP TABLE temp.new_runs");
  db.Execute("DROP TABLE temp.new_events");
}

std::filesystem::path FreeName(const std::filesystem::path& old) {
  std::filesystem::path name = old;
  name += ".brought-over";
  for (int n = 2; std::filesystem::exists(name); ++n) {
    name = old;
    name += ".brought-over-" + std::to_string(n);
  }
  return name;
}

}  // namespace

TBroughtOver BringOverRecords(const std::string& oldPath, const std::string& sharedPath) {
  TBroughtOver result;
  std::error_code error;
  if (!std::filesystem::exists(Utf8Path(oldPath), error)) return result;
  result.Found = true;
  {
    // Migrates the old file to this program's schema, and marks the runs of
    // stations that stopped mid-run interrupted (and waiting for the line).
    TRecordStore old(oldPath);
    if (!old.Db().Query("SELECT 1 FROM runs WHERE verdict = 'running' LIMIT 1").empty()) {
      result.Postponed = "a station is still running a test on it";
      return result;
    }
  }
  {
    TRecordStore shared(sharedPath);
    TDatabase& db = shared.Db();
    db.Execute("ATTACH DATABASE $1 AS old", {oldPath});
    try {
      TTransaction transaction(db, true);
      CopyMissing(db, result);
      transaction.Commit();
    } catch (...) {
      db.Execute("DETACH DATABASE old");
      throw;
    }
    db.Execute("DETACH DATABASE old");
  }
  const std::filesystem::path renamed = FreeName(Utf8Path(oldPath));
  std::filesystem::rename(Utf8Path(oldPath), renamed, error);
  if (error)
    throw TDbError(TDbFault::dfOther, "the old records at " + oldPath +
                                          " were brought over but could not be renamed (" + error.message() + ")");
  result.RenamedTo = Utf8Text(renamed);
  return result;
}

}  // namespace station
