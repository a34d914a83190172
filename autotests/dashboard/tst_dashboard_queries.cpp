// The dashboard's figures from a seeded line on the throwaway PostgreSQL,
// each from the line's summary and from the runs themselves: first-pass and
// final yield with a board retested on another station, runs not made and
// interrupted runs left out, a run without a serial as a board of its own,
// runs arriving out of order, two stations and two plans, engineering runs
// after a pass, before one and alone, a board that fails days after the
// period under both readings of the final yield; the failure Pareto; a
// board's runs; serials by prefix; the stations' tiles; and a line whose
// runs came before the boards table, filled once migrated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "LineSeed.h"
#include "LineServer.h"
#include "dashboard/LineConnections.h"
#include "dashboard/LineQueries.h"
#include "dashboard/Pages.h"
#include "records/Schema.h"
#include "platform/Uuid.h"

namespace {

using station::TFinalReading;
using station::TRunRecord;
using station::TRunVerdict;
using station::TYieldFilter;
using station::TYieldGrouping;
using station::TYieldRow;
using station::TYieldSource;
using support::SendToLine;
using support::TLineServer;

constexpr int64_t kDay = 86'400'000;
// 2026-12-01 00:00 UTC; the dashboard reads days in UTC here.
constexpr int64_t kDay1 = 1796083200000;
constexpr int64_t kDay2 = kDay1 + kDay;

TRunRecord SeedRun(const std::string& serial, const std::string& station, const std::string& plan, int64_t at,
                   TRunVerdict verdict, const std::string& section = {}, const std::string& test = {}) {
  TRunRecord r;
  r.RunId = station::NewUuid();
  r.StationId = station;
  r.Version = "1.0.0.1";
  r.Operator = "Ann";
  r.Serial = serial;
  r.StartedAtMs = at;
  r.EndedAtMs = at + 400;
  r.Verdict = verdict;
  r.PlanName = plan;
  r.FirstFailureSection = section;
  r.FirstFailureTest = test;
  r.FirstFailureLine = section.empty() ? "" : "a line";
  return r;
}

TRunRecord EngineeringRun(TRunRecord run) {
  run.Engineering = true;
  return run;
}

// The line as it was before engineering runs: what each board's runs say,
// and what the period (day 1 and day 2) must show.
std::vector<TRunRecord> ProductionRuns() {
  return {
      // SN-1 fails on A, then passes its retest on B; the retest arrives first.
      SeedRun("SN-1", "station-B", "full-test", kDay2 + 1000, TRunVerdict::rvPass),
      SeedRun("SN-1", "station-A", "full-test", kDay1 + 1000, TRunVerdict::rvFail, "Slow DIO", "Write ABC, Read D"),
      // SN-2 passes first time.
      SeedRun("SN-2", "station-A", "full-test", kDay1 + 2000, TRunVerdict::rvPass),
      // SN-3: not run (a board was missing), then passes: its first finished
      // run is the pass, on day 2.
      SeedRun("SN-3", "station-B", "quick", kDay1 + 3000, TRunVerdict::rvNotRun),
      SeedRun("SN-3", "station-B", "quick", kDay2 + 3000, TRunVerdict::rvPass),
      // SN-4 was only ever interrupted: no board of the yield.
      SeedRun("SN-4", "station-A", "quick", kDay2 + 4000, TRunVerdict::rvInterrupted),
      // SN-5 first came the day before the period: not a board of it, though
      // its failure in the period is one of the period's failures.
      SeedRun("SN-5", "station-A", "full-test", kDay1 - 5000, TRunVerdict::rvPass),
      SeedRun("SN-5", "station-A", "full-test", kDay2 + 5000, TRunVerdict::rvFail, "Fast DIO", "Test 2"),
      // A run without a serial is a board of its own.
      SeedRun("", "station-A", "full-test", kDay1 + 6000, TRunVerdict::rvFail, "Fast DIO", "Test 2"),
  };
}

std::vector<TRunRecord> SeededRuns() {
  std::vector<TRunRecord> runs = ProductionRuns();
  for (TRunRecord& run : std::vector<TRunRecord>{
           // SN-6 passes, then an engineering run of it fails: it stays a
           // board that passed, and its failure is no failure of the line's.
           SeedRun("SN-6", "station-A", "full-test", kDay1 + 7000, TRunVerdict::rvPass),
           EngineeringRun(SeedRun("SN-6", "station-A", "full-test", kDay2 + 7000, TRunVerdict::rvFail, "Slow DIO",
                                  "Write ABC, Read D")),
           // SN-7's engineering run fails before its first production run,
           // which passes on day 2: a board of day 2 that passed first time.
           EngineeringRun(
               SeedRun("SN-7", "station-B", "quick", kDay1 + 8000, TRunVerdict::rvFail, "Fast DIO", "Test 3")),
           SeedRun("SN-7", "station-B", "quick", kDay2 + 8000, TRunVerdict::rvPass),
           // SN-8 only ever had an engineering run: no board.
           EngineeringRun(SeedRun("SN-8", "station-A", "full-test", kDay1 + 9000, TRunVerdict::rvPass)),
           // SN-9 passes on day 1 and fails two days after the period.
           SeedRun("SN-9", "station-B", "full-test", kDay1 + 10000, TRunVerdict::rvPass),
           SeedRun("SN-9", "station-B", "full-test", kDay2 + 2 * kDay, TRunVerdict::rvFail, "Fast DIO", "Test 1"),
       })
    runs.push_back(std::move(run));
  return runs;
}

constexpr TYieldSource kSources[] = {TYieldSource::ysSummary, TYieldSource::ysRuns};

const char* SourceName(TYieldSource source) { return source == TYieldSource::ysSummary ? "summary" : "runs"; }

class DashboardQueriesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TLineServer::Available()) GTEST_SKIP() << "no test PostgreSQL server (./test starts one)";
    Server_ = std::make_unique<TLineServer>();
    auto admin = Server_->Admin();
    station::EnsureSchema(*admin);
    admin->Execute("SELECT station_set_yield_time_zone('UTC')");
    SendToLine(*admin, SeededRuns());
    Connections_ = std::make_unique<station::TLineConnections>(Server_->Address(), "UTC");
  }

  station::TYieldView Yield(TYieldSource source, TYieldFilter filter = {}) {
    if (filter.FromDate.empty()) filter.FromDate = "2026-12-01";
    if (filter.ToDate.empty()) filter.ToDate = "2026-12-02";
    auto lease = Connections_->Acquire();
    const auto view = station::QueryYield(*lease, filter, source);
    EXPECT_EQ(view.FromSummary, source == TYieldSource::ysSummary);
    return view;
  }

  std::unique_ptr<TLineServer> Server_;
  std::unique_ptr<station::TLineConnections> Connections_;
};

