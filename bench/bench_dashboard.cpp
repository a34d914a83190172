// The line's dashboard on a line of 1,000,000 runs of 20 stations over a
// year, on the test command's PostgreSQL server (scripts/pg-test-server
// start <dir>, then eval its output):
// - each page's time from its request to its whole answer, on loopback,
//   median and 95th percentile;
// - from a run's commit on the line to the word reaching a live page;
// - the dashboard's memory with 50 viewers at once, each with its live page
//   open and loading the line and the yield again and again.
// The dashboard runs as its own process (LINE_DASHBOARD names it).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "LineServer.h"
#include "engine/RunRecord.h"
#include "records/Schema.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kRuns = 1'000'000;
constexpr int64_t kSpacingMs = 31536;  // a year's runs, evenly, up to now

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The line, made once per process: runs straight into the server at schema
// 3, then the migration to 4 fills the boards, as on a line that upgrades.
// The year ends now, so that today holds a day's runs.
int64_t FirstRunMs() {
  static const int64_t first = station::UtcNowMs() - kRuns * kSpacingMs;
  return first;
}

support::TLineServer& Line() {
  static auto* line = [] {
    auto* server = new support::TLineServer;
    auto admin = server->Admin();
    station::EnsureSchema(*admin, 3);
    admin->Execute(
        "INSERT INTO runs SELECT 'run-' || i, 'station-' || (i % 20), '1.0.0.1', 'op', 'SN-' || (i * 4 / 5), "
        "$1::bigint + i * $2::bigint, $1::bigint + i * $2::bigint + 400, "
        "CASE WHEN i % 8 = 3 THEN 'FAIL' WHEN i % 97 = 5 THEN 'not run' ELSE 'PASS' END, '', "
        "0, 1, 32783, 32780, 131072, 1, 1, 1, 1, 0, NULL, '0,1,2,3', NULL, NULL, NULL, CASE WHEN i % 8 = 3 THEN "
        "'Fast DIO' ELSE '' END, CASE WHEN i % 8 = 3 THEN 'Test ' || (i % 4) ELSE '' END, '', 's', 0, "
        "CASE WHEN i % 3 = 0 THEN 'quick' ELSE 'full-test' END, '', '' FROM generate_series(1::bigint, $3::bigint) AS i",
        {FirstRunMs(), kSpacingMs, kRuns});
    station::EnsureSchema(*admin);
    admin->Execute(
        "INSERT INTO stations SELECT 'station-' || i, '1.0.0.1', 'full-test', '', 'idle', '', '', 0, 'op', 5, now() "
        "FROM generate_series(0, 19) AS i");
    admin->Execute("VACUUM ANALYZE");
    return server;
  }();
  return *line;
}

// The dashboard program, on the line, on a free port; killed at the end.
class TDashboardProcess {
 public:
  TDashboardProcess() {
    const char* program = std::getenv("LINE_DASHBOARD");
    Port_ = 20000 + static_cast<int>(getpid() % 20000);
    Pid_ = fork();
    if (Pid_ == 0) {
      const std::string listen = "127.0.0.1:" + std::to_string(Port_);
      execl(program ? program : STATION_LINE_DASHBOARD, "line_dashboard", "--line-database",
            Line().Address().ConnInfo.c_str(), "--listen", listen.c_str(), "--time-zone", "UTC", nullptr);
      _exit(127);
    }
    httplib::Client client("127.0.0.1", Port_);
    for (int i = 0; i < 500 && !client.Get("/assets/dashboard.css"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TDashboardProcess() {
    kill(Pid_, SIGTERM);
    waitpid(Pid_, nullptr, 0);
  }
  int Port() const { return Port_; }
  // Resident memory, in kB.
  long Rss() const {
    std::ifstream status("/proc/" + std::to_string(Pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }

 private:
  pid_t Pid_ = -1;
  int Port_ = 0;
};

bool NeedsServer(benchmark::State& state) {
  if (support::TLineServer::Available()) return true;
  state.SkipWithError("no test PostgreSQL server (scripts/pg-test-server start <dir>, then eval its output)");
  return false;
}

void Page(benchmark::State& state, const std::string& path) {
  if (!NeedsServer(state)) return;
  Line();
  TDashboardProcess dashboard;
  httplib::Client client("127.0.0.1", dashboard.Port());
  client.set_read_timeout(30, 0);
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto answer = client.Get(path);
    times.push_back(Ms(Clock::now() - start));
    if (!answer || answer->status != 200) state.SkipWithError(("GET " + path + " failed").c_str());
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p95_ms"] = times[times.size() * 95 / 100];
}

void BM_LinePage(benchmark::State& state) { Page(state, "/"); }
// The yield page as it opens: the last 30 days.
void BM_YieldPageOfTheLast30Days(benchmark::State& state) { Page(state, "/yield"); }
void BM_YieldOfTheWholeYear(benchmark::State& state) { Page(state, "/yield?from=2025-01-01&to=2027-12-31"); }
void BM_BoardPage(benchmark::State& state) { Page(state, "/board/SN-400000"); }
void BM_RunPage(benchmark::State& state) { Page(state, "/run/run-500000"); }
void BM_SerialSearch(benchmark::State& state) { Page(state, "/search?serial=SN-4000"); }
BENCHMARK(BM_LinePage)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YieldPageOfTheLast30Days)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YieldOfTheWholeYear)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardPage)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPage)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialSearch)->Iterations(40)->Unit(benchmark::kMillisecond);

