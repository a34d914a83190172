#include "Schema.h"

#include "CountedRuns.h"

#include <string>
#include <vector>

namespace station {

namespace {

// Each step takes the schema one version up: step i makes version i + 1.
// {BIGINT} and {BLOB} stand for the engine's 64-bit integer and bytes. A
// step holds what both kinds of database get, what a station's own file
// gets besides, and what the line's server gets besides (each may be none).
struct TMigration {
  const char* Both;
  const char* Local;
  const char* Line;
};

// A run's board in `boards`, its first and last finished run kept whatever
// the order runs arrive in: the same in every step that makes the trigger.
constexpr const char* kBoardUpsert = R"(    INSERT INTO boards AS b VALUES (
      CASE WHEN NEW.serial = '' THEN 'run:' || NEW.run_id ELSE NEW.serial END, NEW.serial,
      NEW.run_id, NEW.started_at, NEW.verdict, NEW.station, NEW.plan_name,
      NEW.run_id, NEW.started_at, NEW.verdict)
    ON CONFLICT (board) DO UPDATE SET
      first_run = CASE WHEN (EXCLUDED.first_at, EXCLUDED.first_run) < (b.first_at, b.first_run) THEN EXCLUDED.first_run ELSE b.first_run END,
      first_verdict = CASE WHEN (EXCLUDED.first_at, EXCLUDED.first_run) < (b.first_at, b.first_run) THEN EXCLUDED.first_verdict ELSE b.first_verdict END,
      first_station = CASE WHEN (EXCLUDED.first_at, EXCLUDED.first_run) < (b.first_at, b.first_run) THEN EXCLUDED.first_station ELSE b.first_station END,
      first_plan = CASE WHEN (EXCLUDED.first_at, EXCLUDED.first_run) < (b.first_at, b.first_run) THEN EXCLUDED.first_plan ELSE b.first_plan END,
      first_at = LEAST(EXCLUDED.first_at, b.first_at),
      last_run = CASE WHEN (EXCLUDED.last_at, EXCLUDED.last_run) > (b.last_at, b.last_run) THEN EXCLUDED.last_run ELSE b.last_run END,
      last_verdict = CASE WHEN (EXCLUDED.last_at, EXCLUDED.last_run) > (b.last_at, b.last_run) THEN EXCLUDED.last_verdict ELSE b.last_verdict END,
      last_at = GREATEST(EXCLUDED.last_at, b.last_at);)";

