/*
 * Reads the stations' tiles, a board's runs, serials by prefix and formatted times from the
 * database. QueryLine asks for the server's clock and date first, then uses that date both to
 * bound its count of runs and to filter QueryYield, whose rows by station it matches to the tiles
 * by name. Rows of several columns are read by position through TRowReader, so a SELECT list and
 * the reads after it must change together.
 */
#include "LineQueries.h"

#include "records/CountedRuns.h"

namespace station {

namespace {

constexpr const char* kClockText = "'YYYY-MM-DD HH24:MI:SS'";

// A prefix as a LIKE pattern matches it: its own % and _ taken literally.
std::string PrefixPattern(const std::string& prefix) {
  std::string pattern;
  for (char c : prefix) {
    // The backslash is escaped as well, since the query names it as the ESCAPE character: the
    // prefix A_1 becomes the pattern A\_1%.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

}  // namespace

TLineView QueryLine(TDatabase& db, bool withEngineering) {
  TLineView view;
  const auto now = db.Query("SELECT (extract(epoch FROM now()) * 1000)::bigint, to_char(current_date, 'YYYY-MM-DD')");
  TRowReader read(now.at(0), "the server's clock");
  view.NowMs = read.Int();
  const std::string today = read.Text();
  read.End();
  // Today's bounds as numbers, a day wider each side: the plan then knows
  // how few of the year's runs they hold, and each run's own local date
  // decides.
  const TWideBounds wide = WideBounds(db, today, today);
  // One row a station: the lateral join picks its newest run, and being a left join it keeps a
  // station that has none, with empty run fields. CountedRun limits only today's count, so the
  // last run shown may be one that the count leaves out.
  const auto rows = db.Query(
      "SELECT s.station, s.version, s.plan_name, s.plan_digest, s.state, s.state_detail, s.fixture_notice, "
      "s.operator, s.runs_waiting, (extract(epoch FROM s.last_seen) * 1000)::bigint, s.update_seconds, "
      "to_char(s.last_seen, 'YYYY-MM-DD HH24:MI:SS'), "
      "coalesce(l.run_id, ''), coalesce(l.serial, ''), coalesce(l.verdict, ''), s.plan_version, "
      "coalesce((SELECT max(p.version) FROM plans p WHERE p.name = s.plan_name), 0), "
      "(SELECT count(*) FROM runs r WHERE r.station = s.station AND r.started_at >= $1 AND r.started_at < $2 "
      "  AND to_timestamp(r.started_at / 1000.0)::date = current_date AND " +
          CountedRun("r", withEngineering) +
          ") "
          "FROM stations s "
          "LEFT JOIN LATERAL (SELECT run_id, serial, verdict FROM runs r WHERE r.station = s.station "
          "  ORDER BY started_at DESC LIMIT 1) l ON true "
          "ORDER BY s.station",
      {wide.FromMs, wide.ToMs});
  // Both ends are today, so the yield covers the same day as the run count above.
  TYieldFilter filter{today, today, {}, {}};
  filter.WithEngineering = withEngineering;
  const TYieldView yield = QueryYield(db, filter);
  for (const TDbRow& row : rows) {
    TRowReader r(row, "the stations' tiles");
    TStationTile t;
    t.Station = r.Text();
    t.Version = r.Text();
    t.PlanName = r.Text();
    t.PlanDigest = r.Text();
    t.State = r.Text();
    t.Detail = r.Text();
    t.FixtureNotice = r.Text();
    t.Operator = r.Text();
    t.RunsWaiting = r.Int();
    t.LastSeenMs = r.Int();
    t.UpdateSeconds = r.Int();
    t.LastSeen = r.Text();
    t.LastRunId = r.Text();
    t.LastSerial = r.Text();
    t.LastVerdict = r.Text();
    t.PlanVersion = r.Int();
    t.NewestPlanVersion = r.Int();
    t.RunsToday = r.Int();
    r.End();
    // A station without a yield row keeps zero boards, which its tile shows as "-" and not as 0 %.
    for (const TYieldRow& y : yield.ByStation)
      if (y.Key == t.Station) {
        t.BoardsToday = y.Boards;
        t.FirstPassToday = y.FirstPass;
      }
    view.Stations.push_back(std::move(t));
  }
  return view;
}

// The run_id settles the order of runs that started in the same millisecond.
std::vector<TBoardRun> QueryBoard(TDatabase& db, const std::string& serial) {
  std::vector<TBoardRun> runs;
  for (const TDbRow& r :
       db.Query(std::string("SELECT run_id, to_char(to_timestamp(started_at / 1000.0), ") + kClockText +
                    "), station, operator, plan_name, verdict, first_failure_section, first_failure_test, "
                    "first_failure_line FROM runs WHERE serial = $1 ORDER BY started_at, run_id",
                {serial})) {
    TRowReader read(r, "a board's runs");
    // Braces evaluate their initializers from left to right, so the reads fill the members in
    // column order; function arguments would not promise that.
    TBoardRun run{read.Text(), read.Text(), read.Text(), read.Text(), read.Text(),
                  read.Text(), read.Text(), read.Text(), read.Text()};
    read.End();
    runs.push_back(std::move(run));
  }
  return runs;
}

// The limit is the caller's whole allowance: the search asks for one more than it shows, to learn
// whether there are others.
std::vector<std::string> SerialsStartingWith(TDatabase& db, const std::string& prefix, int limit) {
  std::vector<std::string> serials;
  for (const TDbRow& row :
       db.Query("SELECT DISTINCT serial FROM runs WHERE serial LIKE $1 ESCAPE '\\' AND serial <> '' ORDER BY serial "
                "LIMIT $2",
                {PrefixPattern(prefix), int64_t{limit}}))
    serials.push_back(AsText(row[0]));
  return serials;
}

std::string TimeText(TDatabase& db, int64_t ms) {
  return AsText(
      db.Query(std::string("SELECT to_char(to_timestamp($1::bigint / 1000.0), ") + kClockText + ")", {ms}).at(0).at(0));
}

// In PostgreSQL a date less an integer goes back whole days, across month ends too: 1 on the first
// of March gives the last day of February.
std::string DateText(TDatabase& db, int daysAgo) {
  return AsText(db.Query("SELECT to_char(current_date - $1::int, 'YYYY-MM-DD')", {int64_t{daysAgo}}).at(0).at(0));
}

}  // namespace station
