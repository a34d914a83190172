// A fault at every library call of a full run: every box ticked, tests 0 to
// 3. For each call the run makes, the board is unplugged on that call, and,
// in a second run, the call fails once. Every run must end within its
// bounds, with the verdict the station owes (FAIL, except where a failure is
// only logged or ignored), the failure named in the result log; then the
// next detection pass and a clean run must work, with no FIFO cleared by
// hand.
//
// The calls are shared among shards that CTest runs in parallel; the
// sanitizer builds take every STATION_FAULT_SWEEP_STRIDE-th call only.
//
// A run here spends its time handing work between threads, not working, so
// its wall time grows with the machine's load. CTest's limit for a shard is
// therefore derived from the runs it makes (see CMakeLists.txt) and is wide;
// the hang guard is this file's own: a run that has not ended a minute after
// it began, on a machine where it takes some 20 ms, is stuck, and the guard
// ends the test naming the call it was faulting.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "StationFixture.h"
#include "devices/TorvelApi.h"

#ifndef STATION_FAULT_SWEEP_STRIDE
#define STATION_FAULT_SWEEP_STRIDE 1
#endif
#ifndef STATION_FAULT_SWEEP_SHARDS
#define STATION_FAULT_SWEEP_SHARDS 16
#endif

namespace {

using sim::TOp;
using support::TStationRig;
using support::TVirtualClock;

constexpr int kShards = STATION_FAULT_SWEEP_SHARDS;
constexpr uint32_t kFaultCode = 31;
// A run's longest path: a lock-up, a fill that never stands still, and the
// read-back's and the workers' limits, with room to spare.
constexpr int64_t kRunBoundSeconds = 120;

// What the station owes when a call fails once.
enum class TDue {
  dFail,        // the run fails
  dPassLogged,  // only logged: the run passes and the log names the error
  dPassQuiet,   // ignored: the run passes
};

// Ends the process if the runs of one swept call have not ended within a
// minute of real time, saying which call it was.
class THangGuard {
 public:
  THangGuard() : Thread_([this] { Watch(); }) {}
  ~THangGuard() {
    {
      std::lock_guard lock(Mutex_);
      Stopping_ = true;
    }
    Changed_.notify_all();
    Thread_.join();
  }
  void Begin(const std::string& what) {
    std::lock_guard lock(Mutex_);
    What_ = what;
    ++Generation_;
    Changed_.notify_all();
  }

 private:
  static constexpr auto kLimit = std::chrono::seconds(60);
  void Watch() {
    std::unique_lock lock(Mutex_);
    while (!Stopping_) {
      const uint64_t generation = Generation_;
      if (Changed_.wait_for(lock, kLimit, [&] { return Stopping_ || Generation_ != generation; })) continue;
      if (What_.empty()) continue;
      std::fprintf(stderr, "The runs with %s have not ended after %lld s: the station hangs.\n", What_.c_str(),
                   static_cast<long long>(kLimit.count()));
      std::fflush(stderr);
      std::abort();
    }
  }

