// The dashboard's figures from a seeded line on the throwaway PostgreSQL:
// first-pass and final yield with a board retested on another station, runs
// not made and interrupted runs left out, a run without a serial as a board
// of its own, runs arriving out of order, two stations and two plans; the
// failure Pareto; a board's runs; serials by prefix; the stations' tiles;
// and a line whose runs came before the boards table, filled once migrated.
#include <gtest/gtest.h>

#include "LineSeed.h"
#include "LineServer.h"
#include "dashboard/LineConnections.h"
#include "dashboard/LineQueries.h"
#include "records/Schema.h"

namespace {

using station::TRunRecord;
using station::TRunVerdict;
using station::TYieldRow;
using support::SendToLine;
using support::TLineServer;

constexpr int64_t kDay = 86'400'000;
// 2026-12-01 00:00 UTC; the dashboard reads days in UTC here.
constexpr int64_t kDay1 = 1796083200000;
constexpr int64_t kDay2 = kDay1 + kDay;

TRunRecord SeedRun(const std::string& serial, const std::string& station, const std::string& plan, int64_t at,
               TRunVerdict verdict, const std::string& section = {}, const std::string& test = {}) {
  TRunRecord r;
  r.RunId = station::NewRunId();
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

// The seeded line: what each board's runs say, and what the period (day 1
// and day 2) must show.
std::vector<TRunRecord> SeededRuns() {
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

class DashboardQueriesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TLineServer::Available()) GTEST_SKIP() << "no test PostgreSQL server (./test starts one)";
    Server_ = std::make_unique<TLineServer>();
    auto admin = Server_->Admin();
    station::EnsureSchema(*admin);
    SendToLine(*admin, SeededRuns());
    Connections_ = std::make_unique<station::TLineConnections>(Server_->Address(), "UTC");
  }

  station::TYieldView Yield(const std::string& station = {}, const std::string& plan = {}) {
    auto lease = Connections_->Acquire();
    return station::QueryYield(*lease, {"2026-12-01", "2026-12-02", station, plan});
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

TEST_F(DashboardQueriesTest, YieldCountsEachBoardsFirstAndLastFinishedRun) {
  const auto y = Yield();
  // Day 1: SN-1 (failed first, passed last), SN-2, the run without a serial.
  // Day 2: SN-3. SN-4 and SN-5 are no boards of the period.
  ExpectRows(y.ByDay, {{"2026-12-01", 3, 1, 2}, {"2026-12-02", 1, 1, 1}});
  ExpectRows(y.ByStation, {{"station-A", 3, 1, 2}, {"station-B", 1, 1, 1}});
  ExpectRows(y.ByPlan, {{"full-test", 3, 1, 2}, {"quick", 1, 1, 1}});
  EXPECT_EQ(y.Total.Boards, 4);
  EXPECT_EQ(y.Total.FirstPass, 2);
  EXPECT_EQ(y.Total.FinalPass, 3);
}

TEST_F(DashboardQueriesTest, YieldNarrowsToAStationOrAPlan) {
  ExpectRows(Yield("station-B").ByDay, {{"2026-12-02", 1, 1, 1}});
  ExpectRows(Yield({}, "full-test").ByDay, {{"2026-12-01", 3, 1, 2}});
  const auto y = Yield();
  EXPECT_EQ(y.Stations, (std::vector<std::string>{"station-A", "station-B"}));
  EXPECT_EQ(y.Plans, (std::vector<std::string>{"full-test", "quick"}));
}

TEST_F(DashboardQueriesTest, ParetoTakesThePeriodsFailedRunsByFirstFailure) {
  const auto pareto = Yield().Pareto;
  ASSERT_EQ(pareto.size(), 2u);
  EXPECT_EQ(pareto[0].Section, "Fast DIO");
  EXPECT_EQ(pareto[0].Test, "Test 2");
  EXPECT_EQ(pareto[0].Runs, 2);
  EXPECT_NEAR(pareto[0].CumulativePercent, 66.67, 0.01);
  EXPECT_EQ(pareto[1].Section, "Slow DIO");
  EXPECT_EQ(pareto[1].Runs, 1);
  EXPECT_DOUBLE_EQ(pareto[1].CumulativePercent, 100.0);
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
            (std::vector<std::string>{"SN-1", "SN-2", "SN-3", "SN-4", "SN-5"}));
  EXPECT_EQ(station::SerialsStartingWith(*lease, "SN_", 10), (std::vector<std::string>{"SN_9"}));
  EXPECT_EQ(station::SerialsStartingWith(*lease, "SN-", 2), (std::vector<std::string>{"SN-1", "SN-2"}));
}

TEST_F(DashboardQueriesTest, TilesSayHowEachStationStandsAndItsDay) {
  auto admin = Server_->Admin();
  const int64_t now = station::UtcNowMs();
  SendToLine(*admin, {SeedRun("SN-T1", "station-A", "full-test", now - 2000, TRunVerdict::rvFail),
                      SeedRun("SN-T1", "station-A", "full-test", now - 1000, TRunVerdict::rvPass)});
  admin->Execute(
      "INSERT INTO stations VALUES ('station-A', '1.0.0.1', 'full-test', 'abc', 'running', 'SN-T2', "
      "'Check the fixture', 0, 'Ann', 5, now()), ('station-B', '1.0.0.1', 'quick', '', 'idle', '', '', 3, 'Bob', 5, "
      "now() - interval '1 minute')");
  auto lease = Connections_->Acquire();
  const auto line = station::QueryLine(*lease);
  ASSERT_EQ(line.Stations.size(), 2u);
  const auto& a = line.Stations[0];
  EXPECT_EQ(a.State, "running");
  EXPECT_EQ(a.Detail, "SN-T2");
  EXPECT_EQ(a.FixtureNotice, "Check the fixture");
  EXPECT_EQ(a.LastSerial, "SN-T1");
  EXPECT_EQ(a.LastVerdict, "PASS");
  EXPECT_EQ(a.RunsToday, 2);
  EXPECT_EQ(a.BoardsToday, 1);
  EXPECT_EQ(a.FirstPassToday, 0) << "SN-T1 failed its first run";
  const auto& b = line.Stations[1];
  EXPECT_EQ(b.RunsWaiting, 3);
  EXPECT_GT(line.NowMs - b.LastSeenMs, 3 * b.UpdateSeconds * 1000) << "silent for three periods";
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
      "ADD COLUMN engineering INTEGER");
  SendToLine(*admin, SeededRuns());
  admin->Execute(
      "ALTER TABLE runs DROP COLUMN badge, DROP COLUMN person_role, DROP COLUMN signed_in, DROP COLUMN engineering");
  station::EnsureSchema(*admin);
  station::TLineConnections connections(server.Address(), "UTC");
  auto lease = connections.Acquire();
  const auto y = station::QueryYield(*lease, {"2026-12-01", "2026-12-02", {}, {}});
  ExpectRows(y.ByDay, {{"2026-12-01", 3, 1, 2}, {"2026-12-02", 1, 1, 1}});
}

}  // namespace
