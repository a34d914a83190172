// Detection passes over simulated benches, through the station's timer tick.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimStreams.h"
#include "StationFixture.h"

namespace {

using support::TStationRig;

using support::TSlot;

// A bench and all that one detection pass should publish about it. An index of -1 stands for no
// usable board.
struct TDetectCase {
  const char* Name;
  std::vector<TSlot> Slots;
  std::vector<int> QueryFails;  // boards whose QueryDeviceInfo fails
  std::string RefLabel, TestLabel;
  bool RunAllEnabled;
  int RefIndex, UutIndex;
  // Bit 0 is set when the reference board is present and bit 1 when exactly one accepted board
  // under test is, so 3 means both; the cases enable the run button at 3 only.
  uint8_t State;
  // Compared only when a board under test is expected; in the rows with `UutIndex` -1 these two
  // values have no effect.
  bool CanRead, CanWrite;
};
void PrintTo(const TDetectCase& c, std::ostream* os) { *os << c.Name; }

class DetectionTest : public testing::TestWithParam<TDetectCase> {};

// The bench and its faults are set up before the rig's first tick, and that single tick must do
// the whole pass: labels, button, indices and state.
TEST_P(DetectionTest, PublishesBoardsLabelsAndState) {
  const auto& c = GetParam();
  support::PlugBench(c.Slots);
  for (int index : c.QueryFails) sim::FailCall(index, sim::TOp::opQueryDeviceInfo, 31, -1);
  TStationRig rig;
  rig.Station->CheckTimeTimer();

  const auto& d = rig.Station->Detection;
  EXPECT_EQ(rig.View.DetRefLabel, c.RefLabel);
  EXPECT_EQ(rig.View.DetTestLabel, c.TestLabel);
  EXPECT_EQ(rig.View.RunAllEnabled, c.RunAllEnabled);
  EXPECT_EQ(d.RefIndex, c.RefIndex);
  EXPECT_EQ(d.UutIndex, c.UutIndex);
  EXPECT_EQ(d.LastDetectState, c.State);
  // With no board chosen, the two capability flags are left out of the comparison, because the
  // pass promises nothing about them.
  if (c.UutIndex >= 0) {
    EXPECT_EQ(d.UutCanRead, c.CanRead);
    EXPECT_EQ(d.UutCanWrite, c.CanWrite);
  }
}

// One case replaces this with a reference board whose PID is 0x800C. It must still be taken as the
// reference only, never also as the board under test.
const sim::TBoardSpec kRef = sim::ReferenceBoard();
sim::TBoardSpec Uut(uint32_t pid) { return sim::TestBoard(pid); }

// The accepted PIDs run from 0x800C to 0x800F; 0x800B and 0x8010 test both edges. 0x800D can only
// be read from the host's side of a receiving stream, 0x800E only written. Two accepted boards
// count as none: index -1 and state 1, with only the label telling them apart. A board whose query
// fails is passed over, so it does not make a second one.
INSTANTIATE_TEST_SUITE_P(
    Benches, DetectionTest,
    testing::Values(
        TDetectCase{"NoBoards", {}, {}, "(not found)", "(none found)", false, -1, -1, 0, false, false},
        TDetectCase{"ReferenceAlone", {{0, kRef}}, {}, "FOUND @ 0", "(none found)", false, 0, -1, 1, false, false},
        TDetectCase{"ReferenceWhosePidIsAccepted",
                    {{4, sim::ReferenceBoard(0x800C)}},
                    {},
                    "FOUND @ 4",
                    "(none found)",
                    false,
                    4,
                    -1,
                    1,
                    false,
                    false},
        TDetectCase{
            "BoardUnderTestAlone", {{2, Uut(0x800C)}}, {}, "(not found)", "FOUND @ 2", false, -1, 2, 2, true, true},
        TDetectCase{"Default", {{0, kRef}, {1, Uut(0x800C)}}, {}, "FOUND @ 0", "FOUND @ 1", true, 0, 1, 3, true, true},
        TDetectCase{"Pid800DCannotSend",
                    {{5, kRef}, {9, Uut(0x800D)}},
                    {},
                    "FOUND @ 5",
                    "FOUND @ 9",
                    true,
                    5,
                    9,
                    3,
                    true,
                    false},
        TDetectCase{"Pid800ECannotReceive",
                    {{0, kRef}, {1, Uut(0x800E)}},
                    {},
                    "FOUND @ 0",
                    "FOUND @ 1",
                    true,
                    0,
                    1,
                    3,
                    false,
                    true},
        TDetectCase{
            "Pid800F", {{0, kRef}, {31, Uut(0x800F)}}, {}, "FOUND @ 0", "FOUND @ 31", true, 0, 31, 3, true, true},
        TDetectCase{"TwoAccepted",
                    {{0, kRef}, {1, Uut(0x800C)}, {2, Uut(0x800D)}},
                    {},
                    "FOUND @ 0",
                    "(too many found)",
                    false,
                    0,
                    -1,
                    1,
                    true,
                    false},
        TDetectCase{"UnknownPidsIgnored",
                    {{0, kRef}, {1, Uut(0x800B)}, {2, Uut(0x8010)}, {3, Uut(0x800D)}},
                    {},
                    "FOUND @ 0",
                    "FOUND @ 3",
                    true,
                    0,
                    3,
                    3,
                    true,
                    false},
        TDetectCase{"OnlyUnknownPids",
                    {{0, kRef}, {1, Uut(0x1234)}},
                    {},
                    "FOUND @ 0",
                    "(none found)",
                    false,
                    0,
                    -1,
                    1,
                    false,
                    false},
        TDetectCase{"QueryFailingBoardIgnored",
                    {{0, kRef}, {1, Uut(0x800C)}, {2, Uut(0x800E)}},
                    {1},
                    "FOUND @ 0",
                    "FOUND @ 2",
                    true,
                    0,
                    2,
                    3,
                    false,
                    true}),
    [](const auto& info) { return info.param.Name; });

TEST(DetectionTest, ClosesAllIndicesThenEnumerates) {
  sim::ResetToDefault();
  TStationRig rig;
  // Whatever building the rig called is dropped, so the trace starts with the tick.
  sim::ClearTrace();
  rig.Station->CheckTimeTimer();
  const auto trace = sim::TraceLines();
  // 32 closes, one enumeration with one search for the reference board, and one query make 35
  // lines. It is an assertion because the lines are then read by index.
  ASSERT_EQ(trace.size(), 32u + 2u + 1u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(trace[i], "TORVEL_CloseDevice(" + std::to_string(i) + ") = 0");
  // One bit per index: 0x3 stands for boards 0 and 1.
  EXPECT_EQ(trace[32], "GetDevices() = 0x00000003");
  // The reference board is recognised by its EEPROM data, not its PID. Only the remaining board is
  // then asked for its PID, which is why index 0 has no query in the trace.
  EXPECT_EQ(trace[33], "GetDeviceByEEPROMData(0, 4, 01 D0 01 61) = 0");
  EXPECT_EQ(trace[34], "QueryDeviceInfo(1, pid=0x800C) = 0");
}

// The label still holds the text the rig's view starts with, which shows that the pass did not
// even publish "(not found)".
TEST(DetectionTest, DisabledTimerDetectsNothing) {
  sim::ResetToDefault();
  TStationRig rig;
  rig.Station->Status.TimerEnabled = false;
  sim::ClearTrace();
  rig.Station->CheckTimeTimer();
  EXPECT_TRUE(sim::Trace().empty());
  EXPECT_EQ(rig.View.DetRefLabel, "DetRefLabel");
}

// The banner keeps a verdict until a board comes or goes.
struct TBannerCase {
  const char* Name;
  // Changes the bench between two ticks, so detection sees only the end result and none of the
  // steps in between.
  void (*Between)();
  station::TTestState After;
};
void PrintTo(const TBannerCase& c, std::ostream* os) { *os << c.Name; }

class BannerResetTest : public testing::TestWithParam<TBannerCase> {};

TEST_P(BannerResetTest, ChangeOfPresenceResetsTheBanner) {
  sim::ResetToDefault();
  TStationRig rig;
  // The first pass counts as a change and would reset the banner, so it has to come before the
  // verdict is set.
  rig.Station->CheckTimeTimer();
  rig.Station->Banner.SetStatus(station::tsPassed);
  GetParam().Between();
  rig.Station->CheckTimeTimer();
  EXPECT_EQ(rig.Station->Banner.BannerState(), GetParam().After);
}

// What counts is the detection state, not which board is there. Plugging a second accepted board
// takes the state from 3 to 1, as unplugging the only one does, and the banner goes idle.
INSTANTIATE_TEST_SUITE_P(
    Benches, BannerResetTest,
    testing::Values(TBannerCase{"NothingChanged", [] {}, station::tsPassed},
                    TBannerCase{"BoardUnderTestUnplugged", [] { sim::Unplug(1); }, station::tsIdle},
                    TBannerCase{"ReferenceUnplugged", [] { sim::Unplug(0); }, station::tsIdle},
                    TBannerCase{"SecondBoardPlugged", [] { sim::Plug(2, sim::TestBoard(0x800F)); }, station::tsIdle},
                    TBannerCase{"BoardUnderTestSwapped",
                                [] {
                                  // Both happen within one interval: the state is 3 before and 3
                                  // after, so the verdict stays although the board is now at index
                                  // 3.
                                  sim::Unplug(1);
                                  sim::Plug(3, sim::TestBoard(0x800D));
                                },
                                station::tsPassed}),
    [](const auto& info) { return info.param.Name; });

TEST(DetectionTest, FirstPassCountsAsChangeAndWritesDescriptionsOnce) {
  sim::ResetToDefault();
  TStationRig rig;
  EXPECT_TRUE(rig.ResultLines().empty());  // empty until the first tick
  rig.Station->CheckTimeTimer();
  EXPECT_THAT(rig.ResultLines(),
              testing::ElementsAre("Test 0 => Test board writing to reference board (1MHz clock source).",
                                   "Test 1 => Test board (1MHz clock source) writing to reference board.",
                                   "Test 2 => Reference board writing to test board (1MHz clock source).",
                                   "Test 3 => Reference board (1MHz clock source) writing to test board.",
                                   "Streaming Size: 65536 words"));
  // Nothing changed since the first pass, so the descriptions are not written again and the log
  // stays at five lines.
  rig.Station->CheckTimeTimer();
  EXPECT_EQ(rig.ResultLines().size(), 5u);
}

}  // namespace
