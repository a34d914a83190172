// The line's dashboard on a line of 1,000,000 runs of 20 stations over a
// year, and the yield on one of 10,000,000 runs of 100 stations over three
// years, on the test command's PostgreSQL server (scripts/pg-test-server
// start <dir>, then eval its output):
// - each page's time from its request to its whole answer, on loopback,
//   median and 95th percentile, and the time to make the larger line;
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
#include <ctime>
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

// A line of `runs` runs of `stations` stations, evenly spread over `spanMs`
// up to now, made once per process: runs straight into the server at schema
// 3, then the migrations fill the boards and the yield's summary, as on a
// line that upgrades. The session is in UTC, as the dashboard here, so that
// the summary is kept in the dashboard's zone. A board has one run in five
// retested; one run in eight fails.
support::TLineServer* MakeLine(int64_t runs, int stations, int64_t spanMs) {
  auto* server = new support::TLineServer;
  auto admin = server->Admin();
  admin->Execute("SET TimeZone = 'UTC'");
  station::EnsureSchema(*admin, 3);
  const int64_t spacing = spanMs / runs;
  admin->Execute(
      "INSERT INTO runs SELECT 'run-' || i, 'station-' || (i % $4), '1.0.0.1', 'op', 'SN-' || (i * 4 / 5), "
      "$1::bigint + i * $2::bigint, $1::bigint + i * $2::bigint + 400, "
      "CASE WHEN i % 8 = 3 THEN 'FAIL' WHEN i % 97 = 5 THEN 'not run' ELSE 'PASS' END, '', "
      "0, 1, 32783, 32780, 131072, 1, 1, 1, 1, 0, NULL, '0,1,2,3', NULL, NULL, NULL, CASE WHEN i % 8 = 3 THEN "
      "'Fast DIO' ELSE '' END, CASE WHEN i % 8 = 3 THEN 'Test ' || (i % 4) ELSE '' END, '', 's', 0, "
      "CASE WHEN i % 3 = 0 THEN 'quick' ELSE 'full-test' END, '', '' FROM generate_series(1::bigint, $3::bigint) AS i",
      {station::UtcNowMs() - runs * spacing, spacing, runs, int64_t{stations}});
  station::EnsureSchema(*admin);
  admin->Execute(
      "INSERT INTO stations SELECT 'station-' || i, '1.0.0.1', 'full-test', '', 'idle', '', '', 0, 'op', 5, now() "
      "FROM generate_series(0, $1::int - 1) AS i",
      {int64_t{stations}});
  admin->Execute("VACUUM ANALYZE");
  return server;
}

support::TLineServer& Line() {
  static auto* line = MakeLine(kRuns, 20, kRuns * kSpacingMs);
  return *line;
}

// The larger line, and how long it took to make.
double BigLineSeconds = 0;
support::TLineServer& BigLine() {
  static auto* line = [] {
    const auto start = Clock::now();
    auto* made = MakeLine(10'000'000, 100, int64_t{3} * 365 * 86'400'000);
    BigLineSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return made;
  }();
  return *line;
}

// A day `daysAgo` before today, UTC, as the yield page takes it.
std::string DaysAgo(int daysAgo) {
  const std::time_t at = std::time(nullptr) - static_cast<std::time_t>(daysAgo) * 86'400;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// The dashboard program, on the line, on a free port; killed at the end.
class TDashboardProcess {
 public:
  explicit TDashboardProcess(support::TLineServer& line = Line()) {
    const char* program = std::getenv("LINE_DASHBOARD");
    Port_ = 20000 + static_cast<int>(getpid() % 20000);
    Pid_ = fork();
    if (Pid_ == 0) {
      const std::string listen = "127.0.0.1:" + std::to_string(Port_);
      execl(program ? program : STATION_LINE_DASHBOARD, "line_dashboard", "--line-database",
            line.Address().ConnInfo.c_str(), "--listen", listen.c_str(), "--time-zone", "UTC", nullptr);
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

void Page(benchmark::State& state, const std::string& path, support::TLineServer& (*line)() = Line) {
  if (!NeedsServer(state)) return;
  TDashboardProcess dashboard(line());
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

// The yield on 10,000,000 runs of 100 stations over three years.
void BigPage(benchmark::State& state, const std::string& path) {
  Page(state, path, BigLine);
  state.counters["line_made_s"] = BigLineSeconds;
}
void BM_Big_LinePage(benchmark::State& state) { BigPage(state, "/"); }
void BM_Big_YieldOfTheLast30Days(benchmark::State& state) { BigPage(state, "/yield"); }
void BM_Big_YieldOfAYearByDay(benchmark::State& state) {
  BigPage(state, "/yield?from=" + DaysAgo(364) + "&to=" + DaysAgo(0));
}
void BM_Big_YieldOfAYearByMonth(benchmark::State& state) {
  BigPage(state, "/yield?by=month&from=" + DaysAgo(364) + "&to=" + DaysAgo(0));
}
void BM_Big_YieldOfAYearByWeekAsOfNow(benchmark::State& state) {
  BigPage(state, "/yield?by=week&final=latest&from=" + DaysAgo(364) + "&to=" + DaysAgo(0));
}
void BM_Big_YieldOfAClosedQuarterOfAStation(benchmark::State& state) {
  BigPage(state, "/yield?station=station-42&from=" + DaysAgo(500) + "&to=" + DaysAgo(410));
}
void BM_Big_YieldOfTheWholeRangeByMonth(benchmark::State& state) {
  BigPage(state, "/yield?by=month&from=" + DaysAgo(3 * 365 + 1) + "&to=" + DaysAgo(0));
}
void BM_Big_ParetoCsvOfTheWholeRange(benchmark::State& state) {
  BigPage(state, "/yield.csv?table=pareto&from=" + DaysAgo(3 * 365 + 1) + "&to=" + DaysAgo(0));
}
BENCHMARK(BM_Big_LinePage)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_YieldOfTheLast30Days)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_YieldOfAYearByDay)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_YieldOfAYearByMonth)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_YieldOfAYearByWeekAsOfNow)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_YieldOfAClosedQuarterOfAStation)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_YieldOfTheWholeRangeByMonth)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_ParetoCsvOfTheWholeRange)->Iterations(40)->Unit(benchmark::kMillisecond);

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
