// What keeping runs on record costs: the window thread's share of a run (the
// record's start and end, handed to the recorder), the recorder's own time
// to commit a run, and the bytes a run takes in the records file, for a
// quiet run and a verbose one (about 262,000 detail lines).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "RecordingRig.h"
#include "engine/RunRecording.h"
#include "records/RecordStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int64_t FileBytes(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// A full run (every box, tests 0 to 3) recorded into a file of its own.
struct TRecordedBench {
  explicit TRecordedBench(bool verbose) : Recording(Dir.File("records.sqlite")) {
    sim::ResetToDefault();
    sim::SetTracing(false);
    Recording.Rig.SetUpFullRun();
    Recording.Rig.Station->Workers->VerboseLog = verbose;
  }
  support::TTempDir Dir;
  support::TRecordingRig Recording;
};

// The window thread's share: the record begun (identity, choices, planned
// sections, handed over as started) and ended (both logs joined, handed over
// as ended), after a real run filled the logs.
void BM_RecordingOnTheWindowThread(benchmark::State& state) {
  TRecordedBench bench(state.range(0) != 0);
  station::TStation& s = *bench.Recording.Rig.Station;
  bench.Recording.Run(false);
  std::vector<double> spent;
  for (auto _ : state) {
    const int detailStart = s.DetailLog.Lines().Count() - 40;
    const auto start = Clock::now();
    station::BeginRunRecord(s.Engine, false);
    station::EndRunRecord(s.Engine, station::TRunVerdict::rvPass, std::max(1, detailStart));
    spent.push_back(Ms(Clock::now() - start));
    state.PauseTiming();
    bench.Recording.Recorder.WaitIdle(std::chrono::seconds(60));
    state.ResumeTiming();
  }
  std::sort(spent.begin(), spent.end());
  state.counters["median_ms"] = spent[spent.size() / 2];
  state.counters["max_ms"] = spent.back();
}
BENCHMARK(BM_RecordingOnTheWindowThread)->Arg(0)->Iterations(50)->Unit(benchmark::kMillisecond);

// The verbose run's record carries its whole detail log.
void BM_RecordingVerboseRunOnTheWindowThread(benchmark::State& state) {
  TRecordedBench bench(true);
  station::TStation& s = *bench.Recording.Rig.Station;
  const int before = s.DetailLog.Lines().Count();
  bench.Recording.Run(false);
  std::vector<double> spent;
  for (auto _ : state) {
    const auto start = Clock::now();
    station::BeginRunRecord(s.Engine, false);
    station::EndRunRecord(s.Engine, station::TRunVerdict::rvPass, before);
    spent.push_back(Ms(Clock::now() - start));
    state.PauseTiming();
    bench.Recording.Recorder.WaitIdle(std::chrono::seconds(60));
    state.ResumeTiming();
  }
  std::sort(spent.begin(), spent.end());
  state.counters["detail_lines"] = s.DetailLog.Lines().Count() - before;
  state.counters["median_ms"] = spent[spent.size() / 2];
  state.counters["max_ms"] = spent.back();
}
BENCHMARK(BM_RecordingVerboseRunOnTheWindowThread)->Iterations(5)->Unit(benchmark::kMillisecond);

// Whole runs on the virtual clock, recorded or not: the run's time with the
// recorder against without, in one benchmark run.
void BM_RunRecordedAgainstNot(benchmark::State& state) {
  TRecordedBench bench(false);
  support::TStationRig& rig = bench.Recording.Rig;
  std::vector<double> recorded, plain;
  for (auto _ : state) {
    for (const bool record : {true, false}) {
      rig.Station->Identity.Sink = record ? static_cast<station::TRunRecordSink*>(&bench.Recording.Sink) : nullptr;
      const auto start = Clock::now();
      rig.Run(false);
      (record ? recorded : plain).push_back(Ms(Clock::now() - start));
      bench.Recording.Recorder.WaitIdle(std::chrono::seconds(60));
    }
  }
  std::sort(recorded.begin(), recorded.end());
  std::sort(plain.begin(), plain.end());
  state.counters["recorded_median_ms"] = recorded[recorded.size() / 2];
  state.counters["plain_median_ms"] = plain[plain.size() / 2];
}
BENCHMARK(BM_RunRecordedAgainstNot)->Iterations(30)->Unit(benchmark::kMillisecond);

// The recorder's thread: from a run handed over to it committed (write-ahead
// log, synced), and the records file's growth per run.
void BM_CommitAndBytesPerRun(benchmark::State& state) {
  const bool verbose = state.range(0) != 0;
  TRecordedBench bench(verbose);
  bench.Recording.Run(false);  // the file's tables and first pages
  const std::string path = bench.Dir.File("records.sqlite");
  { station::TRecordStore store(path); store.Db().Execute("PRAGMA wal_checkpoint(TRUNCATE)"); }
  const int64_t before = FileBytes(path);
  std::vector<double> commits;
  int runs = 0;
  for (auto _ : state) {
    bench.Recording.Rig.Run(false);
    const auto start = Clock::now();
    bench.Recording.Recorder.WaitIdle(std::chrono::seconds(60));
    commits.push_back(Ms(Clock::now() - start));
    ++runs;
  }
  { station::TRecordStore store(path); store.Db().Execute("PRAGMA wal_checkpoint(TRUNCATE)"); }
  std::sort(commits.begin(), commits.end());
  state.counters["commit_wait_median_ms"] = commits[commits.size() / 2];
  state.counters["bytes_per_run"] = static_cast<double>(FileBytes(path) - before) / runs;
}
BENCHMARK(BM_CommitAndBytesPerRun)->Arg(0)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitAndBytesPerRun)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
