#include "LineQueries.h"

#include "records/CountedRuns.h"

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

}  // namespace

TLineView QueryLine(TDatabase& db, bool withEngineering) {
  TLineView view;
  const auto now = db.Query("SELECT (extract(epoch FROM now()) * 1000)::bigint, to_char(current_date, 'YYYY-MM-DD')");
  view.NowMs = AsInt(now.at(0).at(0));
  const std::string today = AsText(now.at(0).at(1));
  // Today's bounds as numbers, a day wider each side: the plan then knows
  // how few of the year's runs they hold, and each run's own local date
  // decides.
  const TWideBounds wide = WideBounds(db, today, today);
  const auto rows = db.Query(
      "SELECT s.station, s.version, s.plan_name, s.plan_digest, s.state, s.state_detail, s.fixture_notice, "
      "s.operator, s.runs_waiting, (extract(epoch FROM s.last_seen) * 1000)::bigint, s.update_seconds, "
      "to_char(s.last_seen, 'YYYY-MM-DD HH24:MI:SS'), "
      "coalesce(l.run_id, ''), coalesce(l.serial, ''), coalesce(l.verdict, ''), "
      "(SELECT count(*) FROM runs r WHERE r.station = s.station AND r.started_at >= $1 AND r.started_at < $2 "
      "  AND to_timestamp(r.started_at / 1000.0)::date = current_date AND " +
          CountedRun("r", withEngineering) +
          ") "
          "FROM stations s "
          "LEFT JOIN LATERAL (SELECT run_id, serial, verdict FROM runs r WHERE r.station = s.station "
          "  ORDER BY started_at DESC LIMIT 1) l ON true "
          "ORDER BY s.station",
      {wide.FromMs, wide.ToMs});
  TYieldFilter filter{today, today, {}, {}};
  filter.WithEngineering = withEngineering;
  const TYieldView yield = QueryYield(db, filter);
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
    for (const TYieldRow& y : yield.ByStation)
      if (y.Key == t.Station) {
        t.BoardsToday = y.Boards;
        t.FirstPassToday = y.FirstPass;
      }
    view.Stations.push_back(std::move(t));
  }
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