void ExpectRows(const std::vector<TYieldRow>& rows, const std::vector<TYieldRow>& expected) {
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].Key);
    EXPECT_EQ(rows[i].Key, expected[i].Key);
    EXPECT_EQ(rows[i].Boards, expected[i].Boards);
    EXPECT_EQ(rows[i].FirstPass, expected[i].FirstPass);
    EXPECT_EQ(rows[i].FinalPass, expected[i].FinalPass);
  }
}

void ExpectPareto(const std::vector<station::TParetoRow>& pareto,
                  const std::vector<std::tuple<std::string, std::string, int64_t>>& expected) {
  ASSERT_EQ(pareto.size(), expected.size());
  for (size_t i = 0; i < pareto.size(); ++i) {
    EXPECT_EQ(pareto[i].Section, std::get<0>(expected[i]));
    EXPECT_EQ(pareto[i].Test, std::get<1>(expected[i]));
    EXPECT_EQ(pareto[i].Runs, std::get<2>(expected[i]));
  }
}

TEST_F(DashboardQueriesTest, YieldCountsEachBoardsFirstAndLastCountedRun) {
  for (TYieldSource source : kSources) {
    SCOPED_TRACE(SourceName(source));
    const auto y = Yield(source);
    // Day 1: SN-1 (failed first, passed last), SN-2, the run without a
    // serial, SN-6 (its failed engineering run left out), SN-9 (its failure
    // after the period's end left out). Day 2: SN-3, SN-7 (its engineering
    // run before left out). SN-4, SN-5 and SN-8 are no boards of the period.
    ExpectRows(y.ByPeriod, {{"2026-12-01", 5, 3, 4}, {"2026-12-02", 2, 2, 2}});
    ExpectRows(y.ByStation, {{"station-A", 4, 2, 3}, {"station-B", 3, 3, 3}});
    ExpectRows(y.ByPlan, {{"full-test", 5, 3, 4}, {"quick", 2, 2, 2}});
    EXPECT_EQ(y.Total.Boards, 7);
    EXPECT_EQ(y.Total.FirstPass, 5);
    EXPECT_EQ(y.Total.FinalPass, 6);
  }
}

