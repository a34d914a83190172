// What the dashboard asks of the line's database: how each station stands,
// a board's runs, a serial by its prefix (the yield: YieldQueries.h). Every
// value goes as a parameter; times are read in the database session's time
// zone (the dashboard's --time-zone, or the server's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "YieldQueries.h"
#include "records/Database.h"

namespace station {

struct TStationTile {
  std::string Station;
  std::string Version;
  std::string PlanName;
  std::string PlanDigest;
  int64_t PlanVersion = 0;        // the line's version it runs; 0 for a plan from a file
  int64_t NewestPlanVersion = 0;  // the newest published under its plan's name; 0 when none
  std::string State;              // idle, running, device host down, records not writable
  std::string Detail;             // the serial while running; else the reason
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
  // Today, in the session's time zone: counted runs, and the boards whose
  // first counted run was here today, and of them those that passed.
  int64_t RunsToday = 0;
  int64_t BoardsToday = 0;
  int64_t FirstPassToday = 0;
};

struct TLineView {
  std::vector<TStationTile> Stations;  // by name
  int64_t NowMs = 0;                   // the server's clock
};

// Engineering runs count in the day's figures only where asked for.
TLineView QueryLine(TDatabase& db, bool withEngineering = false);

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
