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
  struct stat info {};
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
// sections, handed over as started) and ended (the result log joined, the
// detail log's transcript taken, handed over as ended), after a real run
// filled the logs.
void BM_RecordingOnTheWindowThread(benchmark::State& state) {
  TRecordedBench bench(state.range(0) != 0);
  station::TStation& s = *bench.Recording.Rig.Station;
  bench.Recording.Run(false);
  std::vector<double> spent;
  for (auto _ : state) {
    const auto start = Clock::now();
    station::BeginRunRecord(s.Engine, false);
    station::EndRunRecord(s.Engine, station::TRunVerdict::rvPass);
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

// A verbose run's record carries its whole detail log, about 262,000 lines.
// Turn about, in one benchmark run:
// - joined: the detail log joined into one text at the run's end, as the
//   station did before (the text is then handed over with the record);
// - transcript: the station now, the text built as the lines come in, in
//   the flushes' batches of 1,000 lines, and taken at the end.
// Reported: the window thread's time at the run's end (median, longest), and
// for the transcript the time it adds to the run's flushes in all and to
// its longest batch.
std::string Joined(const station::TLogLines& lines, int from) {
  std::string text;
  for (int i = from; i < lines.Count(); ++i) {
    if (i > from) text += '\n';
    text += lines.Line(i);
  }
  return text;
}

void BM_RecordingVerboseRunOnTheWindowThread(benchmark::State& state) {
  const bool transcript = state.range(0) != 0;
  TRecordedBench bench(true);
  station::TStation& s = *bench.Recording.Rig.Station;
  const int before = s.DetailLog.Lines().Count();
  bench.Recording.Run(false);
  const std::vector<std::string> runLines = support::LinesOf(s.DetailLog.Lines());
  const int lines = static_cast<int>(runLines.size()) - before;
  // Straight to the recorder, as in the window: the rig's keeping sink
  // copies every record it passes on.
  s.Identity.Sink = &bench.Recording.Recorder;
  std::vector<double> atEnd, added, longestBatch;
  for (auto _ : state) {
    state.PauseTiming();
    // The run's lines once more, into a detail log of the run's own, with
    // and without the transcript: the difference is what it costs.
    double addedMs = 0, longestMs = 0;
    station::TDetailLog plain, transcribed;
    transcribed.StartTranscript();
    for (int first = before; first < static_cast<int>(runLines.size()); first += 1000) {
      const int last = std::min(first + 1000, static_cast<int>(runLines.size()));
      auto t0 = Clock::now();
      for (int i = first; i < last; ++i) plain.Add(runLines[static_cast<size_t>(i)]);
      const double without = Ms(Clock::now() - t0);
      t0 = Clock::now();
      for (int i = first; i < last; ++i) transcribed.Add(runLines[static_cast<size_t>(i)]);
      const double with = Ms(Clock::now() - t0);
      addedMs += with - without;
      longestMs = std::max(longestMs, with - without);
    }
    std::string text = transcribed.TakeTranscript();
    state.ResumeTiming();
    const auto start = Clock::now();
    station::BeginRunRecord(s.Engine, false);
    if (transcript) {
      s.DetailLog.StartTranscript();
      s.DetailLog.Add(text);  // stands for the lines the run's flushes transcribed
      const auto end = Clock::now();
      station::EndRunRecord(s.Engine, station::TRunVerdict::rvPass);
      atEnd.push_back(Ms(Clock::now() - end));
      added.push_back(addedMs);
      longestBatch.push_back(longestMs);
    } else {
      text = Joined(s.DetailLog.Lines(), before);
      station::EndRunRecord(s.Engine, station::TRunVerdict::rvPass);
      atEnd.push_back(Ms(Clock::now() - start));
    }
    state.PauseTiming();
    bench.Recording.Recorder.WaitIdle(std::chrono::seconds(60));
    state.ResumeTiming();
  }
  std::sort(atEnd.begin(), atEnd.end());
  state.counters["detail_lines"] = lines;
  state.counters["end_median_ms"] = atEnd[atEnd.size() / 2];
  state.counters["end_max_ms"] = atEnd.back();
  if (transcript) {
    std::sort(added.begin(), added.end());
    state.counters["flushes_added_median_ms"] = added[added.size() / 2];
    state.counters["longest_batch_added_ms"] = *std::max_element(longestBatch.begin(), longestBatch.end());
  }
}
BENCHMARK(BM_RecordingVerboseRunOnTheWindowThread)
    ->ArgName("transcript")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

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
  {
    station::TRecordStore store(path);
    store.Db().Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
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
  {
    station::TRecordStore store(path);
    store.Db().Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::sort(commits.begin(), commits.end());
  state.counters["commit_wait_median_ms"] = commits[commits.size() / 2];
  state.counters["bytes_per_run"] = static_cast<double>(FileBytes(path) - before) / runs;
}
BENCHMARK(BM_CommitAndBytesPerRun)->Arg(0)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitAndBytesPerRun)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
