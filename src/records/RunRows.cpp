/*
 * Translates a run between TRunRecord and its rows in the runs, sections and run_logs tables, on
 * whichever TDatabase it is given. At the station, InsertStartedRun puts down a first row and
 * WriteWholeRun later completes it and queues the run in line_pending. ReadRunRows and
 * InsertRunRows carry a run from one database to another as plain rows, without building a record.
 * LoadRun and ReadStoredLogs serve readers. The writing functions each use one transaction, so a
 * run's rows are committed together or not at all.
 */
#include "RunRows.h"

#include "CountedRuns.h"
#include "LogCompression.h"

namespace station {

namespace {

// The order is a contract: RunValues writes by it, LoadRun reads by it, and InsertRunRows binds a
// row that ReadRunRows selected by it. A new column has to go into all of these at the same place.
// WriteWholeRun also splits this text at ", " and takes the first name to be the key.
const char* const kRunColumns =
    "run_id, station, version, operator, serial, started_at, ended_at, verdict, not_run_reason, ref_index, "
    "uut_index, ref_pid, uut_pid, expected_fifo_bytes, clock_mhz, check_dio_config, check_slow_dio, "
    "check_fifo_size, verbose_log, single_test, listed_tests, fifo_measured_bytes, fifo_expected_bytes, "
    "fifo_frames, first_failure_section, first_failure_test, first_failure_line, session, plan_name, plan_digest, "
    "fixture_notice, badge, person_role, signed_in, engineering, plan_version";
// Must equal the number of names above and of values in RunValues, since it sets how many
// placeholders the inserts get.
constexpr int kRunColumnCount = 36;

// Numbered from 1: a count of 3 gives "$1, $2, $3".
std::string Placeholders(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? ", $" : "$") + std::to_string(i);
  return text;
}

std::string JoinTests(const std::vector<int>& tests) {
  std::string text;
  for (int n : tests) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// Reads what JoinTests wrote: each digit is a test and other characters are passed over, so
// "1,4,7" gives 1, 4 and 7, and an empty text gives no tests.
std::vector<int> SplitTests(const std::string& text) {
  std::vector<int> tests;
  for (char c : text)
    if (c >= '0' && c <= '9') tests.push_back(c - '0');
  return tests;
}

TDbValue OptionalInt(const std::optional<int64_t>& value) { return value ? TDbValue{*value} : TDbValue{}; }

// Which finished run (passed or failed) came first for the run's board,
// kept on the runs themselves so that the yield of a period is one pass over
// it. Worked out afresh for the board's runs whenever one of them is
// written: runs may arrive in any order (several stations, late uploads).
// A run without a serial is a board of its own. An engineering run is no
// board's first: the board comes to the line with its first production run.
void MarkBoardsFirstRun(TDatabase& db, const TRunRecord& r) {
  const bool finished = (r.Verdict == TRunVerdict::rvPass || r.Verdict == TRunVerdict::rvFail) && !r.Engineering;
  // Compared by serial, all runs without one would count as a single board and share one first
  // run.
  if (r.Serial.empty()) {
    db.Execute("UPDATE runs SET board_first = $2 WHERE run_id = $1", {r.RunId, int64_t{finished}});
    return;
  }
  // One statement both sets the new first and clears the old one: if a run started at 200 holds
  // the mark and one started at 100 arrives late, the mark moves. Equal start times are settled by
  // run_id, so the order of arrival does not matter. When no run qualifies, the subquery is null
  // and every run of the board gets 0.
  db.Execute("UPDATE runs SET board_first = CASE WHEN run_id = (SELECT f.run_id FROM runs f WHERE f.serial = $1 AND " +
                 CountedRun("f") + " ORDER BY f.started_at, f.run_id LIMIT 1) THEN 1 ELSE 0 END WHERE serial = $1",
             {r.Serial});
}

std::vector<TDbValue> RunValues(const TRunRecord& r, const std::string& session) {
  const auto& fifo = r.Fifo;
  return {r.RunId,
          r.StationId,
          r.Version,
          r.Operator,
          r.Serial,
          r.StartedAtMs,
          OptionalInt(r.EndedAtMs),
          std::string(RunVerdictText(r.Verdict)),
          r.NotRunReason,
          int64_t{r.RefIndex},
          int64_t{r.UutIndex},
          int64_t{r.RefPid},
          int64_t{r.UutPid},
          r.ExpectedFifoBytes,
          int64_t{r.ClockMhz},
          int64_t{r.CheckDioConfig},
          int64_t{r.CheckSlowDio},
          int64_t{r.CheckFifoSize},
          int64_t{r.VerboseLog},
          r.SingleTest ? TDbValue{int64_t{*r.SingleTest}} : TDbValue{},
          JoinTests(r.ListedTests),
          fifo ? TDbValue{fifo->MeasuredBytes} : TDbValue{},
          fifo ? TDbValue{fifo->ExpectedBytes} : TDbValue{},
          fifo ? TDbValue{int64_t{fifo->Frames}} : TDbValue{},
          r.FirstFailureSection,
          r.FirstFailureTest,
          r.FirstFailureLine,
          session,
          r.PlanName,
          r.PlanDigest,
          r.FixtureNotice,
          r.Badge,
          r.Role,
          int64_t{r.SignedIn},
          int64_t{r.Engineering},
          int64_t{r.PlanVersion}};
}

}  // namespace

// A run already on record is left as it is, so a late start cannot undo a written end. Nothing is
// queued for the line here.
void InsertStartedRun(TDatabase& db, const TRunRecord& record, const std::string& session) {
  TTransaction transaction(db, true);
  db.Execute(std::string("INSERT INTO runs (") + kRunColumns + ") VALUES (" + Placeholders(kRunColumnCount) +
                 ") ON CONFLICT (run_id) DO NOTHING",
             RunValues(record, session));
  transaction.Commit();
}

void WriteWholeRun(TDatabase& db, const TRunRecord& record, const std::string& session) {
  // Compressed before the transaction, so that the file stays locked for
  // the writes only.
  const TBlob resultLog = CompressLog(record.ResultLog);
  const TBlob detailLog = CompressLog(record.DetailLog);
  std::string update;
  const std::string columns = kRunColumns;
  // Builds the update list from the column names, starting after run_id, the conflict key. The
  // first ", " is at 6, so the first name starts at 8 and ends at 15: "station =
  // excluded.station". After the last name find returns npos, min turns that into the text's
  // length, and the loop ends.
  for (size_t at = columns.find(", ") + 2; at < columns.size();) {
    const size_t end = std::min(columns.find(", ", at), columns.size());
    const std::string name = columns.substr(at, end - at);
    update += (update.empty() ? "" : ", ") + name + " = excluded." + name;
    at = end + 2;
  }
  TTransaction transaction(db, true);
  // The start row may be there or not, as its write can have failed, so this either completes it
  // or inserts the whole run.
  db.Execute(std::string("INSERT INTO runs (") + kRunColumns + ") VALUES (" + Placeholders(kRunColumnCount) +
                 ") ON CONFLICT (run_id) DO UPDATE SET " + update,
             RunValues(record, session));
  // Comes after the run's own row is written, because it picks the first from what the table
  // holds.
  MarkBoardsFirstRun(db, record);
  // A finished run waits for the line's database, if there is one.
  db.Execute("INSERT INTO line_pending (run_id, started_at) VALUES ($1, $2) ON CONFLICT (run_id) DO NOTHING",
             {record.RunId, record.StartedAtMs});
  // A run can be written more than once. If five sections were stored and three come now,
  // positions 3 and 4 would otherwise stay behind.
  db.Execute("DELETE FROM sections WHERE run_id = $1", {record.RunId});
  for (size_t i = 0; i < record.Sections.size(); ++i) {
    const TSectionResult& row = record.Sections[i];
    db.Execute(
        "INSERT INTO sections (run_id, position, section, test, verdict, failure_line) VALUES ($1, $2, $3, $4, $5, $6)",
        {record.RunId, static_cast<int64_t>(i), row.Section, row.Test, std::string(VerdictText(row.Verdict)),
         row.FailureLine});
  }
  db.Execute(
      "INSERT INTO run_logs (run_id, result_log, detail_log) VALUES ($1, $2, $3) ON CONFLICT (run_id) DO UPDATE SET "
      "result_log = excluded.result_log, detail_log = excluded.detail_log",
      {record.RunId, resultLog, detailLog});
  transaction.Commit();
}

// The logs stay compressed, as stored. A run that was interrupted after its start row has no
// sections or logs, and those parts are then left empty.
TRunRows ReadRunRows(TDatabase& db, const std::string& runId) {
  TRunRows rows;
  const auto run = db.Query(std::string("SELECT ") + kRunColumns + " FROM runs WHERE run_id = $1", {runId});
  if (run.empty()) throw TDbError(TDbFault::dfCorrupt, "run " + runId + " is waiting to be sent but is not on record");
  rows.Run = run[0];
  rows.Sections = db.Query(
      "SELECT run_id, position, section, test, verdict, failure_line FROM sections WHERE run_id = $1 ORDER BY position",
      {runId});
  const auto logs = db.Query("SELECT run_id, result_log, detail_log FROM run_logs WHERE run_id = $1", {runId});
  if (!logs.empty()) rows.Logs = logs[0];
  return rows;
}

// Rows already present are kept, so sending the same run again, say after the answer to a commit
// was lost, adds nothing twice.
void InsertRunRows(TDatabase& db, const TRunRows& rows, const std::function<void()>& beforeCommit) {
  TTransaction transaction(db);
  db.Execute(std::string("INSERT INTO runs (") + kRunColumns + ") VALUES (" + Placeholders(kRunColumnCount) +
                 ") ON CONFLICT (run_id) DO NOTHING",
             rows.Run);
  // VALUES with no rows after it is not valid SQL.
  if (!rows.Sections.empty()) {
    std::string values;
    std::vector<TDbValue> params;
    for (const TDbRow& section : rows.Sections) {
      values += params.empty() ? "(" : ", (";
      for (size_t c = 0; c < section.size(); ++c) {
        params.push_back(section[c]);
        // Numbers run on across the sections, six to each: the first takes $1 to $6, the second $7
        // to $12.
        values += (c ? ", $" : "$") + std::to_string(params.size());
      }
      values += ")";
    }
    db.Execute("INSERT INTO sections (run_id, position, section, test, verdict, failure_line) VALUES " + values +
                   " ON CONFLICT (run_id, position) DO NOTHING",
               params);
  }
  if (!rows.Logs.empty())
    db.Execute(
        "INSERT INTO run_logs (run_id, result_log, detail_log) VALUES ($1, $2, $3) ON CONFLICT (run_id) DO "
        "NOTHING",
        rows.Logs);
  // Runs inside the transaction: if it throws, the commit is not reached.
  if (beforeCommit) beforeCommit();
  transaction.Commit();
}

std::optional<TRunRecord> LoadRun(TDatabase& db, const std::string& runId, bool withLogs) {
  const auto rows = db.Query(std::string("SELECT ") + kRunColumns + " FROM runs WHERE run_id = $1", {runId});
  if (rows.empty()) return std::nullopt;
  // Values are taken strictly in turn, so the reads below must keep the order of kRunColumns.
  TRowReader v(rows[0], "runs");
  TRunRecord r;
  r.RunId = v.Text();
  r.StationId = v.Text();
  r.Version = v.Text();
  r.Operator = v.Text();
  r.Serial = v.Text();
  r.StartedAtMs = v.Int();
  r.EndedAtMs = v.OptionalInt();
  // A verdict text this program does not know is shown as interrupted rather than failing the
  // load.
  r.Verdict = RunVerdictFromText(v.Text()).value_or(TRunVerdict::rvInterrupted);
  r.NotRunReason = v.Text();
  r.RefIndex = static_cast<int32_t>(v.Int());
  r.UutIndex = static_cast<int32_t>(v.Int());
  r.RefPid = static_cast<uint32_t>(v.Int());
  r.UutPid = static_cast<uint32_t>(v.Int());
  r.ExpectedFifoBytes = v.Int();
  r.ClockMhz = static_cast<int>(v.Int());
  r.CheckDioConfig = v.Flag();
  r.CheckSlowDio = v.Flag();
  r.CheckFifoSize = v.Flag();
  r.VerboseLog = v.Flag();
  if (const auto single = v.OptionalInt()) r.SingleTest = static_cast<int>(*single);
  r.ListedTests = SplitTests(v.Text());
  const auto measured = v.OptionalInt();
  const int64_t expected = v.Int();
  const int64_t frames = v.Int();
  if (measured) r.Fifo = TFifoResult{*measured, expected, static_cast<int32_t>(frames)};
  r.FirstFailureSection = v.Text();
  r.FirstFailureTest = v.Text();
  r.FirstFailureLine = v.Text();
  v.Skip();  // the session that recorded it
  r.PlanName = v.Text();
  r.PlanDigest = v.Text();
  r.FixtureNotice = v.Text();
  r.Badge = v.Text();
  r.Role = v.Text();
  r.SignedIn = v.Flag();
  r.Engineering = v.Flag();
  r.PlanVersion = static_cast<int>(v.Int());
  v.End();

  for (const TDbRow& s : db.Query(
           "SELECT section, test, verdict, failure_line FROM sections WHERE run_id = $1 ORDER BY position", {runId})) {
    TRowReader read(s, "sections");
    // Braces matter here: they guarantee left-to-right evaluation, so each read gets its own
    // column. Function arguments in parentheses have no such order.
    TSectionResult section{read.Text(), read.Text(), VerdictFromText(read.Text()).value_or(TVerdict::vNotRun),
                           read.Text()};
    read.End();
    r.Sections.push_back(std::move(section));
  }
  if (!withLogs) return r;
  const auto logs = db.Query("SELECT result_log, detail_log FROM run_logs WHERE run_id = $1", {runId});
  if (!logs.empty()) {
    r.ResultLog = DecompressLog(AsBlob(logs[0][0]));
    r.DetailLog = DecompressLog(AsBlob(logs[0][1]));
  }
  return r;
}

// Only the result log is decompressed; the detail log is handed over still compressed.
std::optional<TStoredLogs> ReadStoredLogs(TDatabase& db, const std::string& runId) {
  auto logs = db.Query("SELECT result_log, detail_log FROM run_logs WHERE run_id = $1", {runId});
  if (logs.empty()) return std::nullopt;
  return TStoredLogs{DecompressLog(AsBlob(logs[0][0])), std::move(std::get<TBlob>(logs[0][1]))};
}

}  // namespace station
