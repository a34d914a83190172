// Plans published from the line, on the test command's PostgreSQL server:
// each publication a new version of its name, two at once taking turns,
// on record as an event; a station following the name takes the newest,
// keeps a copy in its records and tells its row on the line which version
// it runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "LineServer.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "records/Events.h"
#include "records/LinePlans.h"
#include "records/LineUploader.h"
#include "records/RecordStore.h"

namespace {

using station::TLinePlan;
using support::TLineServer;

// Bounds each wait in this file, so a plan or a row that never comes fails the test and does not
// hang it.
constexpr auto kPatience = std::chrono::seconds(30);

TLinePlan Plan(const std::string& name, const std::string& body) {
  TLinePlan plan;
  plan.Name = name;
  plan.Body = body;
  // As long as a SHA-256 in hex but made from the body's first character: "b{}" gives 64 times b.
  // Bodies in one test need different first letters if their digests are to be told apart.
  plan.Digest = std::string(64, body.empty() ? '0' : body[0]);
  plan.PublishedBy = "Eve Roy (badge 300)";
  plan.PublishedAtMs = station::UtcNowMs();
  return plan;
}

station::TStationEvent Publication() {
  // The text given here becomes the end of the recorded detail; PublishPlan puts the plan's name,
  // version and digest in front of it.
  station::TStationEvent event = station::NewEvent("bench-1", station::events::kPlanPublished, "from bench-1");
  event.Badge = "300";
  event.Name = "Eve Roy";
  event.Role = "engineer";
  return event;
}

class LinePlanTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TLineServer::Available())
      GTEST_SKIP() << "no test PostgreSQL server: ./test starts one (scripts/pg-test-server)";
    Server_ = std::make_unique<TLineServer>();
    // Makes the tables once per test, so that Line() can open the database without making them.
    station::OpenLineDatabase(Server_->Address(), true);
  }
  // Each call opens a new connection, which lets several threads publish without sharing one.
  std::unique_ptr<station::TDatabase> Line() { return station::OpenLineDatabase(Server_->Address(), false); }

  support::TTempDir Dir_;
  std::unique_ptr<TLineServer> Server_;
};

TEST_F(LinePlanTest, EachPublicationIsTheNextVersionOnRecord) {
  auto line = Line();
  // A name never published gives no plan, not an error.
  EXPECT_EQ(station::NewestPlan(*line, "full-test"), std::nullopt);
  EXPECT_EQ(station::PublishPlan(*line, Plan("full-test", "a{}"), Publication()), 1);
  EXPECT_EQ(station::PublishPlan(*line, Plan("full-test", "b{}"), Publication()), 2);
  EXPECT_EQ(station::PublishPlan(*line, Plan("quick", "c{}"), Publication()), 1) << "each name counts its own";

  const auto newest = station::NewestPlan(*line, "full-test");
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->Version, 2);
  EXPECT_EQ(newest->Body, "b{}");
  EXPECT_EQ(newest->Digest, std::string(64, 'b'));
  EXPECT_EQ(newest->PublishedBy, "Eve Roy (badge 300)");
  // Counts the event for version 2 by its full text, so the version and digest on record must be
  // those of the plan stored.
  EXPECT_EQ(Server_->Count("SELECT COUNT(*) FROM events WHERE kind = 'plan published' AND badge = '300' AND detail = "
                           "'full-test version 2 (SHA-256 " +
                           std::string(64, 'b') + "), from bench-1'"),
            1);
}

TEST_F(LinePlanTest, PublicationsAtOnceTakeTurns) {
  std::vector<std::thread> engineers;
  // Sized before the threads start: each writes its own element, and the vector never moves, so no
  // lock is needed.
  std::vector<int> versions(8);
  for (size_t i = 0; i < versions.size(); ++i)
    engineers.emplace_back(
        [&, i] { versions[i] = station::PublishPlan(*Line(), Plan("full-test", "x"), Publication()); });
  for (auto& engineer : engineers) engineer.join();
  // Which thread gets which number is left to chance, so they are sorted first. Two publications
  // given the same version, or a skipped one, would break the run from 1 to 8.
  std::sort(versions.begin(), versions.end());
  EXPECT_THAT(versions, testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
}

// The uploader hands over each newer version once, keeps a copy of it in
// the records, and the station's row says which version it runs.
TEST_F(LinePlanTest, AFollowingStationTakesTheNewestAndKeepsACopy) {
  const std::string records = Dir_.File("records.sqlite");
  { station::TRecordStore made(records); }
  auto line = Line();
  station::PublishPlan(*line, Plan("full-test", "a{}"), Publication());
  station::PublishPlan(*line, Plan("full-test", "b{}"), Publication());

  station::TLineUploaderOptions quick;
  quick.Poll = std::chrono::milliseconds(100);
  station::TLineUploader uploader(records, Server_->Address(), quick);
  // The station says it already has version 1. The newest is 2 by now, so 2 is what it should be
  // handed.
  uploader.FollowPlan("full-test", 1);
  station::TStationState state;
  state.Station = "bench-1";
  state.PlanName = "full-test";
  state.PlanVersion = 1;
  uploader.SetStationState(state);

  // Asks again and again, because the uploader fetches plans on its own thread. At the deadline it
  // returns an empty optional, spelled out so that both returns have one type, and the caller's
  // ASSERT fails.
  const auto taken = [&] {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto plan = uploader.TakeNewPlan()) return plan;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::optional<TLinePlan>();
  };
  auto plan = taken();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Version, 2);
  EXPECT_EQ(plan->Body, "b{}");
  EXPECT_EQ(uploader.TakeNewPlan(), std::nullopt) << "handed over once";

  station::PublishPlan(*line, Plan("full-test", "c{}"), Publication());
  plan = taken();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Version, 3);
  {
    const auto copies = station::OpenRecordsForUpload(records);
    // The copy is read with the same NewestPlan as the line, here on the station's own file, so it
    // must also be found by name.
    const auto copy = station::NewestPlan(*copies, "full-test");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Version, 3);
    EXPECT_EQ(copy->Body, "c{}");
  }
  // Taking a plan does not change the state: the station reports the new version itself once it
  // runs it.
  state.PlanVersion = 3;
  uploader.SetStationState(state);
  ASSERT_TRUE(uploader.WaitUpToDate(kPatience));
  // Being up to date is not relied on to mean that the station's row has been written, so the row
  // is polled for separately.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (Server_->Count("SELECT COUNT(*) FROM stations WHERE station = 'bench-1' AND plan_version = 3") == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Server_->Count("SELECT plan_version FROM stations WHERE station = 'bench-1'"), 3);
}

}  // namespace