TEST_F(DashboardQueriesTest, FinalYieldTakesTheLastRunUpToThePeriodsEndOrSoFar) {
  for (TYieldSource source : kSources) {
    SCOPED_TRACE(SourceName(source));
    TYieldFilter latest;
    latest.Final = TFinalReading::frLatest;
    // SN-9 failed two days after the period: so far, it is a board that failed.
    ExpectRows(Yield(source, latest).ByPeriod, {{"2026-12-01", 5, 3, 3}, {"2026-12-02", 2, 2, 2}});
    // A period that takes in SN-9's failure sees it under both readings.
    TYieldFilter longer{"2026-12-01", "2026-12-04", {}, {}};
    ExpectRows(Yield(source, longer).ByPeriod, {{"2026-12-01", 5, 3, 3}, {"2026-12-02", 2, 2, 2}});
    // Day 1 alone, as of its end: SN-1's pass came on day 2.
    TYieldFilter dayOne{"2026-12-01", "2026-12-01", {}, {}};
    ExpectRows(Yield(source, dayOne).ByPeriod, {{"2026-12-01", 5, 3, 3}});
    dayOne.Final = TFinalReading::frLatest;
    ExpectRows(Yield(source, dayOne).ByPeriod, {{"2026-12-01", 5, 3, 3}});
  }
}

TEST_F(DashboardQueriesTest, EngineeringRunsCountOnlyWhereAsked) {
  TYieldFilter with{"2026-12-01", "2026-12-02", {}, {}};
  with.WithEngineering = true;
  const auto y = Yield(TYieldSource::ysRuns, with);
  // Day 1 gains SN-7 (its failed engineering run first, its pass last) and
  // SN-8; SN-6's last run is its failed engineering run. Day 2 loses SN-7.
  ExpectRows(y.ByPeriod, {{"2026-12-01", 7, 4, 5}, {"2026-12-02", 1, 1, 1}});
  ExpectPareto(y.Pareto, {{"Fast DIO", "Test 2", 2}, {"Slow DIO", "Write ABC, Read D", 2}, {"Fast DIO", "Test 3", 1}});
  auto lease = Connections_->Acquire();
  EXPECT_THROW(station::QueryYield(*lease, with, TYieldSource::ysSummary), station::TDbError)
      << "the summary leaves them out";
  EXPECT_FALSE(station::QueryYield(*lease, with).FromSummary);
}

TEST_F(DashboardQueriesTest, WeeksAndMonthsAddUpTheirDays) {
  for (TYieldSource source : kSources) {
    SCOPED_TRACE(SourceName(source));
    TYieldFilter f{"2026-11-01", "2026-12-31", {}, {}};
    f.By = TYieldGrouping::ygMonth;
    // SN-5 is November's board; its failure in December is SN-5's last run.
    ExpectRows(Yield(source, f).ByPeriod, {{"2026-11", 1, 1, 0}, {"2026-12", 7, 5, 5}});
    // Monday 30 November to Sunday 6 December is one ISO week.
    f.By = TYieldGrouping::ygWeek;
    ExpectRows(Yield(source, f).ByPeriod, {{"2026-W49", 8, 6, 5}});
  }
}

