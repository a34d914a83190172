// The FIFO size check on simulated benches: whole result logs, the fill's
// stopping rule, bounded waits, the library trace, and a run under load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "RunLogs.h"
#include "ThroughTheHost.h"
#include "StationFixture.h"
#include "devices/TorvelApi.h"
#include "engine/FifoCheck.h"

namespace {

using sim::TOp;
using support::Cat;
using support::Lines;
using support::TStationRig;
using support::TVirtualClock;

// A run with only "CheckFifoSize" ticked: its lines around the check's.
Lines FifoRunLog(const Lines& check, const Lines& late = {}) {
  return Cat({{"Overall: PASS", "", "", "", "Fast DIO: PASS", "", "Checking FIFO sizes..."}, check, {""}, late});
}

Lines Mismatch(const std::string& endpoint, const std::string& measured, const std::string& expected) {
  return {"Warning:",
          "FIFO size mismatch detected!",
          "Reference board FIFO: 8kB",
          "Bytes assumed held in other EP buffers: " + endpoint + "kB",
          "Board under test FIFO: " + measured + "kB measured, expected " + expected + "kB from PID.",
          "Board under test may need to be re-Stamplered!"};
}

std::unique_ptr<TStationRig> RunFifoCheck(const std::function<void()>& fault = {}, const std::string& separator = ".") {
  auto rig = std::make_unique<TStationRig>();
  rig->View.FifoSize = true;
  rig->View.Separator = separator;
  rig->Run(false, fault);
  return rig;
}

struct TFifoCase {
  const char* Name;
  sim::TBoardSpec BoardUnderTest;
  std::function<void()> Fault;
  std::string Separator;
  Lines Check;
  Lines Late;  // queued by the writer, shown once the run's handler returned
};
void PrintTo(const TFifoCase& c, std::ostream* os) { *os << c.Name; }

class FifoCheckTest : public testing::TestWithParam<TFifoCase> {};

TEST_P(FifoCheckTest, ReportsWhatThePathHeld) {
  const TFifoCase& c = GetParam();
  sim::ResetToDefault();
  sim::Plug(1, c.BoardUnderTest);
  auto rig = RunFifoCheck(c.Fault, c.Separator);
  EXPECT_EQ(rig->ResultLines(), FifoRunLog(c.Check, c.Late));
  // The check reports; it does not judge the run.
  EXPECT_EQ(rig->Station->Banner.BannerState(), station::tsPassed);
}

const Lines kMatch{"FIFO sizes match."};

INSTANTIATE_TEST_SUITE_P(
    Benches, FifoCheckTest,
    testing::Values(
        // 279 frames: 128 KiB + 3.5 KiB + 8 KiB.
        TFifoCase{"Board800CHolds279Frames", sim::TestBoard(0x800C), {}, ".", kMatch, {}},
        // 39 frames: 8 KiB + 3.5 KiB + 8 KiB.
        TFifoCase{"Board800FHolds39Frames", sim::TestBoard(0x800F), {}, ".", kMatch, {}},
        // Cannot send: the reference board sends into it.
        TFifoCase{"Board800DIsFilledByTheReference", sim::TestBoard(0x800D), {}, ".", kMatch, {}},
        TFifoCase{"ThirtyEightFrames", {0x800F, {}, 7680}, {}, ".", Mismatch("3.5", "7.5", "8"), {}},
        TFifoCase{"ThirtyEightFramesWithDecimalComma", {0x800F, {}, 7680}, {}, ",", Mismatch("3,5", "7,5", "8"), {}},
        TFifoCase{"StampedWithTheWrongPid", {0x800C, {}, 8192}, {}, ".", Mismatch("3.5", "8", "128"), {}},
        TFifoCase{"WriterFailsAfterTenFrames",
                  sim::TestBoard(0x800C),
                  [] { sim::FailCall(1, TOp::opStreamFrame, 31, 1, 10); },
                  ".",
                  Mismatch("3.5", "-6.5", "128"),
                  {"Error 31 writing frame to board under test."}},
        // Nothing crosses: the sender's FIFO and endpoint buffers fill, and
        // nothing comes back.
        TFifoCase{"NoCable",
                  sim::TestBoard(0x800C),
                  [] { sim::Disconnect(); },
                  ".",
                  Cat({{"No data came back from REFERENCE board within 4 seconds; 0 of 263 frames read back."},
                       Mismatch("3.5", "120", "128")}),
                  // The close that ends the check releases the writer's last call.
                  {"Error 995 writing frame to board under test."}},
        // 19 frames went in; the 3 still in the board under test went with
        // it, and so did its product id: no size is promised, so none is
        // compared, and nothing calls for a stamp.
        TFifoCase{"BoardUnderTestUnpluggedMidFill",
                  sim::TestBoard(0x800C),
                  [] { sim::UnplugOnCall(1, TOp::opStreamFrame, 20); },
                  ".",
                  {"No data came back from REFERENCE board within 4 seconds; 16 of 19 frames read back.",
                   "FIFO sizes not compared: the expected size could not be read (error 1617 while querying the "
                   "product id of the board under test).",
                   "Board under test FIFO: -2kB measured."},
                  {"Error 1617 writing frame to board under test."}},
        TFifoCase{"ProductIdUnreadable",
                  sim::TestBoard(0x800C),
                  [] { sim::FailCall(1, TOp::opQueryDeviceInfo, 31, 1, 0); },
                  ".",
                  {"FIFO sizes not compared: the expected size could not be read (error 31 while querying the "
                   "product id of the board under test).",
                   "Board under test FIFO: 128kB measured."},
                  {}},
        TFifoCase{"ReferenceProductIdUnreadable",
                  sim::TestBoard(0x800C),
                  [] { sim::FailCall(0, TOp::opQueryDeviceInfo, 31, 1, 0); },
                  ".",
                  {"FIFO sizes not compared: the REFERENCE board's FIFO size could not be read (error 31 while "
                   "querying its product id)."},
                  {}}),
    [](const auto& info) { return info.param.Name; });

TEST(FifoCheckTest, ReadBackThatNeverComesIsBoundedPerFrame) {
  sim::ResetToDefault();
  auto rig = RunFifoCheck([] { sim::Disconnect(); });
  EXPECT_GE(rig->Clock.Now(), station::kFifoReadLimitSeconds * TVirtualClock::kFrequency);
  EXPECT_LT(rig->Clock.Now(), 2 * station::kFifoReadLimitSeconds * TVirtualClock::kFrequency);
  EXPECT_EQ(station::TWorkerThread::LiveBodies(), 0);
}

TEST(FifoCheckTest, WriterFrozenInTheDriverIsLeftBehindWithinItsBound) {
  sim::ResetToDefault();
  auto rig = RunFifoCheck([] { sim::FreezeFrameCalls(1, 1); });
  EXPECT_THAT(rig->ResultLines(),
              testing::Contains("The FIFO writer on board under test did not end within 4 seconds; left to end by "
                                "itself."));
  sim::Thaw(1);
  EXPECT_TRUE(support::WaitForWorkersToEnd());
}

// For the first 32 (virtual) seconds, every sleep lasts a tenth of a second
// and ends only once the receiving board's FIFO holds more than at the sleep
// before: the fill's samples never find the path standing still.
class TEverFillingClock final : public TVirtualClock {
 public:
  void Sleep1ms() override {
    if (Now() > station::kFifoFillLimitSeconds * kFrequency) return TVirtualClock::Sleep1ms();
    // Words enter the FIFO before the frame call that carries them returns
    // and is counted: a frame counted after the last sample has begun once
    // the FIFO grows past what it holds now.
    const size_t before = sim::FifoWords(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim::FifoWords(0) == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    Settle();
    Advance(kFrequency / 10);
  }
};

TEST(FifoCheckTest, FillThatNeverStandsStillEndsAfter32Seconds) {
  // Its clock counts on a frame call's words reaching the FIFO within the
  // calling thread's own call, as they do in one process.
  if (support::CallsCrossTheDeviceHost()) GTEST_SKIP() << "the clock is tuned to calls made in this process";
  sim::ResetToDefault();
  // A receiver with room for everything; a writer whose every frame takes a
  // moment, so that it is blocked in the library between samples.
  sim::Plug(0, {0x800F, sim::kReferenceMarker, 64 * 1024 * 1024});
  sim::SetSlowCalls(1, std::chrono::microseconds(50));
  TEverFillingClock clock;
  TStationRig rig(clock);
  rig.View.FifoSize = true;
  rig.Run(false);
  const Lines lines = rig.ResultLines();
  const auto checking = std::find(lines.begin(), lines.end(), "Checking FIFO sizes...");
  ASSERT_NE(checking, lines.end());
  EXPECT_EQ(*(checking + 1), "The FIFOs were still filling after 32 seconds; measuring what went in.");
  EXPECT_EQ(*(checking + 2), "Warning:");
  EXPECT_GE(clock.Now(), station::kFifoFillLimitSeconds * TVirtualClock::kFrequency);
  EXPECT_LT(clock.Now(), (station::kFifoFillLimitSeconds + 1) * TVirtualClock::kFrequency);
}

// The first frame read back freezes in the driver: no close releases it.
TEST(FifoCheckTest, ReadBackFrozenInTheDriverIsLeftBehindWithinItsBound) {
  sim::ResetToDefault();
  auto rig = RunFifoCheck([] { sim::FreezeFrameCalls(0, 1); });
  EXPECT_EQ(rig->ResultLines(),
            FifoRunLog({"No data came back from REFERENCE board within 4 seconds; 0 of 279 frames read back.",
                        "Reading the FIFO back from REFERENCE board did not end within 4 seconds; left to end by "
                        "itself.",
                        "FIFO sizes match."},
                       // Closing the stream released the writer, still waiting for room.
                       {"Error 995 writing frame to board under test."}));
  EXPECT_LT(rig->Clock.Now(), 3 * station::kFifoReadLimitSeconds * TVirtualClock::kFrequency);
  sim::Thaw(0);
  EXPECT_TRUE(support::WaitForWorkersToEnd());
}

TEST(FifoCheckTest, TraceOfACleanCheck) {
  sim::ResetToDefault();
  auto rig = RunFifoCheck([] { sim::ClearTrace(); });
  Lines trace = sim::TraceLines();
  trace.erase(trace.begin(), trace.begin() + 4);  // the stream open/close check
  // The writer's last call waits for room: it completes once the read-back
  // has begun, at a moment of its own.
  const std::string frameIn = "DIO_StreamFrame(1, 256, bytes=512) = 0";
  const std::string frameOut = "DIO_StreamFrame(0, 256, bytes=512) = 0";
  const std::string openReceive = "DIO_StreamOpen(0, receive) = 0";
  const auto readBack = std::find(std::find(trace.begin(), trace.end(), openReceive) + 1, trace.end(), openReceive);
  const auto late = std::find(std::next(readBack), trace.end(), frameIn);
  ASSERT_NE(late, trace.end());
  trace.erase(late);
  const Lines expected =
      Cat({{"DIO_StreamSetClocks(1, 2000000.0, 2000000.0) = 0", "DIO_StreamSetClocks(0, 0.0, 0.0) = 0",
            "DIO_ConfigureEx(0, 0x08, 0xFFFFFFFF, 0xFF) = 0", "DIO_ConfigureEx(1, 0x04, 0xFFFFFFFF, 0xFF) = 0",
            "DIO_StreamOpen(0, receive) = 0", "DIO_StreamClose(0) = 0", "DIO_StreamOpen(1, send) = 0",
            "DIO_ConfigureEx(0, 0x08, 0xFFFFFFFF, 0x00) = 0", "DIO_ConfigureEx(1, 0x04, 0xFFFFFFFF, 0x00) = 0"},
           Lines(279, frameIn),
           {"DIO_StreamOpen(0, receive) = 0"},
           Lines(280, frameOut),
           {"DIO_StreamClose(0) = 0", "DIO_StreamClose(1) = 0", "QueryDeviceInfo(0, pid=0x800F) = 0",
            "QueryDeviceInfo(1, pid=0x800C) = 0"}});
  ASSERT_EQ(trace.size(), expected.size());
  for (size_t i = 0; i < trace.size(); ++i) EXPECT_EQ(trace[i], expected[i]) << "call " << i;
}

// --- The fill's stopping rule ----------------------------------------------------

struct TGaugeCase {
  const char* Name;
  std::vector<station::TFillSample> Samples;
  std::vector<bool> Full;  // after each sample
};
void PrintTo(const TGaugeCase& c, std::ostream* os) { *os << c.Name; }

class FillGaugeTest : public testing::TestWithParam<TGaugeCase> {};

TEST_P(FillGaugeTest, FullOnlyWhileTheWriterSitsInOneCall) {
  station::TFillGauge gauge;
  std::vector<bool> full;
  for (const auto& sample : GetParam().Samples) full.push_back(gauge.Full(sample));
  EXPECT_EQ(full, GetParam().Full);
}

// Samples: {frame count, call under way, writer asleep, writer ended}.
INSTANTIATE_TEST_SUITE_P(
    Samples, FillGaugeTest,
    testing::Values(
        // A writer not scheduled yet: a count of 0 that stands still is not a
        // full path (read as "-11.5kB" by a rule that looks at the count only).
        TGaugeCase{"WriterNotScheduledYet",
                   {{0, 0, false, false}, {0, 0, false, false}, {0, 1, false, false}},
                   {false, false, false}},
        // Between two calls, or descheduled there: not full either (read as
        // "8kB" on a 128 KiB board by the count alone).
        TGaugeCase{"WriterBetweenCalls",
                   {{20, 0, false, false}, {20, 0, false, false}, {20, 21, true, false}},
                   {false, false, false}},
        // Preempted inside a call on a loaded machine: in it, but not asleep.
        TGaugeCase{"WriterPreemptedInACall",
                   {{20, 21, false, false}, {20, 21, false, false}, {20, 21, true, false}},
                   {false, false, true}},
        TGaugeCase{"WriterAsleepInOneCall", {{20, 21, true, false}, {20, 21, true, false}}, {false, true}},
        TGaugeCase{"NewCallThenItSits",
                   {{20, 21, true, false}, {21, 22, true, false}, {21, 22, true, false}},
                   {false, false, true}},
        TGaugeCase{"CountMoved", {{278, 279, true, false}, {279, 280, true, false}}, {false, false}},
        TGaugeCase{"WriterEndedAfterAnError", {{10, 0, false, true}, {10, 0, false, true}}, {false, true}}),
    [](const auto& info) { return info.param.Name; });

// --- Under load, on the real clock -------------------------------------------------

// Busy loops on every core and then some: the writer is often not running
// when a sample is taken, the main thread's 1-ms sleeps last longer.
class TBusyCores {
 public:
  explicit TBusyCores(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i)
      Threads_.emplace_back([this] {
        while (!Stop_) Spins_.fetch_add(1, std::memory_order_relaxed);
      });
  }
  ~TBusyCores() {
    Stop_ = true;
    for (auto& thread : Threads_) thread.join();
  }