const std::vector<TMigration> kMigrations{
    // 1: runs, their sections and their logs.
    {R"(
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
)",
     nullptr, nullptr},
    // 2: the runs the line's database has not acknowledged yet; all of them
    // at first, so that a station joining a line sends its history.
    {nullptr, R"(
CREATE TABLE line_pending (run_id TEXT PRIMARY KEY, started_at {BIGINT} NOT NULL);
CREATE INDEX line_pending_by_start ON line_pending (started_at, run_id);
INSERT INTO line_pending (run_id, started_at) SELECT run_id, started_at FROM runs WHERE verdict <> 'running';
)",
     nullptr},
    // 3: the plan a run's choices came from, and the station's notice of its
    // own fixture; runs made before either existed had no plan.
    {R"(
ALTER TABLE runs ADD COLUMN plan_name TEXT NOT NULL DEFAULT 'none';
ALTER TABLE runs ADD COLUMN plan_digest TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN fixture_notice TEXT NOT NULL DEFAULT '';
CREATE INDEX runs_by_plan ON runs (plan_name, started_at);
)",
     nullptr, nullptr},
    // 4, the line's server: how each station stands, each board's first and
    // last finished run (kept by a trigger as runs arrive, in any order, so
    // that the yield reads one row a board), and a notice to those who
    // listen on line_changed when a run arrives or a station's state
    // changes. The triggers run as the tables' owner: a station may only
    // insert runs.
    {nullptr, nullptr, R"(
CREATE TABLE stations (
  station TEXT PRIMARY KEY,
  version TEXT NOT NULL,
  plan_name TEXT NOT NULL,
  plan_digest TEXT NOT NULL,
  state TEXT NOT NULL,
  state_detail TEXT NOT NULL,
  fixture_notice TEXT NOT NULL,
  runs_waiting BIGINT NOT NULL,
  operator TEXT NOT NULL,
  update_seconds INTEGER NOT NULL,
  last_seen TIMESTAMPTZ NOT NULL
);
CREATE TABLE boards (
  board TEXT PRIMARY KEY,
  serial TEXT NOT NULL,
  first_run TEXT NOT NULL,
  first_at BIGINT NOT NULL,
  first_verdict TEXT NOT NULL,
  first_station TEXT NOT NULL,
  first_plan TEXT NOT NULL,
  last_run TEXT NOT NULL,
  last_at BIGINT NOT NULL,
  last_verdict TEXT NOT NULL
);
CREATE INDEX boards_by_first ON boards (first_at) INCLUDE (first_verdict, last_verdict, first_station, first_plan);
CREATE INDEX boards_by_station ON boards (first_station, first_at);
CREATE INDEX runs_serial_prefix ON runs (serial text_pattern_ops);
CREATE INDEX runs_failed_by_start ON runs (started_at)
  INCLUDE (first_failure_section, first_failure_test, station, plan_name) WHERE verdict = 'FAIL';
CREATE FUNCTION station_note_board() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF NEW.verdict IN ('PASS', 'FAIL') THEN
{BOARD_UPSERT}
  END IF;
  PERFORM pg_notify('line_changed', 'run ' || NEW.station);
  RETURN NEW;
END $$;
CREATE TRIGGER runs_note_board AFTER INSERT ON runs FOR EACH ROW EXECUTE FUNCTION station_note_board();
CREATE FUNCTION station_note_state() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_notify('line_changed', 'station ' || NEW.station);
  RETURN NEW;
END $$;
CREATE TRIGGER stations_note_insert AFTER INSERT ON stations FOR EACH ROW EXECUTE FUNCTION station_note_state();
CREATE TRIGGER stations_note_change AFTER UPDATE ON stations FOR EACH ROW
  WHEN ((OLD.version, OLD.plan_name, OLD.plan_digest, OLD.state, OLD.state_detail, OLD.fixture_notice,
         OLD.runs_waiting, OLD.operator) IS DISTINCT FROM
        (NEW.version, NEW.plan_name, NEW.plan_digest, NEW.state, NEW.state_detail, NEW.fixture_notice,
         NEW.runs_waiting, NEW.operator))
  EXECUTE FUNCTION station_note_state();
INSERT INTO boards
SELECT board, serial, first_run, first_at, first_verdict, first_station, first_plan, last_run, last_at, last_verdict
FROM (
  SELECT CASE WHEN serial = '' THEN 'run:' || run_id ELSE serial END AS board, serial,
         first_value(run_id) OVER w AS first_run, first_value(started_at) OVER w AS first_at,
         first_value(verdict) OVER w AS first_verdict, first_value(station) OVER w AS first_station,
         first_value(plan_name) OVER w AS first_plan,
         last_value(run_id) OVER w AS last_run, last_value(started_at) OVER w AS last_at,
         last_value(verdict) OVER w AS last_verdict,
         row_number() OVER (PARTITION BY CASE WHEN serial = '' THEN 'run:' || run_id ELSE serial END) AS n
  FROM runs WHERE verdict IN ('PASS', 'FAIL')
  WINDOW w AS (PARTITION BY CASE WHEN serial = '' THEN 'run:' || run_id ELSE serial END
               ORDER BY started_at, run_id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)
) firsts WHERE n = 1;
)"},
    // 5: who ran each run (badge, role, whether they signed in), whether it
    // was an engineering run (its choices differed from the station's
    // plan); the people who may sign in, with their PINs' hashes; and what
    // they did (events), kept like runs; on the server, engineering runs are
    // no board's first or last run.
    {R"(
ALTER TABLE runs ADD COLUMN badge TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN person_role TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN signed_in INTEGER NOT NULL DEFAULT 0;
ALTER TABLE runs ADD COLUMN engineering INTEGER NOT NULL DEFAULT 0;
CREATE INDEX runs_by_badge ON runs (badge, started_at);
CREATE TABLE people (
  badge TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  pin_hash TEXT NOT NULL,
  disabled INTEGER NOT NULL DEFAULT 0,
  changed_at {BIGINT} NOT NULL
);
CREATE TABLE events (
  event_id TEXT PRIMARY KEY,
  station TEXT NOT NULL,
  at {BIGINT} NOT NULL,
  badge TEXT NOT NULL,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT NOT NULL
);
CREATE INDEX events_by_time ON events (at);
CREATE INDEX events_by_badge ON events (badge, at);
)",
     R"(
CREATE TABLE events_pending (event_id TEXT PRIMARY KEY, at {BIGINT} NOT NULL);
)",
     R"(
CREATE OR REPLACE FUNCTION station_note_board() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
  IF NEW.verdict IN ('PASS', 'FAIL') AND NEW.engineering = 0 THEN
{BOARD_UPSERT}
  END IF;
  PERFORM pg_notify('line_changed', 'run ' || NEW.station);
  RETURN NEW;