TEST_F(DashboardQueriesTest, YieldNarrowsToAStationOrAPlan) {
  for (TYieldSource source : kSources) {
    SCOPED_TRACE(SourceName(source));
    ExpectRows(Yield(source, {{}, {}, "station-B", {}}).ByPeriod, {{"2026-12-01", 1, 1, 1}, {"2026-12-02", 2, 2, 2}});
    ExpectRows(Yield(source, {{}, {}, {}, "full-test"}).ByPeriod, {{"2026-12-01", 5, 3, 4}});
    const auto y = Yield(source);
    EXPECT_EQ(y.Stations, (std::vector<std::string>{"station-A", "station-B"}));
    EXPECT_EQ(y.Plans, (std::vector<std::string>{"full-test", "quick"}));
  }
}

TEST_F(DashboardQueriesTest, ParetoTakesThePeriodsCountedFailedRunsByFirstFailure) {
  for (TYieldSource source : kSources) {
    SCOPED_TRACE(SourceName(source));
    const auto pareto = Yield(source).Pareto;
    // SN-6's and SN-7's failed engineering runs are left out.
    ExpectPareto(pareto, {{"Fast DIO", "Test 2", 2}, {"Slow DIO", "Write ABC, Read D", 1}});
    EXPECT_NEAR(pareto[0].CumulativePercent, 66.67, 0.01);
    EXPECT_DOUBLE_EQ(pareto[1].CumulativePercent, 100.0);
  }
}

TEST_F(DashboardQueriesTest, BoardShowsEveryRunOldestFirst) {
  auto lease = Connections_->Acquire();
  const auto runs = station::QueryBoard(*lease, "SN-1");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Station, "station-A");
  EXPECT_EQ(runs[0].Verdict, "FAIL");
  EXPECT_EQ(runs[0].Started, "2026-12-01 00:00:01");
  EXPECT_EQ(runs[0].FirstFailureSection, "Slow DIO");
  EXPECT_EQ(runs[1].Station, "station-B");
  EXPECT_EQ(runs[1].Verdict, "PASS");
  EXPECT_TRUE(station::QueryBoard(*lease, "SN-404").empty());
}

TEST_F(DashboardQueriesTest, SerialsByPrefixTakeItsWildcardsLiterally) {
  auto admin = Server_->Admin();
  SendToLine(*admin, {SeedRun("SN_9", "station-A", "none", kDay2, TRunVerdict::rvPass),
                      SeedRun("SNX9", "station-A", "none", kDay2, TRunVerdict::rvPass)});
  auto lease = Connections_->Acquire();
  EXPECT_EQ(station::SerialsStartingWith(*lease, "SN-", 10),
            (std::vector<std::string>{"SN-1", "SN-2", "SN-3", "SN-4", "SN-5", "SN-6", "SN-7", "SN-8", "SN-9"}));
  EXPECT_EQ(station::SerialsStartingWith(*lease, "SN_", 10), (std::vector<std::string>{"SN_9"}));
  EXPECT_EQ(station::SerialsStartingWith(*lease, "SN-", 2), (std::vector<std::string>{"SN-1", "SN-2"}));
}

