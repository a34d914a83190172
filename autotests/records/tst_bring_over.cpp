// An earlier version's records, kept in the Windows user's own folder,
// brought into the file the PC's users share: once, by their ids, the runs
// still waiting for the line still waiting, nothing the shared file has
// touched, and never while a station is running on the old file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "RecordFiles.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "records/BringOver.h"
#include "records/Events.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"

namespace {

using station::TRunRecord;
using station::TRunVerdict;
using support::Sql;
using support::TTempDir;
using testing::ElementsAre;

TRunRecord Finished(const std::string& id, const std::string& serial) {
  TRunRecord r;
  r.RunId = id;
  r.StationId = "bench-7";
  r.Version = "1.0.0.1";
  r.Serial = serial;
  r.StartedAtMs = station::UtcNowMs();
  r.EndedAtMs = r.StartedAtMs + 400;
  r.Verdict = TRunVerdict::rvPass;
  r.ResultLog = "Overall: PASS";
  r.DetailLog = "detail of " + id;
  return r;
}

std::vector<std::string> Column(const std::string& path, const std::string& sql) {
  const auto db = station::OpenRecordsForReading(path);
  std::vector<std::string> values;
  for (const station::TDbRow& row : db->Query(sql)) values.push_back(station::AsText(row[0]));
  return values;
}

class BringOverTest : public testing::Test {
 protected:
  BringOverTest() : Old_(Dir_.File("user/records.sqlite")), Shared_(Dir_.File("shared/records.sqlite")) {
    std::filesystem::create_directories(Dir_.File("user"));
    std::filesystem::create_directories(Dir_.File("shared"));
  }
  TTempDir Dir_;
  const std::string Old_, Shared_;
};

// The user's file: runs a, b (the line has b) and c (also in the shared
// file, which the line has too); an event waiting and one sent.
TEST_F(BringOverTest, RunsAndEventsComeOnceAndWhatWaitsStillWaits) {
  {
    station::TRecordStore old(Old_);
    for (const char* id : {"a", "b", "c"}) old.RunEnded(Finished(id, std::string("SN-") + id));
    station::TStationEvent waiting = station::NewEvent("bench-7", "sign-in", "Ann");
    waiting.EventId = "e1";
    station::TStationEvent sent = station::NewEvent("bench-7", "sign-out", "Ann");
    sent.EventId = "e2";
    old.EventHappened(waiting);
    old.EventHappened(sent);
  }
  Sql(Old_,
      "DELETE FROM line_pending WHERE run_id = 'b'; DELETE FROM events_pending WHERE event_id = 'e2';"
      "INSERT INTO meta (key, value) VALUES ('station_plan_name', 'full-test')");
  {
    station::TRecordStore shared(Shared_);
    TRunRecord c = Finished("c", "SN-c");
    c.DetailLog = "the shared file's own";
    shared.RunEnded(c);
    shared.RunEnded(Finished("s", "SN-s"));
  }
  Sql(Shared_, "DELETE FROM line_pending WHERE run_id = 'c'");

  const station::TBroughtOver moved = station::BringOverRecords(Old_, Shared_);
  EXPECT_TRUE(moved.Found);
  EXPECT_EQ(moved.Postponed, "");
  EXPECT_EQ(moved.Runs, 2);
  EXPECT_EQ(moved.Events, 2);
  EXPECT_EQ(moved.RenamedTo, Old_ + ".brought-over");
  EXPECT_FALSE(std::filesystem::exists(Old_));
  EXPECT_TRUE(std::filesystem::exists(moved.RenamedTo));

  EXPECT_THAT(Column(Shared_, "SELECT run_id FROM runs ORDER BY run_id"), ElementsAre("a", "b", "c", "s"));
  EXPECT_THAT(Column(Shared_, "SELECT run_id FROM line_pending ORDER BY run_id"), ElementsAre("a", "s"));
  EXPECT_THAT(Column(Shared_, "SELECT event_id FROM events ORDER BY event_id"), ElementsAre("e1", "e2"));
  EXPECT_THAT(Column(Shared_, "SELECT event_id FROM events_pending"), ElementsAre("e1"));
  EXPECT_THAT(Column(Shared_, "SELECT value FROM meta WHERE key = 'station_plan_name'"), ElementsAre("full-test"));
  const auto shared = station::OpenRecordsForReading(Shared_);
  const auto a = station::LoadRun(*shared, "a", true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->DetailLog, "detail of a") << "a run comes with its logs";
  EXPECT_EQ(station::LoadRun(*shared, "c", true)->DetailLog, "the shared file's own");

  // The next start finds no old file; one put back (a rename that failed
  // after the commit) brings nothing twice.
  EXPECT_FALSE(station::BringOverRecords(Old_, Shared_).Found);
  std::filesystem::copy_file(moved.RenamedTo, Old_);
  const station::TBroughtOver again = station::BringOverRecords(Old_, Shared_);
  EXPECT_EQ(again.Runs, 0);
  EXPECT_EQ(again.Events, 0);
  EXPECT_EQ(again.RenamedTo, Old_ + ".brought-over-2");
  EXPECT_THAT(Column(Shared_, "SELECT run_id FROM line_pending ORDER BY run_id"), ElementsAre("a", "s"));
}

TEST_F(BringOverTest, AStationStillRunningOnTheOldFileWaitsForTheNextStart) {
  station::TRecordStore running(Old_);
  TRunRecord started = Finished("r", "SN-r");
  started.Verdict = TRunVerdict::rvRunning;
  running.RunStarted(started);

  const station::TBroughtOver moved = station::BringOverRecords(Old_, Shared_);
  EXPECT_TRUE(moved.Found);
  EXPECT_EQ(moved.Postponed, "a station is still running a test on it");
  EXPECT_EQ(moved.Runs, 0);
  EXPECT_TRUE(std::filesystem::exists(Old_));
}

// A run left "running" by a station that is gone comes as interrupted, and
// waits for the line.
TEST_F(BringOverTest, ARunLeftRunningByAStationGoneComesInterrupted) {
  {
    station::TRecordStore old(Old_);
    TRunRecord started = Finished("r", "SN-r");
    started.Verdict = TRunVerdict::rvRunning;
    old.RunStarted(started);
  }
  EXPECT_EQ(station::BringOverRecords(Old_, Shared_).Runs, 1);
  EXPECT_THAT(Column(Shared_, "SELECT verdict FROM runs"), ElementsAre("interrupted"));
  EXPECT_THAT(Column(Shared_, "SELECT run_id FROM line_pending"), ElementsAre("r"));
}

TEST_F(BringOverTest, AFileThatIsNotRecordsIsRefusedAndLeftInPlace) {
  support::WriteBytes(Old_, "not a database, just bytes that are long enough to be read as a header........");
  EXPECT_THROW(station::BringOverRecords(Old_, Shared_), station::TDbError);
  EXPECT_TRUE(std::filesystem::exists(Old_));
}

}  // namespace