END $$;
)"},
    // 6, the line's server: the yield's figures kept by the local day of
    // each board's first counted run, its station and its plan, so that a
    // period of any length reads a row per day, station and plan instead
    // of a row per board. The days are those of one time zone, the line's
    // (meta's yield_time_zone: the server's at first). A board's final
    // verdict is kept as changes on the days they happened (event_day: +1
    // when it came to pass, -1 when it came to fail), so that the final
    // yield can be read as of any day: its last run up to a period's end,
    // or its last run so far. The failures are kept the same way by their
    // day and first failure. As a board's run arrives, in any order, the
    // board's share is taken out as it was and put back as it is now; the
    // board's row in `boards`, updated first, makes two runs of one board
    // take turns. station_set_yield_time_zone(ZONE), run by the tables'
    // owner, keeps the figures in another zone.
    {nullptr, nullptr, R"(
INSERT INTO meta (key, value) VALUES ('yield_time_zone', current_setting('TimeZone'));
CREATE TABLE yield_days (
  first_day DATE NOT NULL,
  station TEXT NOT NULL,
  plan TEXT NOT NULL,
  event_day DATE NOT NULL,
  boards INTEGER NOT NULL,
  first_pass INTEGER NOT NULL,
  final_delta INTEGER NOT NULL,
  PRIMARY KEY (first_day, station, plan, event_day)
);
CREATE TABLE yield_failures (
  day DATE NOT NULL,
  station TEXT NOT NULL,
  plan TEXT NOT NULL,
  section TEXT NOT NULL,
  test TEXT NOT NULL,
  runs INTEGER NOT NULL,
  PRIMARY KEY (day, station, plan, section, test)
);
CREATE INDEX runs_counted_failures_by_start ON runs (started_at)
  INCLUDE (first_failure_section, first_failure_test, station, plan_name) WHERE verdict = 'FAIL' AND engineering = 0;
CREATE FUNCTION station_local_day(at_ms BIGINT, zone TEXT) RETURNS DATE LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT (to_timestamp(at_ms / 1000.0) AT TIME ZONE zone)::date
$$;
-- A board's share of the figures: from its counted runs but `skip_run`.
CREATE FUNCTION station_board_yield(board_serial TEXT, only_run TEXT, skip_run TEXT, zone TEXT)
RETURNS TABLE (o_first_day DATE, o_station TEXT, o_plan TEXT, o_event_day DATE, o_boards BIGINT, o_first_pass BIGINT,
               o_final_delta BIGINT)
LANGUAGE sql STABLE SET search_path FROM CURRENT AS $$
  WITH r AS (
    SELECT verdict, station, plan_name, station_local_day(started_at, zone) AS day,
           row_number() OVER w AS n,
           (verdict = 'PASS')::int - coalesce((lag(verdict) OVER w = 'PASS')::int, 0) AS delta
    FROM runs
    WHERE serial = board_serial AND (board_serial <> '' OR run_id = only_run) AND run_id <> skip_run AND {COUNTED}
    WINDOW w AS (ORDER BY started_at, run_id)
  )
  SELECT f.day, f.station, f.plan_name, r.day, count(*) FILTER (WHERE r.n = 1),
         count(*) FILTER (WHERE r.n = 1 AND r.verdict = 'PASS'), sum(r.delta)
  FROM r CROSS JOIN (SELECT day, station, plan_name FROM r WHERE n = 1) f
  GROUP BY 1, 2, 3, 4
$$;
-- Every board's share at once, from the runs as they stand.
CREATE FUNCTION station_fill_yield(zone TEXT) RETURNS void LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  INSERT INTO yield_days
  SELECT first_day, station, plan, event_day, count(*) FILTER (WHERE n = 1),
         count(*) FILTER (WHERE n = 1 AND verdict = 'PASS'), sum(delta)
  FROM (
    SELECT first_value(day) OVER w AS first_day, first_value(station) OVER w AS station,
           first_value(plan_name) OVER w AS plan, day AS event_day, row_number() OVER w AS n, verdict,
           (verdict = 'PASS')::int - coalesce((lag(verdict) OVER w = 'PASS')::int, 0) AS delta
    FROM (SELECT *, station_local_day(started_at, zone) AS day FROM runs WHERE {COUNTED}) c
    WINDOW w AS (PARTITION BY CASE WHEN serial = '' THEN 'run:' || run_id ELSE serial END ORDER BY started_at, run_id)
  ) r
  GROUP BY first_day, station, plan, event_day;
  INSERT INTO yield_failures
  SELECT station_local_day(started_at, zone), station, plan_name, first_failure_section, first_failure_test, count(*)
  FROM runs WHERE verdict = 'FAIL' AND {COUNTED}
  GROUP BY 1, 2, 3, 4, 5;
END $$;
CREATE FUNCTION station_set_yield_time_zone(zone TEXT) RETURNS void LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM now() AT TIME ZONE zone;
  LOCK TABLE runs IN SHARE MODE;
  UPDATE meta SET value = zone WHERE key = 'yield_time_zone';
  TRUNCATE yield_days, yield_failures;
  PERFORM station_fill_yield(zone);
END $$;
SELECT station_fill_yield(current_setting('TimeZone'));
CREATE OR REPLACE FUNCTION station_note_board() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
  zone TEXT;
BEGIN
  IF {COUNTED:NEW} THEN
{BOARD_UPSERT}
    SELECT value INTO zone FROM meta WHERE key = 'yield_time_zone';
    -- In the order of their keys, so that two runs' transactions never
    -- wait on each other's rows in a circle.
    INSERT INTO yield_days AS y
    SELECT o_first_day, o_station, o_plan, o_event_day, sum(o_boards), sum(o_first_pass), sum(o_final_delta)
    FROM (
      SELECT * FROM station_board_yield(NEW.serial, NEW.run_id, '', zone)
      UNION ALL
      SELECT o_first_day, o_station, o_plan, o_event_day, -o_boards, -o_first_pass, -o_final_delta
      FROM station_board_yield(NEW.serial, NEW.run_id, NEW.run_id, zone)
    ) change
    GROUP BY 1, 2, 3, 4
    HAVING (sum(o_boards), sum(o_first_pass), sum(o_final_delta)) <> (0, 0, 0)
    ORDER BY 1, 2, 3, 4
    ON CONFLICT (first_day, station, plan, event_day) DO UPDATE SET
      boards = y.boards + EXCLUDED.boards, first_pass = y.first_pass + EXCLUDED.first_pass,
      final_delta = y.final_delta + EXCLUDED.final_delta;
    IF NEW.verdict = 'FAIL' THEN
      INSERT INTO yield_failures AS f VALUES (station_local_day(NEW.started_at, zone), NEW.station, NEW.plan_name,
                                              NEW.first_failure_section, NEW.first_failure_test, 1)
      ON CONFLICT (day, station, plan, section, test) DO UPDATE SET runs = f.runs + 1;
    END IF;
  END IF;
  PERFORM pg_notify('line_changed', 'run ' || NEW.station);
  RETURN NEW;
END $$;
)"},
    // 7: plans published from the line. Each publication of a plan's name
    // is a new version, kept for ever; a station that follows the name
    // keeps a copy of the newest it took, for when the line is away. A run
    // says which version it ran (0: a plan from a file, or none), and so
    // does a station's row. A publication is announced on line_changed.
    {R"(
ALTER TABLE runs ADD COLUMN plan_version INTEGER NOT NULL DEFAULT 0;
)",
     R"(