TEST_F(DashboardQueriesTest, TilesSayHowEachStationStandsAndItsDay) {
  auto admin = Server_->Admin();
  const int64_t now = station::UtcNowMs();
  SendToLine(*admin, {SeedRun("SN-T1", "station-A", "full-test", now - 3000, TRunVerdict::rvFail),
                      SeedRun("SN-T1", "station-A", "full-test", now - 2000, TRunVerdict::rvPass),
                      EngineeringRun(SeedRun("SN-T3", "station-A", "full-test", now - 1000, TRunVerdict::rvPass))});
  admin->Execute(
      "INSERT INTO stations VALUES ('station-A', '1.0.0.1', 'full-test', 'abc', 'running', 'SN-T2', "
      "'Check the fixture', 0, 'Ann', 5, now()), ('station-B', '1.0.0.1', 'quick', '', 'idle', '', '', 3, 'Bob', 5, "
      "now() - interval '1 minute')");
  // station-A runs version 2 of full-test, and version 3 is out.
  admin->Execute("UPDATE stations SET plan_version = 2 WHERE station = 'station-A'");
  admin->Execute(
      "INSERT INTO plans SELECT 'full-test', v, 'abc', ''::bytea, 'Eve Roy (badge 300)', 0 FROM generate_series(1, 3) "
      "v");
  auto lease = Connections_->Acquire();
  const auto line = station::QueryLine(*lease);
  ASSERT_EQ(line.Stations.size(), 2u);
  const auto& a = line.Stations[0];
  EXPECT_EQ(a.PlanVersion, 2);
  EXPECT_EQ(a.NewestPlanVersion, 3);
  EXPECT_EQ(line.Stations[1].PlanVersion, 0) << "a plan from a file";
  EXPECT_THAT(station::Tiles(line),
              testing::HasSubstr("plan full-test version 2 <span class=\"older\">(version 3 is out)</span>"));
  EXPECT_EQ(a.State, "running");
  EXPECT_EQ(a.Detail, "SN-T2");
  EXPECT_EQ(a.FixtureNotice, "Check the fixture");
  EXPECT_EQ(a.LastSerial, "SN-T3");
  EXPECT_EQ(a.LastVerdict, "PASS");
  EXPECT_EQ(a.RunsToday, 2) << "the engineering run is left out";
  EXPECT_EQ(a.BoardsToday, 1);
  EXPECT_EQ(a.FirstPassToday, 0) << "SN-T1 failed its first run";
  const auto& b = line.Stations[1];
  EXPECT_EQ(b.RunsWaiting, 3);
  EXPECT_GT(line.NowMs - b.LastSeenMs, 3 * b.UpdateSeconds * 1000) << "silent for three periods";
  const auto withEngineering = station::QueryLine(*lease, true);
  ASSERT_EQ(withEngineering.Stations.size(), 2u);
  EXPECT_EQ(withEngineering.Stations[0].RunsToday, 3);
  EXPECT_EQ(withEngineering.Stations[0].BoardsToday, 2);
  EXPECT_EQ(withEngineering.Stations[0].FirstPassToday, 1);
}

// A line that had runs before it had boards: the migration fills them.
TEST(DashboardMigrationTest, BoardsOfRunsMadeBeforeTheyExistedAreFilled) {
  if (!TLineServer::Available()) GTEST_SKIP() << "no test PostgreSQL server (./test starts one)";
  TLineServer server;
  auto admin = server.Admin();
  station::EnsureSchema(*admin, 3);
  // Today's uploader writes columns a line of then did not have: they are
  // there for the insert only, as if a station of then had sent the runs.
  admin->Execute(
      "ALTER TABLE runs ADD COLUMN badge TEXT, ADD COLUMN person_role TEXT, ADD COLUMN signed_in INTEGER, "
      "ADD COLUMN engineering INTEGER, ADD COLUMN plan_version INTEGER");
  SendToLine(*admin, ProductionRuns());
  admin->Execute(
      "ALTER TABLE runs DROP COLUMN badge, DROP COLUMN person_role, DROP COLUMN signed_in, DROP COLUMN engineering, "
      "DROP COLUMN plan_version");
  station::EnsureSchema(*admin);
  admin->Execute("SELECT station_set_yield_time_zone('UTC')");
  station::TLineConnections connections(server.Address(), "UTC");
  auto lease = connections.Acquire();
  for (TYieldSource source : kSources) {
    SCOPED_TRACE(SourceName(source));
    const auto y = station::QueryYield(*lease, {"2026-12-01", "2026-12-02", {}, {}}, source);
    ExpectRows(y.ByPeriod, {{"2026-12-01", 3, 1, 2}, {"2026-12-02", 1, 1, 1}});
  }
}

}  // namespace