  std::mutex Mutex_;  // guards What_, Generation_ and Stopping_
  std::condition_variable Changed_;
  std::string What_;
  uint64_t Generation_ = 0;
  bool Stopping_ = false;
  std::thread Thread_;  // last: it starts once what it reads exists
};

struct TCall {
  size_t Position;  // in the reference run's trace
  TOp Op;
  int32_t Index;
  int Occurrence;  // of this operation on this board, from 1
  std::string Text;
  TDue Due;
};

size_t Find(const std::vector<std::string>& trace, const std::string& line, size_t from = 0) {
  for (size_t i = from; i < trace.size(); ++i)
    if (trace[i].rfind(line, 0) == 0) return i;
  return trace.size();
}

// The board calls of a clean full run, each with what a failure there owes.
std::vector<TCall> ReferenceCalls() {
  sim::ResetToDefault();
  TStationRig rig;
  rig.SetUpFullRun();
  rig.Run(false, [] { sim::ClearTrace(); });
  EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
  const auto entries = sim::Trace();
  std::vector<std::string> trace;
  for (const auto& entry : entries) trace.push_back(sim::FormatTraceEntry(entry));

  // Streaming set-up starts six calls before the first clock setting; the
  // FIFO check with its own; the final configuration is the last two calls.
  const size_t fastStart = Find(trace, "DIO_StreamSetClocks(") - 6;
  const size_t fifoStart = Find(trace, "DIO_StreamSetClocks(1, 2000000.0, 2000000.0)");
  const size_t finalStart = trace.size() - 2;

  std::vector<TCall> calls;
  std::map<std::pair<TOp, int32_t>, int> seen;
  std::map<int32_t, int> fastConfigurations;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.Index != 0 && e.Index != 1) continue;
    TDue due = TDue::dFail;
    if (i >= fifoStart && i < finalStart) {
      // The FIFO check reports only; the checked configurations log.
      due = e.Op == TOp::opConfigureEx ? TDue::dPassLogged : TDue::dPassQuiet;
    } else if (i >= fastStart && i < fifoStart) {
      // Each test configures each board four times: tristated and driven
      // before streaming only log; a worker's closing is ignored.
      if (e.Op == TOp::opConfigureEx && fastConfigurations[e.Index]++ % 4 < 2) due = TDue::dPassLogged;
      if (e.Op == TOp::opStreamClose) due = TDue::dPassQuiet;
    }
    calls.push_back({i, e.Op, e.Index, ++seen[{e.Op, e.Index}], trace[i], due});
  }
  return calls;
}

bool Names(const std::vector<std::string>& lines, uint32_t code) {
  const std::string error = "Error " + std::to_string(code) + " ";
  for (const auto& line : lines)
    if (line.find(error) != std::string::npos) return true;
  return false;
}

class FaultSweepTest : public testing::TestWithParam<int> {};

TEST_P(FaultSweepTest, EveryCallFailingOrUnpluggingEndsRightAndLeavesTheStationWorking) {
  const std::vector<TCall> calls = ReferenceCalls();
  ASSERT_GT(calls.size(), 3000u);
  int swept = 0;
  THangGuard guard;
  for (size_t k = 0; k < calls.size(); ++k) {
    if (k % STATION_FAULT_SWEEP_STRIDE != 0 || static_cast<int>(k / STATION_FAULT_SWEEP_STRIDE % kShards) != GetParam())
      continue;
    const TCall& call = calls[k];
    for (const bool unplug : {true, false}) {
      const std::string what =
          (unplug ? "unplugged on call " : "failing call ") + std::to_string(call.Position) + ": " + call.Text;
      SCOPED_TRACE(what);
      guard.Begin(what);
      sim::ResetToDefault();
      sim::SetTracing(false);
      TStationRig rig;
      rig.SetUpFullRun();
      rig.Run(false, [&] {
        if (unplug)
          sim::UnplugOnCall(call.Index, call.Op, call.Occurrence);
        else
          sim::FailCall(call.Index, call.Op, kFaultCode, 1, call.Occurrence - 1);
      });
      ASSERT_LT(rig.Clock.Now(), kRunBoundSeconds * TVirtualClock::kFrequency);
      ASSERT_TRUE(support::WaitForWorkersToEnd());
      rig.Flush();

      const auto lines = rig.ResultLines();
      const TDue due = unplug ? TDue::dFail : call.Due;
      const uint32_t code = unplug ? torvel::kErrorDeviceRemoved : kFaultCode;
      EXPECT_EQ(lines[0], due == TDue::dFail ? "Overall: FAIL" : "Overall: PASS");
      if (due != TDue::dPassQuiet) {
        EXPECT_TRUE(Names(lines, code));
      }

      // The bench mended, the station carries on: nobody clears a FIFO by
      // hand, and what the faulted run left behind must not fail this one.
      sim::ClearFaults(0);
      sim::ClearFaults(1);
      if (unplug) sim::Plug(call.Index, call.Index == 0 ? sim::ReferenceBoard() : sim::TestBoard());
      rig.Station->CheckTimeTimer();
      rig.Run(false);
      EXPECT_EQ(rig.ResultLines()[0], "Overall: PASS");
      EXPECT_EQ(rig.ResultLines()[rig.ResultLines().size() - 2], "FIFO sizes match.");
      ASSERT_TRUE(support::WaitForWorkersToEnd());
    }
    ++swept;
  }
  EXPECT_GT(swept, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultSweepTest, testing::Range(0, kShards));

}  // namespace
