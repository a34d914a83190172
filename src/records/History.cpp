#include "History.h"

#include "CountedRuns.h"

namespace station {

namespace {

// The WHERE clause of a filter, on the runs aliased `r`, with its values
// numbered from `params.size() + 1`. Every value the operator typed goes in
// as a parameter, never into the text.
std::string Where(TDbEngine engine, const THistoryFilter& f, std::vector<TDbValue>& params, bool withVerdict = true) {
  std::vector<std::string> terms;
  auto next = [&params](TDbValue value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  };
  if (!f.SerialContains.empty()) {
    std::string pattern = "%";
    for (char c : f.SerialContains) {
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    pattern += '%';
    // In any case: SQLite's LIKE ignores the case of ASCII letters, and
    // PostgreSQL has ILIKE for it.
    const char* like = engine == TDbEngine::deSqlite ? " LIKE " : " ILIKE ";
    terms.push_back("r.serial" + std::string(like) + next(pattern) + " ESCAPE '\\'");
  }
  if (withVerdict && f.Verdict) terms.push_back("r.verdict = " + next(std::string(RunVerdictText(*f.Verdict))));
  if (f.FromMs) terms.push_back("r.started_at >= " + next(*f.FromMs));
  if (f.ToMs) terms.push_back("r.started_at < " + next(*f.ToMs));
  if (!f.Station.empty()) terms.push_back("r.station = " + next(f.Station));
  if (!f.Plan.empty()) terms.push_back("r.plan_name = " + next(f.Plan));
  if (!f.Person.empty()) {
    const std::string person = next(f.Person);
    terms.push_back("(r.badge = " + person + " OR r.operator = " + person + ")");
  }
  if (!f.WithEngineering) terms.push_back("r.engineering = 0");
  if (!f.RunIds.empty()) {
    std::string list;
    for (const auto& id : f.RunIds) list += (list.empty() ? "" : ", ") + next(id);
    terms.push_back("r.run_id IN (" + list + ")");
  }
  std::string where;
  for (const auto& term : terms) where += (where.empty() ? " WHERE " : " AND ") + term;
  return where;
}

std::string And(const std::string& where, const std::string& term) {
  return where + (where.empty() ? " WHERE " : " AND ") + term;
}

}  // namespace

namespace {

// Runs newest first, older than `cursor` or, if `newer`, newer than it.
std::vector<THistoryRow> RunsBeside(TDatabase& db, const THistoryFilter& filter,
                                    const std::optional<THistoryCursor>& cursor, bool newer, int limit) {
  std::vector<TDbValue> params;
  std::string where = Where(db.Engine(), filter, params);
  if (cursor) {
    params.emplace_back(std::in_place_type<int64_t>, cursor->StartedAtMs);
    params.emplace_back(std::in_place_type<std::string>, cursor->RunId);
    const char* beyond = newer ? " > $" : " < $";
    where = And(where, "(r.started_at" + std::string(beyond) + std::to_string(params.size() - 1) +
                           " OR (r.started_at = $" + std::to_string(params.size() - 1) + " AND r.run_id" + beyond +
                           std::to_string(params.size()) + "))");
  }
  params.emplace_back(std::in_place_type<int64_t>, limit);
  // The attempt counts the serial's runs up to this one that tested the
  // board, through the index on (serial, started_at).
  const std::string sql =
      "SELECT r.run_id, r.started_at, r.serial, "
      "CASE WHEN r.serial = '' OR r.verdict = 'not run' THEN 0 ELSE "
      "(SELECT COUNT(*) FROM runs p WHERE p.serial = r.serial AND p.verdict <> 'not run' AND "
      "(p.started_at < r.started_at OR (p.started_at = r.started_at AND p.run_id <= r.run_id))) END, "
      "r.verdict, r.not_run_reason, r.first_failure_section, r.first_failure_test, r.first_failure_line, "
      "r.station, r.operator, r.ref_pid, r.uut_pid, r.plan_name, "
      "CASE WHEN r.check_dio_config = 0 AND r.check_slow_dio = 0 AND r.check_fifo_size = 0 AND r.single_test IS "
      "NULL AND r.listed_tests = '' THEN 1 ELSE 0 END, r.fixture_notice FROM runs r" +
      where + " ORDER BY r.started_at DESC, r.run_id DESC LIMIT $" + std::to_string(params.size());
  std::vector<THistoryRow> rows;
  for (const TDbRow& v : db.Query(sql, params)) {
    THistoryRow row;
    row.RunId = AsText(v[0]);
    row.StartedAtMs = AsInt(v[1]);
    row.Serial = AsText(v[2]);
    row.Attempt = static_cast<int>(AsInt(v[3]));
    row.Verdict = RunVerdictFromText(AsText(v[4])).value_or(TRunVerdict::rvInterrupted);
    row.NotRunReason = AsText(v[5]);
    row.FirstFailureSection = AsText(v[6]);
    row.FirstFailureTest = AsText(v[7]);
    row.FirstFailureLine = AsText(v[8]);
    row.StationId = AsText(v[9]);
    row.Operator = AsText(v[10]);
    row.RefPid = static_cast<uint32_t>(AsInt(v[11]));
    row.UutPid = static_cast<uint32_t>(AsInt(v[12]));
    row.PlanName = AsText(v[13]);
    row.NothingChosen = AsInt(v[14]) != 0;
    row.FixtureNotice = AsText(v[15]);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::vector<THistoryRow> QueryRuns(TDatabase& db, const THistoryFilter& filter,
                                   const std::optional<THistoryCursor>& after, int limit) {
  return RunsBeside(db, filter, after, false, limit);
}

std::vector<THistoryRow> QueryRunsNewerThan(TDatabase& db, const THistoryFilter& filter, const THistoryCursor& newest,
                                            int limit) {
  return RunsBeside(db, filter, newest, true, limit);
}

int64_t CountRuns(TDatabase& db, const THistoryFilter& filter) {
  std::vector<TDbValue> params;
  const std::string where = Where(db.Engine(), filter, params);
  return AsInt(db.Query("SELECT COUNT(*) FROM runs r" + where, params).at(0).at(0));
}

// The yield's figures of the runs `where` selects, grouped by `group` (a
// column, or a constant for one group). The station's own file marks each
// board's first finished run as runs are written, and a period is one pass
// over it; the line's server, which a station may only insert into, asks
// its index on (serial, start) of each finished run of the period whether
// an earlier one of its board went before.
std::vector<std::pair<std::string, TYield>> YieldRows(TDatabase& db, const std::string& where,
                                                      const std::vector<TDbValue>& params, const std::string& group) {
  const std::string tested = "r.verdict IN ('PASS', 'FAIL', 'interrupted')";
  const std::string counts =
      "SELECT " + group + ", COALESCE(SUM(CASE WHEN " + tested + " THEN 1 ELSE 0 END), 0), " +
      "COUNT(DISTINCT CASE WHEN " + tested + " AND r.serial <> '' THEN r.serial END) + " + "COALESCE(SUM(CASE WHEN " +
      tested + " AND r.serial = '' THEN 1 ELSE 0 END), 0), " + "COALESCE(SUM(r.first_run), 0), " +
      "COALESCE(SUM(CASE WHEN r.first_run = 1 AND r.verdict = 'PASS' THEN 1 ELSE 0 END), 0) FROM ";
  const std::string runs = db.Engine() == TDbEngine::deSqlite
                               ? "(SELECT *, board_first AS first_run FROM runs) r"
                               : "(SELECT f.*, CASE WHEN NOT " + CountedRun("f") + " THEN 0 WHEN f.serial = '' " +
                                     "THEN 1 WHEN NOT EXISTS (SELECT 1 FROM runs p WHERE p.serial = f.serial AND " +
                                     CountedRun("p") +
                                     " AND (p.started_at, p.run_id) < (f.started_at, f.run_id)) THEN 1 ELSE 0 END AS "
                                     "first_run FROM runs f) r";
  std::vector<std::pair<std::string, TYield>> rows;
  // PostgreSQL groups by no constant: one group is no GROUP BY at all.
  const std::string grouping = group.front() == '\'' ? "" : " GROUP BY " + group + " ORDER BY 1";
  for (const TDbRow& v : db.Query(counts + runs + where + grouping, params)) {
    TYield yield;
    yield.Runs = AsInt(v[1]);
    yield.Boards = AsInt(v[2]);
    yield.NewBoards = AsInt(v[3]);
    yield.FirstPass = AsInt(v[4]);
    rows.emplace_back(AsText(v[0]), yield);
  }
  return rows;
}

TYield QueryYield(TDatabase& db, const THistoryFilter& filter) {
  std::vector<TDbValue> params;
  const std::string where = Where(db.Engine(), filter, params, false);
  const auto rows = YieldRows(db, where, params, "''");
  return rows.empty() ? TYield{} : rows[0].second;
}

std::vector<std::pair<std::string, TYield>> QueryYieldByStation(TDatabase& db, const THistoryFilter& filter) {
  std::vector<TDbValue> params;
  const std::string where = Where(db.Engine(), filter, params, false);
  return YieldRows(db, where, params, "r.station");
}

std::vector<TParetoBar> QueryPareto(TDatabase& db, const THistoryFilter& filter, bool byStation) {
  std::vector<TDbValue> params;
  const std::string where = And(Where(db.Engine(), filter, params, false), "r.verdict = 'FAIL'");
  const std::string station = byStation ? "r.station" : "''";
  const std::string grouping = byStation ? ", r.station" : "";
  std::vector<TParetoBar> bars;
  for (const TDbRow& v : db.Query("SELECT r.first_failure_section, r.first_failure_test, " + station +
                                      ", COUNT(*) AS failed FROM runs r" + where +
                                      " GROUP BY r.first_failure_section, r.first_failure_test" + grouping +
                                      " ORDER BY failed DESC, 1, 2, 3",
                                  params))
    bars.push_back({AsText(v[0]), AsText(v[1]), AsText(v[2]), AsInt(v[3])});
  return bars;
}

}  // namespace station
