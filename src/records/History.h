// What the records say back: runs newest first, a page at a time, with each
// board's attempt number; the yield of a period; the failures that cost the
// most. Everything is asked of the database, never worked out from rows held
// in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "model/RunRecord.h"

namespace station {

struct THistoryFilter {
  std::string SerialContains;  // any case; empty: every serial
  std::optional<TRunVerdict> Verdict;
  std::optional<int64_t> FromMs;    // started at or after
  std::optional<int64_t> ToMs;      // started before
  std::string Station;              // empty: every station
  std::string Plan;                 // a plan's name, "none" for runs on none; empty: any
  std::vector<std::string> RunIds;  // not empty: these runs only
  std::string Person;               // a badge or an operator's name, exactly; empty: anyone
  // Engineering runs (choices that differ from the station's plan) are left
  // out of the history, the exports and the yield unless asked for.
  bool WithEngineering = false;
};

struct THistoryRow {
  std::string RunId;
  int64_t StartedAtMs = 0;
  std::string Serial;
  int Attempt = 0;  // of its serial, from 1, counting runs that tested it; 0 without
  TRunVerdict Verdict = TRunVerdict::rvRunning;
  std::string NotRunReason;
  std::string FirstFailureSection;
  std::string FirstFailureTest;
  std::string FirstFailureLine;
  std::string StationId;
  std::string Operator;
  uint32_t RefPid = 0;
  uint32_t UutPid = 0;
  std::string PlanName;
  bool NothingChosen = false;  // no check box ticked and no test: nothing of substance ran
  std::string FixtureNotice;
};

// Where a page ends: the next page starts after it.
struct THistoryCursor {
  int64_t StartedAtMs;
  std::string RunId;
};

// Up to `limit` runs, newest first, after `after` when given.
std::vector<THistoryRow> QueryRuns(TDatabase& db, const THistoryFilter& filter,
                                   const std::optional<THistoryCursor>& after, int limit);
// Up to `limit` runs newer than `newest`, newest first: what came since a
// table was filled.
std::vector<THistoryRow> QueryRunsNewerThan(TDatabase& db, const THistoryFilter& filter, const THistoryCursor& newest,
                                            int limit);
int64_t CountRuns(TDatabase& db, const THistoryFilter& filter);

struct TYield {
  int64_t Runs = 0;       // runs that tested a board: passed, failed or interrupted
  int64_t Boards = 0;     // boards those runs tested: serials, and each run without one
  int64_t NewBoards = 0;  // boards whose first finished run fell in the period
  int64_t FirstPass = 0;  // of those, the ones whose first finished run passed
  double FirstPassYield() const {
    return NewBoards ? static_cast<double>(FirstPass) / static_cast<double>(NewBoards) : 0;
  }
};
// The period and the serial and station of `filter`; its verdict is not
// looked at. The first-pass yield is that of the boards that came to the
// station in the period: a board first tested, and failed, the week before
// does not pass first time this week.
TYield QueryYield(TDatabase& db, const THistoryFilter& filter);
// The same, a row per station, by station.
std::vector<std::pair<std::string, TYield>> QueryYieldByStation(TDatabase& db, const THistoryFilter& filter);

struct TParetoBar {
  std::string Section;
  std::string Test;
  std::string Station;  // when split by station
  int64_t Runs = 0;
};
// Failed runs by first failing section and test, largest first.
std::vector<TParetoBar> QueryPareto(TDatabase& db, const THistoryFilter& filter, bool byStation = false);

}  // namespace station
