// Supervision of the stream workers on the virtual clock: the re-run warning,
// the three lock-ups, and a worker abandoned after a lock-up that outlives its
// run and its station.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "RunLogs.h"
#include "SimStreams.h"
#include "StationFixture.h"
#include "devices/TorvelApi.h"

namespace {

using sim::TOp;
using support::Cat;
using support::Lines;
using support::Loop;
using support::TStationRig;
using support::TVirtualClock;

const std::string kDescription0 = "Test 0 => Test board writing to reference board (1MHz clock source).";
const std::string kWarning = "\tIf this doesn't lock up, the test may need to be re-run...";
const Lines kPleaseUnplug{"", "PLEASE UNPLUG. The test can't continue.", "",
                          "If this happens too many times, you'll also need to close and rerun this test, or "
                          "it'll crash/lock up/etc."};

const Lines kWholeFrame = support::WholeFrame("REFERENCE board");

Lines FifoMismatch(const std::string& measured) {
  return {"Warning:",
          "FIFO size mismatch detected!",
          "Reference board FIFO: 8kB",
          "Bytes assumed held in other EP buffers: 3.5kB",
          "Board under test FIFO: " + measured + "kB measured, expected 128kB from PID.",
          "Board under test may need to be re-Stamplered!"};
}

// The stalled writer wrote no frame: the report reads as a measurement, and
// says it was none.
const Lines kNothingMeasured = Cat(
    {{"Checking FIFO sizes..."}, FifoMismatch("-11.5"), {"No frame went through: the FIFO size was not measured."}});

Lines WithoutWriterLines(const Lines& lines) { return support::SplitWriterLines(lines).Rest; }

TEST(SupervisionTest, TestTakingFiveSecondsWarnsOnce) {
  sim::ResetToDefault();
  TStationRig rig;
  rig.View.Single = 0;
  rig.View.OnPump = [&] {
    if (rig.Clock.Now() >= 5 * TVirtualClock::kFrequency) sim::SetStalled(0, false);
  };
  rig.Run(true, [] { sim::SetStalled(0, true); });
  EXPECT_EQ(WithoutWriterLines(rig.ResultLines()),
            Cat({{"Overall: PASS", "", "", "", "Fast DIO: PASS", "PASS", kDescription0},
                 Loop(0),
                 {kWarning},
                 kWholeFrame,
                 Loop(1),
                 kWholeFrame,
                 Loop(2),
                 kWholeFrame,
                 Loop(3),
                 kWholeFrame,
                 {"", ""}}));
  EXPECT_GE(rig.Clock.Now(), 5 * TVirtualClock::kFrequency);
}

struct TLockUpCase {
  const char* Name;
  std::function<void()> Fault;
  Lines Before;  // the read worker's lines before the warning
  std::string LockUpLine;
  Lines Fifo;  // the FIFO check, on the devices the lock-up closed
  Lines Late;  // what the released read worker queues after the run
};
void PrintTo(const TLockUpCase& c, std::ostream* os) { *os << c.Name; }

class LockUpTest : public testing::TestWithParam<TLockUpCase> {};

TEST_P(LockUpTest, EndsTheSequenceClosesEveryDeviceAndLetsACleanRunFollow) {
  const TLockUpCase& c = GetParam();
  sim::ResetToDefault();
  TStationRig rig;
  rig.View.RunList = {"Test 0", "Test 1"};
  rig.View.FifoSize = true;
  rig.Run(false, [&] {
    c.Fault();
    sim::ClearTrace();
  });
  // Closing every device released the abandoned workers; what they queued
  // then comes in after the run's own lines.
  ASSERT_TRUE(support::WaitForWorkersToEnd());
  rig.Flush();

  // A released reader's later frames find its stream closed (21), unless
  // one comes while the FIFO check has the stream open again: that frame
  // waits on the stalled board until the check closes it (995). Which one
  // is the scheduler's choice, so both read as 21 here.
  Lines lines = WithoutWriterLines(rig.ResultLines());
  for (size_t i = lines.size() - std::min(lines.size(), c.Late.size()) + 1; !c.Late.empty() && i < lines.size(); ++i)
    if (lines[i] == "  Error 995 reading frame from REFERENCE board.")
      lines[i] = "  Error 21 reading frame from REFERENCE board.";
  EXPECT_EQ(lines, Cat({{"Overall: FAIL", "", "", "", "Fast DIO: FAIL", "FAIL", kDescription0},
                        c.Before,
                        {kWarning},
                        {c.LockUpLine},
                        kPleaseUnplug,
                        {""},
                        c.Fifo,
                        {""},
                        c.Late}));
  // The sequence ended: no second test, no section verdict in the detail log.
  EXPECT_EQ(rig.DetailLines(), (Lines{"Memo1", "Running Test 0.", "", "-------- Test 0 --------"}));
  EXPECT_EQ(rig.Station->Banner.BannerState(), station::tsFailed);
  EXPECT_GE(rig.Clock.Now(), 32 * TVirtualClock::kFrequency);

  Lines closes;
  for (const auto& line : sim::TraceLines())
    if (line.rfind("TORVEL_CloseDevice(", 0) == 0) closes.push_back(line);
  ASSERT_EQ(closes.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(closes[i], "TORVEL_CloseDevice(" + std::to_string(i) + ") = 0");

  // Nobody clears a FIFO by hand: the run does, as the lock-up left words.
  sim::ClearFaults(0);
  sim::ClearFaults(1);
  rig.Run(false);
  EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
}

INSTANTIATE_TEST_SUITE_P(
    Branches, LockUpTest,
    testing::Values(
        TLockUpCase{"ReadThread",
                    [] { sim::SetStalled(0, true); },
                    Loop(0),
                    "DIO read thread locked up on REFERENCE board.",
                    // The stalled reader fails the read-back too.
                    Cat({{"Checking FIFO sizes...",
                          "No data came back from REFERENCE board within 4 seconds; 0 of 23 frames read back."},
                         FifoMismatch("0")}),
                    {}},
        TLockUpCase{"WriteThread",
                    [] {
                      sim::SetStalled(1, true);
                      sim::FailCall(0, TOp::opStreamFrame, 31, -1);
                    },
                    Cat({Loop(0),
                         {"  Error 31 reading frame from REFERENCE board."},
                         Loop(1),
                         {"  Error 31 reading frame from REFERENCE board."},
                         Loop(2),
                         {"  Error 31 reading frame from REFERENCE board."},
                         Loop(3),
                         {"  Error 31 reading frame from REFERENCE board."}}),
                    "DIO write thread locked up on board under test.",
                    kNothingMeasured,
                    {}},
        TLockUpCase{"BothThreads",
                    [] {
                      sim::SetStalled(0, true);
                      sim::SetStalled(1, true);
                    },
                    Loop(0), "Both DIO threads locked up.", kNothingMeasured,
                    // Not asked to stop, the reader goes on once released.
                    Cat({{"  Error 995 reading frame from REFERENCE board."},
                         Loop(1),
                         {"  Error 21 reading frame from REFERENCE board."},
                         Loop(2),
                         {"  Error 21 reading frame from REFERENCE board."},
                         Loop(3),
                         {"  Error 21 reading frame from REFERENCE board."}})}),
    [](const auto& info) { return info.param.Name; });

// Two calls stuck in the driver, beyond the reach of any close: the workers
// are abandoned, and go on after their run, and their station, are gone.
TEST(AbandonedWorkerTest, KeepsItsOwnRunsBuffersAndQueuesAfterTheStationIsGone) {
  sim::ResetToDefault();
  std::shared_ptr<station::TStreamBuffers> firstBuffers;
  std::shared_ptr<station::TWorkerContext> firstWorkers;
  {
    TStationRig rig;
    rig.View.Single = 0;
    rig.View.OnPump = [&] {
      if (!firstBuffers) firstBuffers = rig.Station->Status.Buffers;
    };
    rig.Run(true, [] {
      sim::FreezeFrameCalls(0, 1);
      sim::FreezeFrameCalls(1, 1);
    });
    EXPECT_THAT(rig.ResultLines(), testing::Contains("Both DIO threads locked up."));
    EXPECT_EQ(rig.Station->Status.Buffers, nullptr);
    firstWorkers = rig.Station->Workers;

    // A later run on the same boards, while the first run's workers are stuck.
    rig.View.OnPump = nullptr;
    rig.Run(true);
    EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
  }
  ASSERT_TRUE(firstBuffers);
  std::fill(firstBuffers->ReadBuffer.begin(), firstBuffers->ReadBuffer.end(), 0x5A5A);

  // The driver comes back to life on a fresh stream between the two boards.
  ASSERT_EQ(support::OpenStreamPair(1, 0), 0u);
  sim::Thaw(0);
  sim::Thaw(1);
  ASSERT_TRUE(support::WaitForWorkersToEnd());

  EXPECT_EQ(firstBuffers->ReadBuffer, support::AlternatingPattern(65536));
  Lines late;
  firstWorkers->LogQueue.Flush([&](const std::string& line) { late.push_back(line); });
  EXPECT_THAT(late, testing::Contains("    Successfully wrote 131072 to board under test."));
  EXPECT_EQ(std::count(late.begin(), late.end(), "    StreamFrame read 32768 from REFERENCE board"), 4);
  EXPECT_EQ(firstBuffers.use_count(), 1);
  EXPECT_EQ(firstWorkers.use_count(), 1);
}

}  // namespace
