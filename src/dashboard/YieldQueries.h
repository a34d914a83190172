// The yield of a period and its failures, from the line's database.
//
// A board counts in the period of its first counted run (PASS or FAIL, not
// an engineering run): the first-pass yield takes that run, the final yield
// the board's last counted run, either up to the period's end (so that a
// closed period's figures stay as they were) or so far. A run's day is the
// local date of its start in the database session's time zone, for the
// period's bounds as for its rows, so that a day whose midnight happens
// twice, or not at all, holds exactly its own runs.
//
// Two ways to the same figures: the line's summary by day, station and plan
// (kept as runs arrive, in the line's time zone), which reads a row per day
// whatever the period's length; and the runs themselves, for a dashboard in
// another zone or one that counts engineering runs too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/Database.h"

namespace station {

enum class TYieldGrouping { ygDay, ygWeek, ygMonth };

// Which run of a board the final yield takes.
enum class TFinalReading {
  frPeriodEnd,  // its last counted run up to the end of the period
  frLatest,     // its last counted run so far
};

// A period of whole days, both included, and what to narrow it to.
struct TYieldFilter {
  std::string FromDate;  // YYYY-MM-DD
  std::string ToDate;
  std::string Station;  // empty: every one
  std::string Plan;
  TYieldGrouping By = TYieldGrouping::ygDay;
  TFinalReading Final = TFinalReading::frPeriodEnd;
  bool WithEngineering = false;
};

// Of the boards whose first counted run fell in the period: how many, how
// many passed that first run, how many passed their final one.
struct TYieldRow {
  std::string Key;  // the day (week, month), the station or the plan of the board's first run
  int64_t Boards = 0;
  int64_t FirstPass = 0;
  int64_t FinalPass = 0;
};

struct TParetoRow {
  std::string Section;
  std::string Test;
  int64_t Runs = 0;
  double CumulativePercent = 0;
};

struct TYieldView {
  TYieldRow Total;
  std::vector<TYieldRow> ByPeriod;  // by day, week or month, as the filter asks
  std::vector<TYieldRow> ByStation;
  std::vector<TYieldRow> ByPlan;
  std::vector<TParetoRow> Pareto;     // the period's failed runs by first failure, most first
  std::vector<std::string> Stations;  // every station and plan the line knows, to choose from
  std::vector<std::string> Plans;
  bool FromSummary = false;  // whether the line's summary answered
};

enum class TYieldSource {
  ysBest,     // the summary where it can answer, else the runs
  ysSummary,  // the summary (TDbError where it cannot answer)
  ysRuns,     // the runs themselves
};

// Throws TDbError; a date the database cannot read is dfOther.
TYieldView QueryYield(TDatabase& db, const TYieldFilter& filter, TYieldSource source = TYieldSource::ysBest);

// The period's failures alone, as QueryYield has them.
std::vector<TParetoRow> QueryPareto(TDatabase& db, const TYieldFilter& filter,
                                    TYieldSource source = TYieldSource::ysBest);

// Whether the line's summary is kept in the session's time zone.
bool SummaryInSessionZone(TDatabase& db);

// The instants that surely hold every run of the days from..to, local to
// the session: a day more each side, for the index; the days themselves
// are then decided from each run's own local date.
struct TWideBounds {
  int64_t FromMs = 0;
  int64_t ToMs = 0;
};
TWideBounds WideBounds(TDatabase& db, const std::string& fromDate, const std::string& toDate);

}  // namespace station
