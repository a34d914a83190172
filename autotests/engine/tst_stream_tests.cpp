// The four streaming tests' descriptions, the clock and the run list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "StationFixture.h"
#include "engine/StreamTests.h"

namespace {

using support::TStationRig;

// One row of the table below: a test number, the clock in MHz given to the whole plan, and the
// exact sentence expected.
struct TDescribeCase {
  int Test;
  int Clock;
  std::string Text;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type; a failing case then shows its numbers instead of raw bytes.
void PrintTo(const TDescribeCase& c, std::ostream* os) { *os << "test " << c.Test << " at " << c.Clock; }

class DescribeTest : public testing::TestWithParam<TDescribeCase> {};

TEST_P(DescribeTest, WordsDirectionAndClockSource) {
  station::TStreamTests plan;
  // Must come before the description, which takes its clock from the table entry; the direction is
  // passed separately.
  station::SetTestClocks(plan, GetParam().Clock);
  const int n = GetParam().Test;
  EXPECT_EQ(station::DescribeTest(plan.TestTable[n], n, station::StreamsFromReference(n)), GetParam().Text);
}

// The clock phrase follows the board that clocks: the reader in tests 0 and 2, the writer in 1 and
// 3.
INSTANTIATE_TEST_SUITE_P(
    Tests, DescribeTest,
    testing::Values(TDescribeCase{0, 1, "Test 0 => Test board writing to reference board (1MHz clock source)."},
                    TDescribeCase{1, 1, "Test 1 => Test board (1MHz clock source) writing to reference board."},
                    TDescribeCase{2, 1, "Test 2 => Reference board writing to test board (1MHz clock source)."},
                    TDescribeCase{3, 1, "Test 3 => Reference board (1MHz clock source) writing to test board."},
                    TDescribeCase{0, 12, "Test 0 => Test board writing to reference board (12MHz clock source)."},
                    TDescribeCase{3, 40, "Test 3 => Reference board (40MHz clock source) writing to test board."}));

TEST(ClockSourceTextTest, EmptyForNoClock) {
  // The leading space belongs to the clock text, so a zero clock leaves no stray space in the
  // sentence.
  EXPECT_EQ(station::ClockSourceText(0), "");
  EXPECT_EQ(station::ClockSourceText(7), " (7MHz clock source)");
}

TEST(TrackBarTest, ClockChangeClearsAndRewritesDescriptions) {
  sim::ResetToDefault();
  TStationRig rig;
  EXPECT_EQ(rig.View.Label4, "1 MHz");
  // Lets a timer tick write the 1 MHz lines first, so the clock change has something to clear.
  rig.Station->CheckTimeTimer();
  rig.View.Clock = 12;
  rig.Station->TrackBar1Change();
  EXPECT_EQ(rig.View.Label4, "12 MHz");
  // The change only clears the lines; the next tick writes them again with the new clock.
  EXPECT_TRUE(rig.ResultLines().empty());
  rig.Station->CheckTimeTimer();
  EXPECT_THAT(rig.ResultLines(),
              testing::ElementsAre("Test 0 => Test board writing to reference board (12MHz clock source).",
                                   "Test 1 => Test board (12MHz clock source) writing to reference board.",
                                   "Test 2 => Reference board writing to test board (12MHz clock source).",
                                   "Test 3 => Reference board (12MHz clock source) writing to test board.",
                                   "Streaming Size: 65536 words"));
  // A zero clock field stays zero: which board clocks is fixed per test.
  const auto& table = rig.Station->Streams.TestTable;
  // In test 0 the reader clocks, so 12 lands there and the writer's zero survives; test 1 is the
  // mirror image.
  EXPECT_EQ(table[0].ReaderClock, 12);
  EXPECT_EQ(table[0].WriterClock, 0);
  EXPECT_EQ(table[1].ReaderClock, 0);
  EXPECT_EQ(table[1].WriterClock, 12);
}

TEST(TrackBarTest, WithoutBoardsDescriptionsStillAppearWithNoDevices) {
  sim::Reset();
  TStationRig rig;
  rig.Station->CheckTimeTimer();
  // Four descriptions plus the streaming size line.
  EXPECT_EQ(rig.ResultLines().size(), 5u);
  EXPECT_EQ(rig.ResultLines()[2], "Test 2 => Reference board writing to test board (1MHz clock source).");
  for (const auto& e : rig.Station->Streams.TestTable) {
    // -1 marks a side with no device assigned.
    EXPECT_EQ(e.Reader, -1);
    EXPECT_EQ(e.Writer, -1);
  }
}

TEST(TestPlanTest, DeviceAssignmentFollowsDirection) {
  station::TStreamTests plan;
  // 5 is the reference board and 9 the board under test: test 0 writes to the reference, so its
  // reader is 5, while test 2 reads on 9.
  station::AssignAllDevices(plan, 5, 9);
  EXPECT_EQ(plan.TestTable[0].Reader, 5);
  EXPECT_EQ(plan.TestTable[1].Writer, 9);
  EXPECT_EQ(plan.TestTable[2].Reader, 9);
  EXPECT_EQ(plan.TestTable[3].Writer, 5);
}

TEST(TestPlanTest, RunListItemNumberIsTheSixthCharacter) {
  EXPECT_EQ(station::RunListTestNumber("Test 0"), 0);
  EXPECT_EQ(station::RunListTestNumber("Test 3"), 3);
  // Too short to have a sixth character, the item yields 0, the same number as "Test 0".
  EXPECT_EQ(station::RunListTestNumber("Test"), 0);
}

}  // namespace