 private:
  std::atomic<bool> Stop_{false};
  std::atomic<uint64_t> Spins_{0};
  std::vector<std::thread> Threads_;
};

TEST(FifoUnderLoadTest, MeasuresEveryBoardRightWithEveryCoreBusy) {
  TBusyCores busy(std::thread::hardware_concurrency() + 1);
  station::TSteadyClock clock;
  for (uint32_t pid : {0x800Cu, 0x800Fu, 0x800Cu, 0x800Fu, 0x800Cu}) {
    sim::ResetToDefault();
    sim::Plug(1, sim::TestBoard(pid));
    TStationRig rig(clock);
    rig.View.FifoSize = true;
    rig.Run(false);
    EXPECT_THAT(rig.ResultLines(), testing::Contains("FIFO sizes match.")) << std::hex << pid;
  }
}

TEST(KiloBytesTextTest, ShortestFormWithTheLocalesSeparator) {
  EXPECT_EQ(station::KiloBytesText(7680, "."), "7.5");
  EXPECT_EQ(station::KiloBytesText(7680, ","), "7,5");
  EXPECT_EQ(station::KiloBytesText(8192, ","), "8");
  EXPECT_EQ(station::KiloBytesText(-11776, "."), "-11.5");
  EXPECT_EQ(station::KiloBytesText(2147483648LL, "."), "2097152");
}

}  // namespace
