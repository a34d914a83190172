// The records file misbehaving in ways any system can show: damaged, another
// program's, newer, of an older schema, and a station's session seen alive
// only while it lasts. Nothing is overwritten on a guess, and nothing
// committed is lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "RecordFiles.h"
#include "records/RunRows.h"
#include "records/Schema.h"
#include "records/SessionLock.h"

namespace {

using namespace support;
using station::TRunVerdict;

struct TUnreadableCase {
  const char* Name;
  std::function<void(const std::string& path)> Make;
  std::string Reason;
};
void PrintTo(const TUnreadableCase& c, std::ostream* os) { *os << c.Name; }

class UnreadableFileTest : public testing::TestWithParam<TUnreadableCase> {};

TEST_P(UnreadableFileTest, IsRefusedAndLeftExactlyAsItWas) {
  TTempDir dir;
  const std::string path = dir.File("records.sqlite");
  GetParam().Make(path);
  const std::string before = ReadBytes(path);
  sim::ResetToDefault();
  {
    TRecordingRig recording(path);
    QuickRun(recording);
    EXPECT_EQ(recording.Rig.ResultLines()[0], "Overall: PASS");
    const auto outcomes = recording.Outcomes();
    ASSERT_EQ(outcomes.size(), 2u);  // opening the file, then the run
    for (const auto& outcome : outcomes) {
      EXPECT_FALSE(outcome.Recorded);
      EXPECT_THAT(outcome.Reason, testing::HasSubstr(GetParam().Reason));
    }
    EXPECT_EQ(outcomes[1].RunId, recording.Sink.Last->RunId);
  }
  EXPECT_EQ(ReadBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFileTest,
    testing::Values(TUnreadableCase{"NotADatabase",
                                    [](const std::string& path) { WriteBytes(path, std::string(8192, 'J') + "unk"); },
                                    "is not a records file or is damaged"},
                    TUnreadableCase{"DamagedDatabase",
                                    [](const std::string& path) {
                                      { station::TRecordStore store(path); }
                                      std::string bytes = ReadBytes(path);
                                      for (size_t i = 100; i < bytes.size(); i += 7) bytes[i] = '\xA5';
                                      WriteBytes(path, bytes);
                                    },
                                    "damaged"},
                    TUnreadableCase{"AnotherProgramsDatabase",
                                    [](const std::string& path) { Sql(path, "CREATE TABLE invoices (id INTEGER)"); },
                                    "not a station's records"},
                    TUnreadableCase{"NewerSchema",
                                    [](const std::string& path) {
                                      { station::TRecordStore store(path); }
                                      Sql(path, "UPDATE meta SET value = '99' WHERE key = 'schema_version'");
                                      Sql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
                                    },
                                    "newer station (schema 99; this station knows up to " +
                                        std::to_string(station::kSchemaVersion) + ")"}),
    [](const auto& info) { return info.param.Name; });

// A file of the first schema is brought up to date in place: what it held
// stays, its finished runs wait for the line's database, and they were made
// on no plan.
TEST(RecordSchemaTest, FileOfTheFirstSchemaIsMigrated) {
  TTempDir dir;
  const std::string path = dir.File("records.sqlite");
  sim::ResetToDefault();
  {
    TRecordingRig first(path);
    QuickRun(first);
    QuickRun(first);
  }
  Sql(path,
      "DROP TABLE line_plans; ALTER TABLE runs DROP COLUMN plan_version; "
      "DROP TABLE line_pending; DROP TABLE people; DROP TABLE events; DROP TABLE events_pending; DROP INDEX "
      "runs_by_badge; ALTER TABLE runs DROP COLUMN badge; ALTER TABLE runs DROP COLUMN person_role; ALTER TABLE runs "
      "DROP COLUMN signed_in; ALTER TABLE runs DROP COLUMN engineering; DROP INDEX runs_by_plan; ALTER TABLE runs DROP "
      "COLUMN plan_name; ALTER TABLE runs "
      "DROP COLUMN plan_digest; ALTER TABLE runs DROP COLUMN fixture_notice; UPDATE meta SET value = '1' WHERE key "
      "= 'schema_version'");
  {
    station::TRecordStore store(path);
    EXPECT_EQ(station::SchemaVersion(store.Db()), station::kSchemaVersion);
    EXPECT_EQ(station::AsInt(store.Db().Query("SELECT COUNT(*) FROM line_pending").at(0).at(0)), 2);
    EXPECT_EQ(station::AsInt(store.Db().Query("SELECT COUNT(*) FROM runs WHERE plan_name = 'none'").at(0).at(0)), 2);
  }
  EXPECT_EQ(RunsIn(path), 2);
}

// Another station sees a session alive while its store is open, even in
// the same process, and gone once it closes.
TEST(RecordSessionTest, IsAliveWhileItsStoreIsOpenAndGoneAfter) {
  TTempDir dir;
  const std::string path = dir.File("records.sqlite");
  std::string id;
  {
    station::TSessionLock session(path);
    id = session.Id();
    EXPECT_TRUE(station::TSessionLock::IsAlive(path, id));
    EXPECT_TRUE(station::TSessionLock::IsAlive(path, id)) << "looking does not take the lock";
  }
  EXPECT_FALSE(station::TSessionLock::IsAlive(path, id));
  EXPECT_FALSE(station::TSessionLock::IsAlive(path, "../../records")) << "a session id names no other file";
}

}  // namespace
