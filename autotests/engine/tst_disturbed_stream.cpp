// A run that leaves a stream disturbed leaves words in a FIFO; the next run
// clears both boards' FIFOs before its first section, so that the next board
// is not failed by the last one's leftovers. A run after a clean run makes
// the very calls it always made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "RunLogs.h"
#include "StationFixture.h"

namespace {

using sim::TOp;
using support::Lines;
using support::TStationRig;

const Lines kClearingLines{"Clearing Board Under Test (1) FIFO", "Clearing Reference Board (0) FIFO",
                           "Clearing Board Under Test (1) FIFO"};
const Lines kClearingCalls{"TORVEL_ClearFIFO(1, 1) = 0", "TORVEL_ClearFIFO(0, 1) = 0", "TORVEL_ClearFIFO(1, 1) = 0"};

// The calls of a full run, started after a detection pass; sorted, since the
// two workers of a test interleave their calls at moments of their own.
Lines SortedTraceOfAFullRun(TStationRig& rig) {
  rig.Run(false, [] { sim::ClearTrace(); });
  EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
  Lines trace = sim::TraceLines();
  std::sort(trace.begin(), trace.end());
  return trace;
}

size_t CountClears(const Lines& trace) {
  return std::count_if(trace.begin(), trace.end(),
                       [](const std::string& line) { return line.rfind("TORVEL_ClearFIFO(", 0) == 0; });
}

struct TDisturbCase {
  const char* Name;
  std::function<void(TStationRig&)> Choices;  // of the faulted run; a full run when empty
  std::function<void()> Fault;
  std::function<void()> Mend;  // the operator mends the bench, but clears no FIFO
};
void PrintTo(const TDisturbCase& c, std::ostream* os) { *os << c.Name; }

class DisturbedStreamTest : public testing::TestWithParam<TDisturbCase> {};

TEST_P(DisturbedStreamTest, NextRunClearsBothFifosFirstAndPasses) {
  const TDisturbCase& c = GetParam();
  sim::ResetToDefault();
  TStationRig rig;
  if (c.Choices)
    c.Choices(rig);
  else
    rig.SetUpFullRun();
  rig.Run(false, c.Fault);
  ASSERT_TRUE(support::WaitForWorkersToEnd());
  ASSERT_TRUE(rig.Station->Status.StreamDisturbed);

  sim::ClearFaults(0);
  sim::ClearFaults(1);
  if (c.Mend) c.Mend();
  rig.Station->CheckTimeTimer();
  rig.SetUpFullRun();
  const int detailBefore = rig.Station->DetailLog.Lines().Count();
  rig.Run(false, [] { sim::ClearTrace(); });

  const Lines result = rig.ResultLines();
  EXPECT_EQ(result[0], "Overall: PASS");
  EXPECT_EQ(result[result.size() - 2], "FIFO sizes match.");
  const Lines detail = rig.DetailLines();
  EXPECT_EQ(Lines(detail.begin() + detailBefore, detail.begin() + detailBefore + 3), kClearingLines);
  const Lines trace = sim::TraceLines();
  EXPECT_EQ(Lines(trace.begin(), trace.begin() + 3), kClearingCalls);
  EXPECT_FALSE(rig.Station->Status.StreamDisturbed);
}

void FifoCheckOnly(TStationRig& rig) { rig.View.FifoSize = true; }

INSTANTIATE_TEST_SUITE_P(
    Disturbances, DisturbedStreamTest,
    testing::Values(
        // Test 0: the board under test writes, the reference board reads.
        TDisturbCase{"WriteFrameCallFails", {}, [] { sim::FailCall(1, TOp::opStreamFrame, 31); }, {}},
        TDisturbCase{"ReadFrameCallFails", {}, [] { sim::FailCall(0, TOp::opStreamFrame, 31); }, {}},
        TDisturbCase{"FastDioLocksUp", {}, [] { sim::SetStalled(0, true); }, {}},
        TDisturbCase{"BoardUnderTestRemovedWhileStreaming",
                     {},
                     [] { sim::UnplugOnCall(1, TOp::opStreamFrame, 1); },
                     [] { sim::Plug(1, sim::TestBoard()); }},
        // The fill's frames on the board under test start after the ten calls
        // of the four streaming tests.
        TDisturbCase{"BoardUnderTestRemovedInTheFifoCheck",
                     {},
                     [] { sim::UnplugOnCall(1, TOp::opStreamFrame, 20); },
                     [] { sim::Plug(1, sim::TestBoard()); }},
        // The writer's last call is released, and nothing comes back.
        TDisturbCase{"FifoReadBackCutShort", FifoCheckOnly, [] { sim::Disconnect(); }, [] { sim::Connect(0, 1); }},
        TDisturbCase{"FifoReadBackCallFails", FifoCheckOnly, [] { sim::FailCall(0, TOp::opStreamFrame, 31); }, {}}),
    [](const auto& info) { return info.param.Name; });

TEST(StreamDisturbanceTest, RunAfterACleanRunMakesTheSameCallsAsEver) {
  sim::ResetToDefault();
  TStationRig fresh;
  fresh.SetUpFullRun();
  const Lines first = SortedTraceOfAFullRun(fresh);
  EXPECT_EQ(CountClears(first), 0u);

  sim::ResetToDefault();
  TStationRig rig;
  rig.SetUpFullRun();
  rig.Run(false, [] { sim::FailCall(1, TOp::opStreamFrame, 31); });
  sim::ClearFaults(1);
  EXPECT_EQ(CountClears(SortedTraceOfAFullRun(rig)), 3u);
  EXPECT_EQ(SortedTraceOfAFullRun(rig), first);
}

TEST(StreamDisturbanceTest, RefusedRunKeepsTheClearingForTheNextRun) {
  sim::ResetToDefault();
  TStationRig rig;
  rig.SetUpFullRun();
  rig.Run(false, [] { sim::SetStalled(0, true); });
  ASSERT_TRUE(support::WaitForWorkersToEnd());
  sim::ClearFaults(0);
  sim::Unplug(1);
  rig.Run(false);
  EXPECT_EQ(rig.ResultLines(), Lines{"No board under test found."});
  EXPECT_TRUE(rig.Station->Status.StreamDisturbed);
}

}  // namespace
