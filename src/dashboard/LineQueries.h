// What the dashboard asks of the line's database: how each station stands,
// the yield and the failures of a period, a board's runs, a serial by its
// prefix. Every value goes as a parameter; times are read in the database
// session's time zone (the dashboard's --time-zone, or the server's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/Database.h"

namespace station {

struct TStationTile {
  std::string Station;
  std::string Version;
  std::string PlanName;
  std::string PlanDigest;
  std::string State;   // idle, running, device host down, records not writable
  std::string Detail;  // the serial while running; else the reason
  std::string FixtureNotice;
  std::string Operator;
  int64_t RunsWaiting = 0;
  int64_t LastSeenMs = 0;
  std::string LastSeen;  // YYYY-MM-DD HH:MM:SS, session time zone
  int64_t UpdateSeconds = 5;
  // The last run the line has of the station.
  std::string LastRunId;
  std::string LastSerial;
  std::string LastVerdict;
  // Today, in the session's time zone: finished runs, and the boards whose
  // first finished run was here today, and of them those that passed.
  int64_t RunsToday = 0;
  int64_t BoardsToday = 0;
  int64_t FirstPassToday = 0;
};

struct TLineView {
  std::vector<TStationTile> Stations;  // by name
  int64_t NowMs = 0;                    // the server's clock
};

TLineView QueryLine(TDatabase& db);

// A period of whole days, both included, in the session's time zone, as
// the yield page takes it; and a station and a plan to narrow it, or empty.
struct TYieldFilter {
  std::string FromDate;  // YYYY-MM-DD
  std::string ToDate;
  std::string Station;
  std::string Plan;
};

// Of the boards whose first finished run (PASS or FAIL) fell in the period:
// how many, how many passed that first run, how many passed their last.
struct TYieldRow {
  std::string Key;  // the day, the station or the plan of the board's first run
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
  std::vector<TYieldRow> ByDay;
  std::vector<TYieldRow> ByStation;
  std::vector<TYieldRow> ByPlan;
  std::vector<TParetoRow> Pareto;  // the failed runs of the period, by first failure, most first
  std::vector<std::string> Stations;  // every station and plan the line knows, to choose from
  std::vector<std::string> Plans;
};

// Throws TDbError; a date the database cannot read is dfOther.
TYieldView QueryYield(TDatabase& db, const TYieldFilter& filter);

struct TBoardRun {
  std::string RunId;
  std::string Started;  // YYYY-MM-DD HH:MM:SS, session time zone
  std::string Station;
  std::string Operator;
  std::string Plan;
  std::string Verdict;
  std::string FirstFailureSection;
  std::string FirstFailureTest;
  std::string FirstFailureLine;
};

// Every run of the serial, on any station, oldest first.
std::vector<TBoardRun> QueryBoard(TDatabase& db, const std::string& serial);

// Up to `limit` serials that start with `prefix`, in order.
std::vector<std::string> SerialsStartingWith(TDatabase& db, const std::string& prefix, int limit);

// A time as the pages show it.
std::string TimeText(TDatabase& db, int64_t ms);

// Today's date in the session's time zone, and that less `days`.
std::string DateText(TDatabase& db, int daysAgo);

}  // namespace station
