// The yield: its page, what its charts draw, its tables as CSV.
#include "DashboardServer.h"
#include "LineQueries.h"
#include "Pages.h"
#include "RouteHelpers.h"
#include "YieldQueries.h"

namespace station {

namespace {

// The period's grouping and final reading; false with a 400.
bool ReadingChoices(const THttpRequest& req, THttpResponse& res, TYieldFilter& f) {
  // A choice that is missing or empty leaves the filter's default: by day, and the final yield up
  // to the period's end. Other words are refused, so a misspelt choice does not quietly give
  // different figures.
  const std::string by = req.Param("by"), final = req.Param("final");
  if (by == "week")
    f.By = TYieldGrouping::ygWeek;
  else if (by == "month")
    f.By = TYieldGrouping::ygMonth;
  else if (!by.empty() && by != "day")
    return Plain(res, 400, "by is day, week or month."), false;
  if (final == "latest")
    f.Final = TFinalReading::frLatest;
  else if (!final.empty() && final != "period-end")
    return Plain(res, 400, "final is period-end or latest."), false;
  f.WithEngineering = WithEngineering(req);
  return true;
}

// The yield's period and filters, from the request; false with a 400.
bool YieldFilter(const THttpRequest& req, THttpResponse& res, TDatabase& db, TYieldFilter& f) {
  if (!Value(req, res, "from", f.FromDate) || !Value(req, res, "to", f.ToDate) ||
      !Value(req, res, "station", f.Station) || !Value(req, res, "plan", f.Plan))
    return false;
  // Each missing date gets its own default: the first day is not counted back from a last day that
  // the request gave.
  if (f.ToDate.empty()) f.ToDate = DateText(db, 0);
  if (f.FromDate.empty()) f.FromDate = DateText(db, 29);
  if (!ValidDate(f.FromDate) || !ValidDate(f.ToDate))
    return Plain(res, 400, "Dates are written YYYY-MM-DD, and must be days that exist."), false;
  // Comparing the texts compares the dates, since year, month and day come in that order with
  // fixed widths: 2024-09-30 sorts before 2024-10-01. This relies on the format check above.
  if (f.FromDate > f.ToDate)
    return Plain(res, 400, "The period's first day, " + f.FromDate + ", comes after its last, " + f.ToDate + "."),
           false;
  return ReadingChoices(req, res, f);
}

void YieldCsvDownload(const THttpRequest& req, THttpResponse& res, TDatabase& db) {
  // "day" is what the links said before weeks and months.
  const std::string asked = req.Param("table"), table = asked == "day" ? "period" : asked;
  // Checked before the filter, so that a wrong table is refused without touching the database.
  // After this the name is one of four known words, which the file name below relies on.
  if (table != "period" && table != "station" && table != "plan" && table != "pareto")
    return Plain(res, 400, "table is period, station, plan or pareto.");
  TYieldFilter f;
  // YieldFilter has already written the refusal into the response.
  if (!YieldFilter(req, res, db, f)) return;
  // The failures need no yield: a long period's Pareto reads them alone.
  TYieldView view;
  if (table == "pareto")
    view.Pareto = QueryPareto(db, f);
  else
    view = QueryYield(db, f);
  // For example yield-period-2024-03-01-2024-03-31.csv. The dates have passed YieldFilter's check
  // by now, and an old link's "day" is named "period" here too.
  res.SetHeader("Content-Disposition",
                "attachment; filename=\"yield-" + table + "-" + f.FromDate + "-" + f.ToDate + ".csv\"");
  res.ContentType = "text/csv; charset=utf-8";
  res.Body = YieldCsv(view, f, table);
}

}  // namespace

// The three routes read the same parameters through YieldFilter, so one query string gives the
// same figures as page, JSON or CSV. No handler here catches a TDbError from the queries; it goes
// on to the route's caller.
void TDashboardServer::AddYieldRoutes() {
  Routes_.push_back({"GET", "/yield", false, "", TAccess::taViewersPage, TWork::twDatabase, nullptr,
                     [](const THttpRequest& req, THttpResponse& res, TDatabase& db) {
                       TYieldFilter f;
                       if (YieldFilter(req, res, db, f)) Html(res, YieldPage(QueryYield(db, f), f));
                     }});
  Routes_.push_back({"GET", "/yield.json", false, "", TAccess::taViewersData, TWork::twDatabase, nullptr,
                     [](const THttpRequest& req, THttpResponse& res, TDatabase& db) {
                       TYieldFilter f;
                       if (!YieldFilter(req, res, db, f)) return;
                       res.ContentType = "application/json";
                       res.Body = YieldJson(QueryYield(db, f), f);
                     }});
  Routes_.push_back(
      {"GET", "/yield.csv", false, "", TAccess::taViewersData, TWork::twDatabase, nullptr, YieldCsvDownload});
}

}  // namespace station
