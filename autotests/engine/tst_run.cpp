// Runs on simulated benches, compared line by line with the whole result log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "StationFixture.h"
#include "platform/TimerResolution.h"

namespace {

using Lines = std::vector<std::string>;
using support::TStationRig;

// Detects on the bench as it stands, applies `fault`, and runs.
struct TRun {
  // The order matters. The options are set first, detection then finds the boards, and only after
  // that is the fault applied, so it strikes the run and not the detection. Clearing the trace
  // last leaves just the run's own calls in it.
  explicit TRun(
      bool dioConfig = false, bool slowDio = false, std::function<void()> fault = [] {}) {
    rig.View.DioConfig = dioConfig;
    rig.View.SlowDio = slowDio;
    // Without this tick the click finds no boards, even on a full bench, as
    // RunClickedBeforeTheFirstDetectionDoesNotStart shows.
    rig.Station->CheckTimeTimer();
    // A stale PASS makes the later banner checks meaningful: a refused run has to turn it to idle
    // and an aborted one to failed.
    rig.Station->Banner.SetStatus(station::tsPassed);  // a verdict from an earlier run
    fault();
    sim::ClearTrace();
    rig.Station->TestButtonClick(false);
  }
  TStationRig rig;
};

// Unplugged holds bench positions: 0 is the reference board, 1 the board under test.
struct TPresenceCase {
  const char* Name;
  std::vector<int> Unplugged;
  std::string Line;
};
void PrintTo(const TPresenceCase& c, std::ostream* os) { *os << c.Name; }

class PresenceTest : public testing::TestWithParam<TPresenceCase> {};

// The boards are unplugged before TRun is built, so its detection already sees the incomplete
// bench.
TEST_P(PresenceTest, RunDoesNotStartWithoutBothBoards) {
  sim::ResetToDefault();
  for (int index : GetParam().Unplugged) sim::Unplug(index);
  TRun run;
  EXPECT_EQ(run.rig.ResultLines(), Lines{GetParam().Line});
  // TRun had set the banner to passed, so idle here means the refused run dropped the earlier
  // verdict.
  EXPECT_EQ(run.rig.Station->Banner.BannerState(), station::tsIdle);
  // The detection timer must stay on after a refusal, or a board plugged in later would go
  // unnoticed.
  EXPECT_TRUE(run.rig.View.TimerEnabled);
  EXPECT_TRUE(sim::Trace().empty());
}

// With both boards absent only the reference is reported: one line, not two.
INSTANTIATE_TEST_SUITE_P(Benches, PresenceTest,
                         testing::Values(TPresenceCase{"NoReference", {0}, "No reference board found."},
                                         TPresenceCase{"NoBoards", {0, 1}, "No reference board found."},
                                         TPresenceCase{"NoBoardUnderTest", {1}, "No board under test found."}),
                         [](const auto& info) { return info.param.Name; });

// The bench is complete, but no detection tick has come yet. The station goes by what it last
// detected, so it refuses as if the reference were absent and makes no traced call.
TEST(RunTest, RunClickedBeforeTheFirstDetectionDoesNotStart) {
  sim::ResetToDefault();
  TStationRig rig;
  sim::ClearTrace();
  rig.Station->TestButtonClick(false);
  EXPECT_EQ(rig.ResultLines(), Lines{"No reference board found."});
  EXPECT_TRUE(sim::Trace().empty());
}

// Even with no section selected the log has a "Fast DIO: PASS" line and the run ends as passed.
// The buffers exist for the run only, so the pointer must be null once it is over.
TEST(RunTest, CleanRunWithEverythingClearPasses) {
  sim::ResetToDefault();
  TRun run;
  EXPECT_EQ(run.rig.ResultLines(), (Lines{"Overall: PASS", "", "", "", "Fast DIO: PASS", "", ""}));
  EXPECT_EQ(run.rig.DetailLines(), (Lines{"Memo1", "Passed"}));
  EXPECT_EQ(run.rig.Station->Banner.BannerState(), station::tsPassed);
  EXPECT_TRUE(run.rig.View.RunningWhilePumping);
  EXPECT_FALSE(run.rig.View.Running);
  EXPECT_TRUE(run.rig.View.TimerEnabled);
  EXPECT_EQ(run.rig.Station->Status.Buffers, nullptr);
}

// The boards are configured twice, before the stream check and again at the end of the run, and
// each time the reference goes first. The stream check opens and closes one board before it
// touches the other.
TEST(RunTest, TraceOfCleanRunWithConfiguration) {
  sim::ResetToDefault();
  TRun run(true);
  EXPECT_EQ(run.rig.ResultLines(), (Lines{"Overall: PASS", "", "Basic Config: ", "", "", "Fast DIO: PASS", "", ""}));
  EXPECT_EQ(sim::TraceLines(), (Lines{
                                   "DIO_ConfigureEx(0, 0x08, 0xFFFFFFFF, 0xFF) = 0",
                                   "DIO_ConfigureEx(1, 0x04, 0xFFFFFFFF, 0xFF) = 0",
                                   "DIO_StreamOpen(0, send) = 0",
                                   "DIO_StreamClose(0) = 0",
                                   "DIO_StreamOpen(1, receive) = 0",
                                   "DIO_StreamClose(1) = 0",
                                   "DIO_ConfigureEx(0, 0x08, 0xFFFFFFFF, 0xFF) = 0",
                                   "DIO_ConfigureEx(1, 0x04, 0xFFFFFFFF, 0xFF) = 0",
                               }));
}

// By default the reference sends and the board under test receives. A board that cannot receive
// turns both directions round, while the reference is still opened first.
TEST(RunTest, StreamCheckOpensTheWayTheBoardUnderTestCanStream) {
  sim::ResetToDefault();
  sim::Plug(1, sim::TestBoard(0x800E));  // cannot receive
  TRun run;
  EXPECT_EQ(sim::TraceLines(), (Lines{"DIO_StreamOpen(0, receive) = 0", "DIO_StreamClose(0) = 0",
                                      "DIO_StreamOpen(1, send) = 0", "DIO_StreamClose(1) = 0"}));
  EXPECT_EQ(run.rig.Station->Banner.BannerState(), station::tsPassed);
}

// Result is the complete log, so a case also proves which later steps did not run.
struct TAbortCase {
  const char* Name;
  bool DioConfig;
  std::function<void()> Fault;
  Lines Result;
};
void PrintTo(const TAbortCase& c, std::ostream* os) { *os << c.Name; }

class AbortTest : public testing::TestWithParam<TAbortCase> {};

TEST_P(AbortTest, EndsTheSequenceWithFail) {
  sim::ResetToDefault();
  // Slow DIO is switched on in each case. A log without a "Slow DIO:" heading therefore shows that
  // the sequence stopped before that section, which holds for all cases but
  // FinalConfigurationFails.
  TRun run(GetParam().DioConfig, true, GetParam().Fault);
  EXPECT_EQ(run.rig.ResultLines(), GetParam().Result);
  EXPECT_EQ(run.rig.Station->Banner.BannerState(), station::tsFailed);
  EXPECT_TRUE(run.rig.View.TimerEnabled);
}

using sim::TOp;

// FinalConfigurationFails lets 1 + 4 configure calls through and fails the sixth: one call belongs
// to the basic configuration and four to slow DIO, a set-up and a tear-down for each of its two
// sub-tests. The final configuration is tried even after an abort. A fault that strikes once
// leaves no second error there, but a removed reference fails again, so its two error lines appear
// twice. A failed stream close also marks "Basic Config" as FAIL when configuration was selected.
INSTANTIATE_TEST_SUITE_P(
    Faults, AbortTest,
    testing::Values(TAbortCase{"ReferenceConfigurationFails",
                               true,
                               [] { sim::FailCall(0, TOp::opConfigureEx, 5); },
                               {"Overall: FAIL", "", "Basic Config: FAIL",
                                "Error 5 while configuring DIO (OutMask=8, TriMask=FF) on REFERENCE board.",
                                "This isn't going to work.", "", ""}},
                    TAbortCase{"BoardUnderTestConfigurationFails",
                               true,
                               [] { sim::FailCall(1, TOp::opConfigureEx, 5); },
                               {"Overall: FAIL", "", "Basic Config: FAIL",
                                "Error 5 while configuring DIO (OutMask=4, TriMask=FF) on board under test.",
                                "This isn't going to work.", "", ""}},
                    TAbortCase{"FinalConfigurationFails",
                               true,
                               [] { sim::FailCall(1, TOp::opConfigureEx, 5, 1, 1 + 4); },
                               {"Overall: FAIL", "", "Basic Config: ", "", "Slow DIO:", "Write ABC, Read D: PASS",
                                "Write D, Read ABC: PASS", "", "Fast DIO: PASS", "",
                                "Error 5 while configuring DIO (OutMask=4, TriMask=FF) on board under test.", ""}},
                    TAbortCase{"ReferenceStreamOpenFails",
                               false,
                               [] { sim::FailCall(0, TOp::opStreamOpen, 5); },
                               {"Overall: FAIL", "", "Error 5 while opening stream on REFERENCE board.",
                                "This isn't going to work.", "", ""}},
                    TAbortCase{"BoardUnderTestStreamOpenFails",
                               false,
                               [] { sim::FailCall(1, TOp::opStreamOpen, 5); },
                               {"Overall: FAIL", "", "Error 5 while opening stream on board under test.",
                                "This isn't going to work.", "", ""}},
                    TAbortCase{"ReferenceCloseFails",
                               false,
                               [] { sim::FailCall(0, TOp::opStreamClose, 6); },
                               {"Overall: FAIL", "", "Error 6 closing stream on REFERENCE board.",
                                "This isn't going to work.", "", ""}},
                    TAbortCase{"BoardUnderTestCloseFails",
                               true,
                               [] { sim::FailCall(1, TOp::opStreamClose, 6); },
                               {"Overall: FAIL", "", "Basic Config: FAIL",
                                "Error 6 closing stream on board under test.", "This isn't going to work.", "", ""}},
                    TAbortCase{
                        "ReferenceRemovedDuringConfiguration",
                        true,
                        [] { sim::UnplugOnCall(0, TOp::opConfigureEx, 1); },
                        {"Overall: FAIL", "", "Basic Config: FAIL",
                         "Error 1617 while configuring DIO (OutMask=8, TriMask=FF) on REFERENCE board.",
                         "Disconnected during configuring DIO (OutMask=8, TriMask=FF) on REFERENCE board.",
                         "This isn't going to work.", "",
                         "Error 1617 while configuring DIO (OutMask=8, TriMask=FF) on REFERENCE board.",
                         "Disconnected during configuring DIO (OutMask=8, TriMask=FF) on REFERENCE board.", ""}}),
    [](const auto& info) { return info.param.Name; });

// A run raises the system timer's resolution for as long as it lasts, and
// only then: an idle station never keeps it raised.
int gRaised = 0, gRestored = 0;

// The two hooks are static and shared by the whole test program, so they are saved here and put
// back at the end.
TEST(RunTest, RaisesTheTimerResolutionForTheRunOnly) {
  const auto raise = station::TTimerResolution::Raise;
  const auto restore = station::TTimerResolution::Restore;
  // Only calls with a period of 1 ms are counted, so a raise or restore with another value would
  // leave its counter at 0 and fail the test. The counters are globals because a lambda that
  // captures nothing can stand in for a plain function.
  station::TTimerResolution::Raise = [](unsigned ms) { gRaised += ms == 1; };
  station::TTimerResolution::Restore = [](unsigned ms) { gRestored += ms == 1; };
  gRaised = gRestored = 0;
  sim::ResetToDefault();
  support::TStationRig rig;
  rig.SetUpFullRun();
  // -1 is a value the counters cannot take, so it would show that the pump never ran during the
  // run.
  int raisedWhileRunning = -1, restoredWhileRunning = -1;
  // Sampling from the pump reads the counters in the middle of the run: one raise made, no restore
  // yet.
  rig.View.OnPump = [&] {
    raisedWhileRunning = gRaised;
    restoredWhileRunning = gRestored;
  };
  rig.Run(false);
  EXPECT_EQ(raisedWhileRunning, 1);
  EXPECT_EQ(restoredWhileRunning, 0);
  EXPECT_EQ(gRaised, 1);
  EXPECT_EQ(gRestored, 1);

  // Detection ticks and a run refused for a missing board leave it alone.
  sim::Unplug(1);
  rig.Run(false);
  rig.Station->CheckTimeTimer();
  EXPECT_EQ(gRaised, 1);
  EXPECT_EQ(gRestored, 1);
  // EXPECT checks don't leave the function, so these lines are reached even after a failed one and
  // later tests get the real hooks back.
  station::TTimerResolution::Raise = raise;
  station::TTimerResolution::Restore = restore;
}

}  // namespace