CREATE TABLE line_plans (
  name TEXT NOT NULL,
  version INTEGER NOT NULL,
  digest TEXT NOT NULL,
  body BLOB NOT NULL,
  published_by TEXT NOT NULL,
  published_at INTEGER NOT NULL,
  PRIMARY KEY (name, version)
);
)",
     R"(
CREATE TABLE plans (
  name TEXT NOT NULL,
  version INTEGER NOT NULL,
  digest TEXT NOT NULL,
  body BYTEA NOT NULL,
  published_by TEXT NOT NULL,
  published_at BIGINT NOT NULL,
  PRIMARY KEY (name, version)
);
ALTER TABLE stations ADD COLUMN plan_version INTEGER NOT NULL DEFAULT 0;
CREATE OR REPLACE FUNCTION station_note_plan() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('line_changed', 'plan ' || NEW.name);
  RETURN NEW;
END $$;
CREATE TRIGGER plans_note AFTER INSERT ON plans FOR EACH ROW EXECUTE FUNCTION station_note_plan();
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
  Replace(sql, "{BOARD_UPSERT}", kBoardUpsert);
  Replace(sql, "{COUNTED:NEW}", CountedRun("NEW"));
  Replace(sql, "{COUNTED}", CountedRun());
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
    throw TDbError(TDbFault::dfNewerSchema, "the records were written by a newer station (schema " +
                                                std::to_string(version) + "; this station knows up to " +
                                                std::to_string(kSchemaVersion) + "); they are left as they are");
}

void EnsureSchema(TDatabase& db, int target) {
  const int seen = SchemaVersion(db);
  CheckNotNewer(seen);
  if (seen >= target) return;
  // Two stations that start together on a new database meet here; the
  // second finds the work done.
  TTransaction transaction(db, true);
  const int version = SchemaVersion(db);
  CheckNotNewer(version);
  for (int step = version; step < target; ++step) {
    const TMigration& migration = kMigrations[static_cast<size_t>(step)];
    const bool local = db.Engine() == TDbEngine::deSqlite;
    for (const char* sql : {migration.Both, local ? migration.Local : migration.Line})
      if (sql) db.Execute(ForEngine(sql, db.Engine()));
    db.Execute("UPDATE meta SET value = $1 WHERE key = 'schema_version'", {std::to_string(step + 1)});
  }
  transaction.Commit();
}

}  // namespace station