// From a run's commit to the word on a live page.
void BM_LiveUpdate(benchmark::State& state) {
  if (!NeedsServer(state)) return;
  Line();
  TDashboardProcess dashboard;
  auto admin = Line().Admin();
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    std::atomic<bool> heard{false};
    std::atomic<bool> stop{false};
    std::thread page([&] {
      httplib::Client client("127.0.0.1", dashboard.Port());
      client.Get("/events", [&](const char* data, size_t size) {
        if (std::string(data, size).find("data: changed") != std::string::npos) heard = true;
        return !stop.load();
      });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the page is listening
    const std::string id = "live-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    const auto committed = Clock::now();
    admin->Execute(
        "INSERT INTO runs SELECT $1, station, version, operator, 'SN-LIVE', started_at, ended_at, verdict, "
        "not_run_reason, ref_index, uut_index, ref_pid, uut_pid, expected_fifo_bytes, clock_mhz, check_dio_config, "
        "check_slow_dio, check_fifo_size, verbose_log, single_test, listed_tests, fifo_measured_bytes, "
        "fifo_expected_bytes, fifo_frames, first_failure_section, first_failure_test, first_failure_line, session, "
        "board_first, plan_name, plan_digest, fixture_notice FROM runs WHERE run_id = 'run-1'",
        {id});
    while (!heard && Clock::now() - committed < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    times.push_back(Ms(Clock::now() - committed));
    stop = true;
    admin->Execute("SELECT pg_notify('line_changed', 'bench')");  // wakes the stream so the page ends
    page.join();
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_LiveUpdate)->Iterations(15)->Unit(benchmark::kMillisecond);

// 50 viewers at once, each with its live page open, loading the line and the
// yield over and over: the dashboard's memory after a first round and after
// the last.
void BM_FiftyViewers(benchmark::State& state) {
  if (!NeedsServer(state)) return;
  Line();
  TDashboardProcess dashboard;
  long afterFirst = 0, afterLast = 0;
  int64_t pages = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> loaded{0};
    std::vector<std::thread> viewers;
    for (int v = 0; v < 50; ++v)
      viewers.emplace_back([&] {
        std::thread live([&] {
          httplib::Client client("127.0.0.1", dashboard.Port());
          client.Get("/events", [&](const char*, size_t) { return !stop.load(); });
        });
        httplib::Client client("127.0.0.1", dashboard.Port());
        client.set_read_timeout(60, 0);
        while (!stop) {
          client.Get("/");
          client.Get("/yield");
          loaded += 2;
        }
        live.join();
      });
    const auto start = Clock::now();
    for (int round = 0; Clock::now() - start < std::chrono::seconds(20); ++round) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      if (round == 0) afterFirst = dashboard.Rss();
    }
    afterLast = dashboard.Rss();
    stop = true;
    Line().Admin()->Execute("SELECT pg_notify('line_changed', 'bench')");
    for (std::thread& viewer : viewers) viewer.join();
    pages = loaded;
  }
  state.counters["pages_loaded"] = static_cast<double>(pages);
  state.counters["rss_after_2s_kB"] = static_cast<double>(afterFirst);
  state.counters["rss_after_20s_kB"] = static_cast<double>(afterLast);
}
BENCHMARK(BM_FiftyViewers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
