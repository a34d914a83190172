/*
 * Works out yield figures and the failure Pareto with one of two sets of SQL: over the line's
 * summary tables, or over the runs themselves. FromSummary picks the set, and QueryYield hands its
 * choice on to QueryPareto, so that both halves of a view come from the same source. Either set
 * returns rows of one shape, which TakeRows sorts into the view's lists. The total and the station
 * and plan choices are then drawn from those lists, so the lists must be filled first.
 */
#include "YieldQueries.h"

#include <set>

#include "records/CountedRuns.h"

namespace station {

namespace {

struct TGroupingText {
  const char* Unit;    // date_trunc's
  const char* Format;  // to_char's
};

TGroupingText GroupingText(TYieldGrouping by) {
  switch (by) {
    // The label takes the ISO year (IYYY) to go with the ISO week: Monday 30 December 2024 is in
    // week 1 of 2025 and reads 2025-W01, where YYYY would make it 2024-W01. Year first and padded
    // numbers let the queries sort the labels as text and still get them in order of time.
    case TYieldGrouping::ygWeek: return {"week", "IYYY-\"W\"IW"};
    case TYieldGrouping::ygMonth: return {"month", "YYYY-MM"};
    case TYieldGrouping::ygDay: break;
  }
  return {"day", "YYYY-MM-DD"};
}

// $1 the first day, $2 the last, $3 the station, $4 the plan, $5 and $6 the
// grouping's unit and label, $7 whether the final yield takes the latest
// run; and, for the runs, $8 and $9 the period's wide bounds.
std::vector<TDbValue> Params(const TYieldFilter& f) {
  const TGroupingText by = GroupingText(f.By);
  return {f.FromDate,
          f.ToDate,
          f.Station,
          f.Plan,
          std::string(by.Unit),
          std::string(by.Format),
          int64_t{f.Final == TFinalReading::frLatest}};
}

// The first seven must stay the same, in the same order, as in the shorter overload: both yield
// queries use the same numbers for them, and the bounds only come after.
std::vector<TDbValue> Params(const TYieldFilter& f, const TWideBounds& wide) {
  const TGroupingText by = GroupingText(f.By);
  return {f.FromDate,
          f.ToDate,
          f.Station,
          f.Plan,
          std::string(by.Unit),
          std::string(by.Format),
          int64_t{f.Final == TFinalReading::frLatest},
          wide.FromMs,
          wide.ToMs};
}

// Columns are read by position, so both Pareto queries must select section, test and count in this
// order. CumulativePercent stays 0 until AddCumulative has seen the whole list.
TParetoRow ParetoRow(const TDbRow& row) {
  TRowReader read(row, "a Pareto row");
  TParetoRow pareto;
  pareto.Section = read.Text();
  pareto.Test = read.Text();
  pareto.Runs = read.Int();
  read.End();
  return pareto;
}

// The rows come by grouping set: GROUPING says which, 1 (period), 2
// (station) or 3 (plan) as the bits of the columns left out.
void TakeRows(const std::vector<TDbRow>& rows, TYieldView& view) {
  for (const TDbRow& row : rows) {
    TRowReader read(row, "a yield row");
    const int64_t set = read.Int();
    const std::string period = read.Text(), station = read.Text(), plan = read.Text();
    TYieldRow r;
    // In GROUPING(period, station) period is the high bit. Grouped by period only station is left
    // out, binary 01, so 1; by station only period is, 10, so 2; by plan both are, 11, so 3.
    // Changing the arguments or their order in either query changes these numbers.
    r.Key = set == 1 ? period : set == 2 ? station : plan;
    r.Boards = read.Int();
    r.FirstPass = read.Int();
    r.FinalPass = read.Int();
    read.End();
    (set == 1 ? view.ByPeriod : set == 2 ? view.ByStation : view.ByPlan).push_back(std::move(r));
  }
}

// A row per first day, station, plan and day a board's final verdict
// changed: a year is some tens of thousands of rows, whatever its runs.
void SummaryRows(TDatabase& db, const TYieldFilter& f, TYieldView& view) {
  // The final yield is a sum of changes. A board that first failed on the 1st and passed on the
  // 3rd adds its +1 with event_day the 3rd: a period ending on the 2nd leaves it out, unless $7 is
  // 1 and the latest verdict is wanted. The coalesce turns the NULL of a group whose rows were all
  // filtered out into 0. Rows come ordered by grouping set and then label, the order in which the
  // view's lists keep them.
  TakeRows(
      db.Query("SELECT GROUPING(period, station), to_char(period, $6), station, plan, sum(boards), "
               "sum(first_pass), coalesce(sum(final_delta) FILTER (WHERE $7::int = 1 OR event_day <= $2::date), 0) "
               "FROM (SELECT date_trunc($5, first_day::timestamp) AS period, station, plan, boards, first_pass, "
               "final_delta, event_day FROM yield_days WHERE first_day BETWEEN $1::date AND $2::date "
               "AND ($3 = '' OR station = $3) AND ($4 = '' OR plan = $4)) s "
               "GROUP BY GROUPING SETS ((period), (station), (plan)) HAVING sum(boards) > 0 ORDER BY 1, 2, 3, 4",
               Params(f)),
      view);
}

void SummaryPareto(TDatabase& db, const TYieldFilter& f, TYieldView& view) {
  // Ties in the count are broken by section and test, so that equal failures keep the same order
  // from one request to the next.
  for (const TDbRow& row : db.Query("SELECT section, test, sum(runs) AS n FROM yield_failures "
                                    "WHERE day BETWEEN $1::date AND $2::date AND ($3 = '' OR station = $3) "
                                    "AND ($4 = '' OR plan = $4) GROUP BY 1, 2 ORDER BY n DESC, 1, 2",
                                    {f.FromDate, f.ToDate, f.Station, f.Plan}))
    view.Pareto.push_back(ParetoRow(row));
}

// The same figures from the runs: every board with a counted run near the
// period, each with all its counted runs, first and final found afresh.
void RunsRows(TDatabase& db, const TYieldFilter& f, const TWideBounds& wide, TYieldView& view) {
  // The condition names the alias r, so each part of the query that uses it must call the runs
  // table r.
  const std::string counted = CountedRun("r", f.WithEngineering);
  // The wide bounds only find the boards; a board's runs are then joined without bounds, because a
  // first run long before the period must be seen to keep the board out of it. A run without a
  // serial is a board of its own, keyed 'run:' and its id. The station and plan filters come last,
  // on the first run's values: a board first run at station A and retested at B counts for A
  // alone. Equal start times are settled by run_id.
  TakeRows(
      db.Query("WITH serials AS (SELECT DISTINCT r.serial FROM runs r WHERE " + counted +
                   " AND r.serial <> '' AND r.started_at >= $8 AND r.started_at < $9), "
                   "board_runs AS (SELECT r.serial AS board, r.run_id, r.started_at, r.verdict, r.station, r.plan_name "
                   "FROM serials s JOIN runs r ON r.serial = s.serial WHERE " +
                   counted +
                   " UNION ALL SELECT 'run:' || r.run_id, r.run_id, r.started_at, r.verdict, r.station, r.plan_name "
                   "FROM runs r WHERE " +
                   counted +
                   " AND r.serial = '' AND r.started_at >= $8 AND r.started_at < $9), "
                   "boards AS (SELECT (array_agg(started_at ORDER BY started_at, run_id))[1] AS first_at, "
                   "(array_agg(verdict ORDER BY started_at, run_id))[1] AS first_verdict, "
                   "(array_agg(station ORDER BY started_at, run_id))[1] AS station, "
                   "(array_agg(plan_name ORDER BY started_at, run_id))[1] AS plan, "
                   "(array_agg(verdict ORDER BY started_at DESC, run_id DESC) FILTER (WHERE $7::int = 1 OR "
                   "to_timestamp(started_at / 1000.0)::date <= $2::date))[1] AS final_verdict "
                   "FROM board_runs GROUP BY board) "
                   "SELECT GROUPING(period, station), to_char(period, $6), station, plan, count(*), "
                   "count(*) FILTER (WHERE first_verdict = 'PASS'), count(*) FILTER (WHERE final_verdict = 'PASS') "
                   "FROM (SELECT date_trunc($5, to_timestamp(first_at / 1000.0)::date::timestamp) AS period, station, "
                   "plan, first_verdict, final_verdict FROM boards "
                   "WHERE to_timestamp(first_at / 1000.0)::date BETWEEN $1::date AND $2::date "
                   "AND ($3 = '' OR station = $3) AND ($4 = '' OR plan = $4)) b "
                   "GROUP BY GROUPING SETS ((period), (station), (plan)) ORDER BY 1, 2, 3, 4",
               Params(f, wide)),
      view);
}

void RunsPareto(TDatabase& db, const TYieldFilter& f, const TWideBounds& wide, TYieldView& view) {
  // This counts failed runs, not boards: one board that fails the same test three times adds
  // three. The bounds are $5 and $6 here, not $8 and $9 as in the yield query.
  for (const TDbRow& row : db.Query("SELECT r.first_failure_section, r.first_failure_test, count(*) AS n FROM runs r "
                                    "WHERE r.verdict = 'FAIL' AND " +
                                        CountedRun("r", f.WithEngineering) +
                                        " AND r.started_at >= $5 AND r.started_at < $6 "
                                        "AND to_timestamp(r.started_at / 1000.0)::date BETWEEN $1::date AND $2::date "
                                        "AND ($3 = '' OR r.station = $3) AND ($4 = '' OR r.plan_name = $4) "
                                        "GROUP BY 1, 2 ORDER BY n DESC, 1, 2",
                                    {f.FromDate, f.ToDate, f.Station, f.Plan, wide.FromMs, wide.ToMs}))
    view.Pareto.push_back(ParetoRow(row));
}

// Needs the rows sorted with the most runs first. Counts of 6, 3 and 1 give 60, 90 and 100
// percent. With no rows the second loop never runs, so nothing is divided by zero.
void AddCumulative(std::vector<TParetoRow>& pareto) {
  int64_t failed = 0, sum = 0;
  for (const TParetoRow& row : pareto) failed += row.Runs;
  for (TParetoRow& row : pareto) {
    sum += row.Runs;
    row.CumulativePercent = 100.0 * static_cast<double>(sum) / static_cast<double>(failed);
  }
}

// The sets drop duplicates and put the names in order. ByStation and ByPlan add those that have
// figures in the period but are no longer in the stations table.
void AddChoices(TDatabase& db, const TYieldFilter& f, TYieldView& view) {
  std::set<std::string> stations, plans;
  for (const TDbRow& row : db.Query("SELECT station, plan_name FROM stations")) {
    TRowReader read(row, "a station's plan");
    stations.insert(read.Text());
    plans.insert(read.Text());
    read.End();
  }
  for (const TYieldRow& row : view.ByStation) stations.insert(row.Key);
  for (const TYieldRow& row : view.ByPlan) plans.insert(row.Key);
  // The station and plan asked for stay among the choices even when they have no rows, so that a
  // page can still show what is selected.
  if (!f.Station.empty()) stations.insert(f.Station);
  if (!f.Plan.empty()) plans.insert(f.Plan);
  view.Stations.assign(stations.begin(), stations.end());
  view.Plans.assign(plans.begin(), plans.end());
}

}  // namespace

bool SummaryInSessionZone(TDatabase& db) {
  // The zones are compared as text, so two names for the same zone count as different. Without a
  // yield_time_zone row the answer is no, and ysBest goes to the runs.
  const auto rows =
      db.Query("SELECT (value = current_setting('TimeZone'))::int FROM meta WHERE key = 'yield_time_zone'");
  return !rows.empty() && AsInt(rows[0][0]) == 1;
}

TWideBounds WideBounds(TDatabase& db, const std::string& fromDate, const std::string& toDate) {
  // The end is exclusive, which is why it is two days on: one to reach the midnight after the last
  // day, one to spare. For 10 to 12 March the bounds are midnight on the 9th and midnight on the
  // 14th, in the session's zone, as Unix milliseconds like started_at.
  const auto bounds = db.Query(
      "SELECT (extract(epoch FROM ($1::date - 1)::timestamptz) * 1000)::bigint, "
      "(extract(epoch FROM ($2::date + 2)::timestamptz) * 1000)::bigint",
      {fromDate, toDate});
  TRowReader read(bounds.at(0), "a period's bounds");
  TWideBounds wide;
  wide.FromMs = read.Int();
  wide.ToMs = read.Int();
  read.End();
  return wide;
}

namespace {

// Whether the summary answers; TDbError where it was asked for and cannot.
bool FromSummary(TDatabase& db, const TYieldFilter& f, TYieldSource source) {
  // The order of the tests spares a query: the zone is not looked up for ysRuns, nor for ysBest
  // with engineering runs.
  const bool summary = source == TYieldSource::ysSummary ||
                       (source == TYieldSource::ysBest && !f.WithEngineering && SummaryInSessionZone(db));
  // Only an explicit ysSummary is meant to fail here; ysBest has already turned to the runs in the
  // same cases.
  if (summary && (f.WithEngineering || !SummaryInSessionZone(db)))
    throw TDbError(TDbFault::dfOther, "the line's summary leaves engineering runs out, in the line's time zone");
  return summary;
}

}  // namespace

std::vector<TParetoRow> QueryPareto(TDatabase& db, const TYieldFilter& f, TYieldSource source) {
  TYieldView view;
  if (FromSummary(db, f, source))
    SummaryPareto(db, f, view);
  else
    RunsPareto(db, f, WideBounds(db, f.FromDate, f.ToDate), view);
  AddCumulative(view.Pareto);
  return view.Pareto;
}

TYieldView QueryYield(TDatabase& db, const TYieldFilter& f, TYieldSource source) {
  TYieldView view;
  const bool summary = FromSummary(db, f, source);
  if (summary)
    SummaryRows(db, f, view);
  else
    RunsRows(db, f, WideBounds(db, f.FromDate, f.ToDate), view);
  // The source is passed as decided above, not as asked: left at ysBest, QueryPareto would decide
  // again for itself.
  view.Pareto = QueryPareto(db, f, summary ? TYieldSource::ysSummary : TYieldSource::ysRuns);
  view.FromSummary = summary;
  view.Total.Key = "all";
  // Each board has one first day and so falls in exactly one period row. The station and plan
  // lists hold the same boards again, so adding them in would count each board three times.
  for (const TYieldRow& row : view.ByPeriod) {
    view.Total.Boards += row.Boards;
    view.Total.FirstPass += row.FirstPass;
    view.Total.FinalPass += row.FinalPass;
  }
  AddChoices(db, f, view);
  return view;
}

}  // namespace station
