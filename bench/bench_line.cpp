// The line's database, on the test command's PostgreSQL server
// (scripts/pg-test-server start <dir>, then eval its output): upload
// throughput, the cost on the window's thread of a run while a backlog
// uploads, and the whole line's yield over 1,000,000 runs of 20 stations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "LineServer.h"
#include "RecordingRig.h"
#include "records/History.h"
#include "records/LineUploader.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"
#include "platform/Uuid.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool NeedsServer(benchmark::State& state) {
  if (support::TLineServer::Available()) return true;
  state.SkipWithError("no test PostgreSQL server (scripts/pg-test-server start <dir>, then eval its output)");
  return false;
}

// Finished runs of a full run's size written straight into a records file.
void Seed(const std::string& path, int count) {
  station::TRecordStore store(path);
  store.Db().Execute("PRAGMA synchronous = OFF");
  const int64_t start = station::UtcNowMs() - 86'400'000;
  for (int i = 0; i < count; ++i) {
    station::TRunRecord r;
    r.RunId = station::NewUuid();
    r.StationId = "station-1";
    r.Serial = "SN-" + std::to_string(i);
    r.StartedAtMs = start + i;
    r.EndedAtMs = start + i + 400;
    r.Verdict = station::TRunVerdict::rvPass;
    for (const char* section : {"Basic configuration", "Stream open/close", "Fast DIO", "FIFO check"})
      r.Sections.push_back({section, "", station::TVerdict::vPass, ""});
    r.ResultLog = std::string(4000, 'r');
    r.DetailLog = std::string(200, 'd');
    station::WriteWholeRun(store.Db(), r, "seed");
  }
}

void BM_UploadThroughput(benchmark::State& state) {
  if (!NeedsServer(state)) return;
  constexpr int kRuns = 2000;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    support::TTempDir dir;
    support::TLineServer server;
    Seed(dir.File("records.sqlite"), kRuns);
    state.ResumeTiming();
    const auto start = Clock::now();
    station::TLineUploader uploader(dir.File("records.sqlite"), server.Address());
    uploader.WaitUpToDate(std::chrono::minutes(5));
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["runs_per_s"] = kRuns * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_UploadThroughput)->Iterations(2)->Unit(benchmark::kMillisecond);

// Whole runs on the virtual clock, recorded, on two stations side by side:
// one whose backlog of 5,000 runs uploads meanwhile, one with none. Their
// runs take turns; what is compared is the window's thread's own time per
// run: what it does, not how long the machine's other threads (the stream
// workers, the uploader, the server) kept it waiting.
void BM_RunWhileABacklogUploads(benchmark::State& state) {
  if (!NeedsServer(state)) return;
  support::TLineServer server;
  support::TTempDir dir;
  const std::string busyPath = dir.File("busy.sqlite"), idlePath = dir.File("idle.sqlite");
  Seed(busyPath, 5000);
  sim::ResetToDefault();
  sim::SetTracing(false);
  support::TRecordingRig busy(busyPath), idle(idlePath);
  for (auto* rig : {&busy, &idle}) {
    rig->Rig.SetUpFullRun();
    rig->Run(false);  // warm
  }
  station::TLineUploader uploader(busyPath, server.Address());
  std::vector<double> idleMs, busyMs;
  for (auto _ : state) {
    for (int i = 0; i < 15; ++i)
      for (auto* rig : {&idle, &busy}) {
        const double start = ThreadCpuMs();
        rig->Rig.Run(false);
        (rig == &busy ? busyMs : idleMs).push_back(ThreadCpuMs() - start);
      }
  }
  state.counters["backlog_left"] = static_cast<double>(uploader.Status().Waiting);
  std::sort(idleMs.begin(), idleMs.end());
  std::sort(busyMs.begin(), busyMs.end());
  state.counters["idle_cpu_median_ms"] = idleMs[idleMs.size() / 2];
  state.counters["uploading_cpu_median_ms"] = busyMs[busyMs.size() / 2];
  state.counters["ratio"] = busyMs[busyMs.size() / 2] / idleMs[idleMs.size() / 2];
}
BENCHMARK(BM_RunWhileABacklogUploads)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000,000 runs of 20 stations over a year, made on the server itself.
void BM_WholeLineYield(benchmark::State& state) {
  if (!NeedsServer(state)) return;
  support::TLineServer server;
  station::OpenLineDatabase(server.Address(), true);
  auto admin = server.Admin();
  admin->Execute(
      "INSERT INTO runs SELECT 'run-' || i, 'station-' || (i % 20), '1.0.0.1', 'op', 'SN-' || (i * 4 / 5), "
      "1700000000000 + i * 31536, 1700000000400 + i * 31536, CASE WHEN i % 8 = 3 THEN 'FAIL' ELSE 'PASS' END, '', "
      "0, 1, 32783, 32780, 131072, 1, 1, 1, 1, 0, NULL, '0,1,2,3', NULL, NULL, NULL, CASE WHEN i % 8 = 3 THEN "
      "'Fast DIO' ELSE '' END, CASE WHEN i % 8 = 3 THEN 'Test ' || (i % 4) ELSE '' END, '', 's', 0 FROM "
      "generate_series(1::bigint, 1000000) AS i");
  admin->Execute("VACUUM ANALYZE runs");
  const auto line = station::OpenLineDatabase(server.Address(), false);
  station::THistoryFilter month;
  month.FromMs = 1700000000000 + 500000LL * 31536;
  month.ToMs = *month.FromMs + 30LL * 86'400'000;
  std::vector<double> whole, period, byStation, pareto;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(station::QueryYield(*line, {}));
    whole.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    benchmark::DoNotOptimize(station::QueryYield(*line, month));
    period.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    benchmark::DoNotOptimize(station::QueryYieldByStation(*line, month));
    byStation.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    benchmark::DoNotOptimize(station::QueryPareto(*line, month, true));
    pareto.push_back(Ms(Clock::now() - start));
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["year_yield_ms"] = median(whole);
  state.counters["month_yield_ms"] = median(period);
  state.counters["month_yield_by_station_ms"] = median(byStation);
  state.counters["month_pareto_by_station_ms"] = median(pareto);
}
BENCHMARK(BM_WholeLineYield)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
