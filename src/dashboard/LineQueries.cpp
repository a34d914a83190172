#include "LineQueries.h"

#include <set>

namespace station {

namespace {

constexpr const char* kClockText = "'YYYY-MM-DD HH24:MI:SS'";

// A prefix as a LIKE pattern matches it: its own % and _ taken literally.
std::string PrefixPattern(const std::string& prefix) {
  std::string pattern;
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// The boards of the period by day, by station and by plan, in one pass
// over the boards' index.
void YieldRows(TDatabase& db, int64_t from, int64_t to, const TYieldFilter& f, TYieldView& view) {
  for (const TDbRow& row : db.Query(
           "SELECT GROUPING(day, first_station), to_char(day, 'YYYY-MM-DD'), first_station, first_plan, count(*), "
           "count(*) FILTER (WHERE first_verdict = 'PASS'), count(*) FILTER (WHERE last_verdict = 'PASS') "
           "FROM (SELECT to_timestamp(first_at / 1000)::date AS day, first_station, first_plan, first_verdict, "
           "last_verdict FROM boards WHERE first_at >= $1 AND first_at < $2 AND ($3 = '' OR first_station = $3) "
           "AND ($4 = '' OR first_plan = $4)) b "
           "GROUP BY GROUPING SETS ((day), (first_station), (first_plan)) ORDER BY 1, 2, 3, 4",
           {from, to, f.Station, f.Plan})) {
    // GROUPING says which set: 1 (day), 2 (station) or 3 (plan) left out as
    // bits, the set's own column kept.
    const int64_t set = AsInt(row[0]);
    TYieldRow r{set == 1 ? AsText(row[1]) : set == 2 ? AsText(row[2]) : AsText(row[3]), AsInt(row[4]), AsInt(row[5]),
                AsInt(row[6])};
    (set == 1 ? view.ByDay : set == 2 ? view.ByStation : view.ByPlan).push_back(std::move(r));
  }
}

}  // namespace

TLineView QueryLine(TDatabase& db) {
  TLineView view;
  // Today's bounds first, as numbers: the plan then knows how few of the
  // year's runs they hold.
  const auto now = db.Query(
      "SELECT (extract(epoch FROM now()) * 1000)::bigint, (extract(epoch FROM current_date::timestamptz) * 1000)::bigint, "
      "(extract(epoch FROM (current_date + 1)::timestamptz) * 1000)::bigint");
  view.NowMs = AsInt(now.at(0).at(0));
  const int64_t todayFrom = AsInt(now.at(0).at(1)), todayTo = AsInt(now.at(0).at(2));
  const auto rows = db.Query(
      "SELECT s.station, s.version, s.plan_name, s.plan_digest, s.state, s.state_detail, s.fixture_notice, "
      "s.operator, s.runs_waiting, (extract(epoch FROM s.last_seen) * 1000)::bigint, s.update_seconds, "
      "to_char(s.last_seen, 'YYYY-MM-DD HH24:MI:SS'), "
      "coalesce(l.run_id, ''), coalesce(l.serial, ''), coalesce(l.verdict, ''), "
      "(SELECT count(*) FROM runs r WHERE r.station = s.station AND r.started_at >= $1 AND r.started_at < $2 "
      "  AND r.verdict IN ('PASS', 'FAIL')), "
      "(SELECT count(*) FROM boards b WHERE b.first_station = s.station AND b.first_at >= $1 AND b.first_at < $2), "
      "(SELECT count(*) FROM boards b WHERE b.first_station = s.station AND b.first_at >= $1 AND b.first_at < $2 "
      "  AND b.first_verdict = 'PASS') "
      "FROM stations s "
      "LEFT JOIN LATERAL (SELECT run_id, serial, verdict FROM runs r WHERE r.station = s.station "
      "  ORDER BY started_at DESC LIMIT 1) l ON true "
      "ORDER BY s.station",
      {todayFrom, todayTo});
  for (const TDbRow& r : rows) {
    TStationTile t;
    t.Station = AsText(r[0]);
    t.Version = AsText(r[1]);
    t.PlanName = AsText(r[2]);
    t.PlanDigest = AsText(r[3]);
    t.State = AsText(r[4]);
    t.Detail = AsText(r[5]);
    t.FixtureNotice = AsText(r[6]);
    t.Operator = AsText(r[7]);
    t.RunsWaiting = AsInt(r[8]);
    t.LastSeenMs = AsInt(r[9]);
    t.UpdateSeconds = AsInt(r[10]);
    t.LastSeen = AsText(r[11]);
    t.LastRunId = AsText(r[12]);
    t.LastSerial = AsText(r[13]);
    t.LastVerdict = AsText(r[14]);
    t.RunsToday = AsInt(r[15]);
    t.BoardsToday = AsInt(r[16]);
    t.FirstPassToday = AsInt(r[17]);
    view.Stations.push_back(std::move(t));
  }
  return view;
}

TYieldView QueryYield(TDatabase& db, const TYieldFilter& f) {
  const auto bounds = db.Query(
      "SELECT (extract(epoch FROM $1::date::timestamptz) * 1000)::bigint, "
      "(extract(epoch FROM ($2::date + 1)::timestamptz) * 1000)::bigint",
      {f.FromDate, f.ToDate});
  const int64_t from = AsInt(bounds.at(0).at(0)), to = AsInt(bounds.at(0).at(1));
  TYieldView view;
  YieldRows(db, from, to, f, view);
  view.Total.Key = "all";
  for (const TYieldRow& row : view.ByDay) {
    view.Total.Boards += row.Boards;
    view.Total.FirstPass += row.FirstPass;
    view.Total.FinalPass += row.FinalPass;
  }
  int64_t failed = 0;
  for (const TDbRow& row : db.Query(
           "SELECT first_failure_section, first_failure_test, count(*) AS n FROM runs "
           "WHERE verdict = 'FAIL' AND started_at >= $1 AND started_at < $2 AND ($3 = '' OR station = $3) "
           "AND ($4 = '' OR plan_name = $4) GROUP BY 1, 2 ORDER BY n DESC, 1, 2",
           {from, to, f.Station, f.Plan})) {
    view.Pareto.push_back({AsText(row[0]), AsText(row[1]), AsInt(row[2]), 0});
    failed += AsInt(row[2]);
  }
  int64_t sum = 0;
  for (TParetoRow& row : view.Pareto) {
    sum += row.Runs;
    row.CumulativePercent = 100.0 * static_cast<double>(sum) / static_cast<double>(failed);
  }
  std::set<std::string> stations, plans;
  for (const TDbRow& row : db.Query("SELECT station, plan_name FROM stations")) {
    stations.insert(AsText(row[0]));
    plans.insert(AsText(row[1]));
  }
  for (const TYieldRow& row : view.ByStation) stations.insert(row.Key);
  for (const TYieldRow& row : view.ByPlan) plans.insert(row.Key);
  if (!f.Station.empty()) stations.insert(f.Station);
  if (!f.Plan.empty()) plans.insert(f.Plan);
  view.Stations.assign(stations.begin(), stations.end());
  view.Plans.assign(plans.begin(), plans.end());
  return view;
}

std::vector<TBoardRun> QueryBoard(TDatabase& db, const std::string& serial) {
  std::vector<TBoardRun> runs;
  for (const TDbRow& r : db.Query(
           std::string("SELECT run_id, to_char(to_timestamp(started_at / 1000.0), ") + kClockText +
               "), station, operator, plan_name, verdict, first_failure_section, first_failure_test, "
               "first_failure_line FROM runs WHERE serial = $1 ORDER BY started_at, run_id",
           {serial}))
    runs.push_back({AsText(r[0]), AsText(r[1]), AsText(r[2]), AsText(r[3]), AsText(r[4]), AsText(r[5]), AsText(r[6]),
                    AsText(r[7]), AsText(r[8])});
  return runs;
}

std::vector<std::string> SerialsStartingWith(TDatabase& db, const std::string& prefix, int limit) {
  std::vector<std::string> serials;
  for (const TDbRow& row : db.Query(
           "SELECT DISTINCT serial FROM runs WHERE serial LIKE $1 ESCAPE '\\' AND serial <> '' ORDER BY serial "
           "LIMIT $2",
           {PrefixPattern(prefix), int64_t{limit}}))
    serials.push_back(AsText(row[0]));
  return serials;
}

std::string TimeText(TDatabase& db, int64_t ms) {
  return AsText(db.Query(std::string("SELECT to_char(to_timestamp($1::bigint / 1000.0), ") + kClockText + ")", {ms})
                    .at(0)
                    .at(0));
}

std::string DateText(TDatabase& db, int daysAgo) {
  return AsText(
      db.Query("SELECT to_char(current_date - $1::int, 'YYYY-MM-DD')", {int64_t{daysAgo}}).at(0).at(0));
}

}  // namespace station
