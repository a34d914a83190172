#include "Schema.h"

#include <string>
#include <vector>

namespace station {

namespace {

// Each step takes the schema one version up: step i makes version i + 1.
// {BIGINT} and {BLOB} stand for the engine's 64-bit integer and bytes. A
// step for the station's own file only is nothing on the line's server.
struct TMigration {
  bool LocalOnly;
  const char* Sql;
};

const std::vector<TMigration> kMigrations{
    // 1: runs, their sections and their logs.
    {false, R"(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE runs (
  run_id TEXT PRIMARY KEY,
  station TEXT NOT NULL,
  version TEXT NOT NULL,
  operator TEXT NOT NULL,
  serial TEXT NOT NULL,
  started_at {BIGINT} NOT NULL,
  ended_at {BIGINT},
  verdict TEXT NOT NULL,
  not_run_reason TEXT NOT NULL,
  ref_index INTEGER NOT NULL,
  uut_index INTEGER NOT NULL,
  ref_pid INTEGER NOT NULL,
  uut_pid INTEGER NOT NULL,
  expected_fifo_bytes {BIGINT} NOT NULL,
  clock_mhz INTEGER NOT NULL,
  check_dio_config INTEGER NOT NULL,
  check_slow_dio INTEGER NOT NULL,
  check_fifo_size INTEGER NOT NULL,
  verbose_log INTEGER NOT NULL,
  single_test INTEGER,
  listed_tests TEXT NOT NULL,
  fifo_measured_bytes {BIGINT},
  fifo_expected_bytes {BIGINT},
  fifo_frames INTEGER,
  first_failure_section TEXT NOT NULL,
  first_failure_test TEXT NOT NULL,
  first_failure_line TEXT NOT NULL,
  session TEXT NOT NULL,
  board_first INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sections (
  run_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  section TEXT NOT NULL,
  test TEXT NOT NULL,
  verdict TEXT NOT NULL,
  failure_line TEXT NOT NULL,
  PRIMARY KEY (run_id, position)
);
CREATE TABLE run_logs (
  run_id TEXT PRIMARY KEY,
  result_log {BLOB} NOT NULL,
  detail_log {BLOB} NOT NULL
);
CREATE INDEX runs_by_serial ON runs (serial, started_at);
CREATE INDEX runs_finished_by_serial ON runs (serial, started_at, run_id) WHERE verdict IN ('PASS', 'FAIL');
CREATE INDEX runs_by_start ON runs (started_at);
CREATE INDEX runs_by_station ON runs (station, started_at);
CREATE INDEX runs_by_first_failure ON runs (first_failure_section, first_failure_test);
CREATE INDEX runs_running ON runs (session) WHERE verdict = 'running';
INSERT INTO meta (key, value) VALUES ('schema_version', '0');
)"},
    // 2: the runs the line's database has not acknowledged yet; all of them
    // at first, so that a station joining a line sends its history.
    {true, R"(
CREATE TABLE line_pending (run_id TEXT PRIMARY KEY, started_at {BIGINT} NOT NULL);
CREATE INDEX line_pending_by_start ON line_pending (started_at, run_id);
INSERT INTO line_pending (run_id, started_at) SELECT run_id, started_at FROM runs WHERE verdict <> 'running';
)"},
    // 3: the plan a run's choices came from, and the station's notice of its
    // own fixture; runs made before either existed had no plan.
    {false, R"(
ALTER TABLE runs ADD COLUMN plan_name TEXT NOT NULL DEFAULT 'none';
ALTER TABLE runs ADD COLUMN plan_digest TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN fixture_notice TEXT NOT NULL DEFAULT '';
CREATE INDEX runs_by_plan ON runs (plan_name, started_at);
)"},
};

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string ForEngine(std::string sql, TDbEngine engine) {
  const bool sqlite = engine == TDbEngine::deSqlite;
  Replace(sql, "{BIGINT}", sqlite ? "INTEGER" : "BIGINT");
  Replace(sql, "{BLOB}", sqlite ? "BLOB" : "BYTEA");
  return sql;
}

std::vector<std::string> TableNames(TDatabase& db) {
  const char* sql = db.Engine() == TDbEngine::deSqlite
                        ? "SELECT name FROM sqlite_master WHERE type = 'table'"
                        : "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()";
  std::vector<std::string> names;
  for (const TDbRow& row : db.Query(sql)) names.push_back(AsText(row[0]));
  return names;
}

}  // namespace

int SchemaVersion(TDatabase& db) {
  const std::vector<std::string> tables = TableNames(db);
  if (tables.empty()) return 0;
  bool hasMeta = false;
  for (const auto& name : tables) hasMeta |= name == "meta";
  if (!hasMeta)
    throw TDbError(TDbFault::dfCorrupt, "the database holds tables, but not a station's records; it is left as it is");
  const auto rows = db.Query("SELECT value FROM meta WHERE key = 'schema_version'");
  if (rows.empty()) throw TDbError(TDbFault::dfCorrupt, "the records database has no schema version");
  return static_cast<int>(AsInt(rows[0][0]));
}

void CheckNotNewer(int version) {
  if (version > kSchemaVersion)
    throw TDbError(TDbFault::dfNewerSchema,
                   "the records were written by a newer station (schema " + std::to_string(version) +
                       "; this station knows up to " + std::to_string(kSchemaVersion) + "); they are left as they are");
}

void EnsureSchema(TDatabase& db) {
  const int seen = SchemaVersion(db);
  CheckNotNewer(seen);
  if (seen == kSchemaVersion) return;
  // Two stations that start together on a new database meet here; the
  // second finds the work done.
  TTransaction transaction(db, true);
  const int version = SchemaVersion(db);
  CheckNotNewer(version);
  for (int step = version; step < kSchemaVersion; ++step) {
    const TMigration& migration = kMigrations[static_cast<size_t>(step)];
    if (!migration.LocalOnly || db.Engine() == TDbEngine::deSqlite)
      db.Execute(ForEngine(migration.Sql, db.Engine()));
    db.Execute("UPDATE meta SET value = $1 WHERE key = 'schema_version'", {std::to_string(step + 1)});
  }
  transaction.Commit();
}

}  // namespace station