namespace {

// An instant, from its UTC calendar time.
int64_t UtcMs(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<int64_t>(timegm(&t)) * 1000;
}

struct TZoneDay {
  const char* Zone;
  const char* Name;
  std::vector<std::pair<int64_t, std::string>> Runs;  // each run's start and its local date there
};

// Days whose midnight happens twice or not at all, or whose hour changes by
// half: each run belongs to the local date it started on, whatever the
// period's bounds.
const TZoneDay kZoneDays[] = {
    {"America/Havana",
     "HavanaMidnightTwiceAndNever",
     {
         // 1 November 2026: at 01:00 the clock goes back to 00:00.
         {UtcMs(2026, 11, 1, 3, 59), "2026-10-31"},
         {UtcMs(2026, 11, 1, 4, 30), "2026-11-01"},  // the first 00:30
         {UtcMs(2026, 11, 1, 5, 30), "2026-11-01"},  // the second
         {UtcMs(2026, 11, 2, 4, 59), "2026-11-01"},
         {UtcMs(2026, 11, 2, 5, 0), "2026-11-02"},
         // 8 March 2026: at 00:00 the clock goes on to 01:00.
         {UtcMs(2026, 3, 8, 4, 59), "2026-03-07"},
         {UtcMs(2026, 3, 8, 5, 0), "2026-03-08"},
         {UtcMs(2026, 3, 9, 3, 59), "2026-03-08"},
         {UtcMs(2026, 3, 9, 4, 0), "2026-03-09"},
     }},
    {"America/Santiago",
     "SantiagoElevenTwiceAndNoMidnight",
     {
         // 5 April 2026: at 24:00 the clock goes back to 23:00.
         {UtcMs(2026, 4, 5, 2, 30), "2026-04-04"},
         {UtcMs(2026, 4, 5, 3, 30), "2026-04-04"},
         {UtcMs(2026, 4, 5, 4, 0), "2026-04-05"},
         // 6 September 2026: at 00:00 the clock goes on to 01:00.
         {UtcMs(2026, 9, 6, 3, 59), "2026-09-05"},
         {UtcMs(2026, 9, 6, 4, 0), "2026-09-06"},
     }},
    {"Australia/Lord_Howe",
     "LordHoweHalfAnHour",
     {
         // 5 April 2026: at 02:00 the clock goes back half an hour.
         {UtcMs(2026, 4, 4, 12, 59), "2026-04-04"},
         {UtcMs(2026, 4, 4, 13, 0), "2026-04-05"},
         {UtcMs(2026, 4, 5, 13, 29), "2026-04-05"},
         {UtcMs(2026, 4, 5, 13, 30), "2026-04-06"},
     }},
};

class DashboardZoneTest : public testing::TestWithParam<TZoneDay> {};

TEST_P(DashboardZoneTest, EachDayHoldsExactlyItsOwnRuns) {
  if (!TLineServer::Available()) GTEST_SKIP() << "no test PostgreSQL server (./test starts one)";
  const TZoneDay& zone = GetParam();
  TLineServer server;
  auto admin = server.Admin();
  station::EnsureSchema(*admin);
  admin->Execute("SELECT station_set_yield_time_zone($1)", {std::string(zone.Zone)});
  std::vector<TRunRecord> runs;
  std::map<std::string, int64_t> perDay;
  for (const auto& [at, day] : zone.Runs) {
    runs.push_back(SeedRun("SN-" + std::to_string(runs.size()), "station-A", "full-test", at, TRunVerdict::rvFail,
                           "Slow DIO", day));
    ++perDay[day];
  }
  SendToLine(*admin, runs);
  station::TLineConnections connections(server.Address(), zone.Zone);
  auto lease = connections.Acquire();
  for (const auto& [day, count] : perDay) {
    SCOPED_TRACE(day);
    for (TYieldSource source : kSources) {
      SCOPED_TRACE(SourceName(source));
      const auto y = station::QueryYield(*lease, {day, day, {}, {}}, source);
      ExpectRows(y.ByPeriod, {{day, count, 0, 0}});
      ExpectPareto(y.Pareto, {{"Slow DIO", day, count}});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, DashboardZoneTest, testing::ValuesIn(kZoneDays),
                         [](const testing::TestParamInfo<TZoneDay>& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// A line of random boards (retests on other stations and days, runs not
// made, interrupted and engineering runs, runs without a serial), sent in
// a random order: the summary kept as the runs arrived answers as the runs
// themselves do, for random periods, groupings and readings, and equals a
// summary made afresh from all the runs at once.
TEST(DashboardSummaryTest, EqualsTheRunsOnGeneratedLines) {
  if (!TLineServer::Available()) GTEST_SKIP() << "no test PostgreSQL server (./test starts one)";
  constexpr TRunVerdict kVerdicts[] = {TRunVerdict::rvPass, TRunVerdict::rvPass, TRunVerdict::rvFail,
                                       TRunVerdict::rvNotRun, TRunVerdict::rvInterrupted};
  const std::string days[] = {"2026-10-28", "2026-10-31", "2026-11-01", "2026-11-02", "2026-11-05", "2026-11-09"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    TLineServer server;
    auto admin = server.Admin();
    station::EnsureSchema(*admin);
    const char* zone = seed % 2 ? "America/Havana" : "UTC";
    admin->Execute("SELECT station_set_yield_time_zone($1)", {std::string(zone)});
    std::vector<TRunRecord> runs;
    for (int board = 0; board < 40; ++board) {
      const std::string serial = below(10) == 0 ? "" : "SN-" + std::to_string(board);
      const int64_t first = UtcMs(2026, 10, 28, 0, 0) + int64_t{below(12 * 24)} * 3'600'000 + below(3'600'000);
      for (int run = 0, count = 1 + below(4); run < count; ++run) {
        TRunRecord r =
            SeedRun(serial, "station-" + std::to_string(below(3)), below(2) ? "full-test" : "quick",
                    first + int64_t{run} * below(3) * 86'400'000 + run * 60'000 + below(1000), kVerdicts[below(5)]);
        if (r.Verdict == TRunVerdict::rvFail) {
          r.FirstFailureSection = below(2) ? "Slow DIO" : "Fast DIO";
          r.FirstFailureTest = "Test " + std::to_string(below(3));
        }
        r.Engineering = below(6) == 0;
        runs.push_back(std::move(r));
      }
    }
    std::shuffle(runs.begin(), runs.end(), random);
    SendToLine(*admin, runs);
    station::TLineConnections connections(server.Address(), zone);
    auto lease = connections.Acquire();
    for (int period = 0; period < 8; ++period) {
      std::string from = days[below(6)], to = days[below(6)];
      if (from > to) std::swap(from, to);
      TYieldFilter f{from, to, below(3) ? "" : "station-1", below(4) ? "" : "quick"};
      f.By = static_cast<TYieldGrouping>(below(3));
      f.Final = static_cast<TFinalReading>(below(2));
      SCOPED_TRACE(from + ".." + to + " " + f.Station + " " + f.Plan);
      const auto summary = station::QueryYield(*lease, f, TYieldSource::ysSummary);
      const auto direct = station::QueryYield(*lease, f, TYieldSource::ysRuns);
      ExpectRows(summary.ByPeriod, direct.ByPeriod);
      ExpectRows(summary.ByStation, direct.ByStation);
      ExpectRows(summary.ByPlan, direct.ByPlan);
      std::vector<std::tuple<std::string, std::string, int64_t>> pareto;
      for (const auto& row : direct.Pareto) pareto.emplace_back(row.Section, row.Test, row.Runs);
      ExpectPareto(summary.Pareto, pareto);
    }
    const char* kept =
        "SELECT first_day, station, plan, event_day, boards, first_pass, final_delta FROM yield_days "
        "WHERE (boards, first_pass, final_delta) <> (0, 0, 0) ORDER BY 1, 2, 3, 4";
    const char* failures = "SELECT * FROM yield_failures ORDER BY 1, 2, 3, 4, 5";
    const auto keptDays = admin->Query(kept);
    const auto keptFailures = admin->Query(failures);
    admin->Execute("SELECT station_set_yield_time_zone($1)", {std::string(zone)});
    EXPECT_EQ(keptDays, admin->Query(kept)) << "kept run by run, as made afresh";
    EXPECT_EQ(keptFailures, admin->Query(failures));
  }
}

}  // namespace
