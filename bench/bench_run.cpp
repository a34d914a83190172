// Whole runs on the default simulated bench: every section, tests 0 to 3
// and the FIFO check.
//
//   BM_WholeRun         on the real clock: the time a run takes, and how much
//                       of it the station spends in its prescribed 1-ms
//                       sleeps and waits.
//   BM_ThousandRuns     1,000 runs in one process, on the virtual clock:
//                       resident memory and threads at every 100th run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "SimBench.h"
#include "StationFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock, keeping count of the time spent in its sleeps and waits.
class TTimedClock final : public station::TClock {
 public:
  int64_t Now() override { return Steady_.Now(); }
  int64_t Frequency() override { return Steady_.Frequency(); }
  void Sleep1ms() override {
    const auto start = Clock::now();
    Steady_.Sleep1ms();
    Waited += Clock::now() - start;
  }
  bool Wait1ms(const station::TTimedWait& wait) override {
    const auto start = Clock::now();
    const bool done = Steady_.Wait1ms(wait);
    Waited += Clock::now() - start;
    return done;
  }
  Clock::duration Waited{};

 private:
  station::TSteadyClock Steady_;
};

void BM_WholeRun(benchmark::State& state) {
  sim::ResetToDefault();
  sim::SetTracing(false);
  TTimedClock clock;
  support::TStationRig rig(clock);
  rig.SetUpFullRun();
  Clock::duration total{};
  for (auto _ : state) {
    clock.Waited = {};
    const auto start = Clock::now();
    rig.Run(false);
    total += Clock::now() - start;
    if (rig.ResultLines()[0] != "Overall: PASS") state.SkipWithError("the run did not pass");
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["run_ms"] = std::chrono::duration<double, std::milli>(total).count() / runs;
  state.counters["waits_ms_last_run"] = std::chrono::duration<double, std::milli>(clock.Waited).count();
}
BENCHMARK(BM_WholeRun)->Iterations(10)->Unit(benchmark::kMillisecond);

// Resident set in kB and thread count of this process.
std::pair<long, long> MemoryAndThreads() {
  std::ifstream status("/proc/self/status");
  long rss = 0, threads = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    if (line.rfind("Threads:", 0) == 0) threads = std::stol(line.substr(8));
  }
  return {rss, threads};
}

void BM_ThousandRuns(benchmark::State& state) {
  for (auto _ : state) {
    sim::ResetToDefault();
    sim::SetTracing(false);
    support::TStationRig rig;
    rig.SetUpFullRun();
    // The detail log keeps every line for the life of the window (13 a run
    // here): its text is the one thing that should grow.
    std::printf("%6s %10s %8s %13s %14s\n", "run", "RSS kB", "threads", "detail lines", "detail text kB");
    long firstRss = 0, lastRss = 0, lastThreads = 0;
    for (int run = 1; run <= 1000; ++run) {
      rig.Run(false);
      if (run % 100 != 0) continue;
      const auto [rss, threads] = MemoryAndThreads();
      const station::TLogLines& detail = rig.Station->DetailLog.Lines();
      size_t text = 0;
      for (int i = 0; i < detail.Count(); ++i) text += detail.Line(i).capacity() + sizeof(std::string);
      std::printf("%6d %10ld %8ld %13d %14zu\n", run, rss, threads, detail.Count(), text / 1024);
      if (run == 100) firstRss = rss;
      lastRss = rss;
      lastThreads = threads;
    }
    state.counters["rss_growth_kB_100_to_1000"] = static_cast<double>(lastRss - firstRss);
    state.counters["threads_after"] = static_cast<double>(lastThreads);
  }
}
BENCHMARK(BM_ThousandRuns)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
