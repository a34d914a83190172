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
#include <vector>

#include "RawClient.h"

#include "LineServer.h"
#include "model/RunRecord.h"
#include "dashboard/Viewers.h"
#include "records/LogCompression.h"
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

// The dashboard program, on the line, on a free port, its request log
// dropped; killed at the end.
class TDashboardProcess {
 public:
  explicit TDashboardProcess(support::TLineServer& line = Line(), const std::string& viewers = "") {
    const char* program = std::getenv("LINE_DASHBOARD");
    Port_ = 20000 + static_cast<int>(getpid() % 20000);
    Pid_ = fork();
    if (Pid_ == 0) {
      const std::string listen = "127.0.0.1:" + std::to_string(Port_);
      const std::string conninfo = line.Address().ConnInfo;
      std::vector<const char*> arguments{
          "line_dashboard", "--line-database", conninfo.c_str(), "--listen", listen.c_str(), "--time-zone", "UTC",
          "--log",          "/dev/null"};
      if (!viewers.empty()) arguments.insert(arguments.end(), {"--viewers", viewers.c_str()});
      arguments.push_back(nullptr);
      execv(program ? program : STATION_LINE_DASHBOARD, const_cast<char* const*>(arguments.data()));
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
  long Rss() const { return Figure("VmRSS"); }
  long Threads() const { return Figure("Threads"); }

 private:
  long Figure(const std::string& name) const {
    std::ifstream status("/proc/" + std::to_string(Pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return 0;
  }

 public:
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

// A viewers file with "lead" (password "right password"), made once.
std::string ViewersFile() {
  static const std::string path = [] {
    const std::string file = "/tmp/bench-dashboard-viewers-" + std::to_string(getpid());
    std::string why;
    station::StartSodium();
    station::AddViewer(file, "lead", "right password", why);
    return file;
  }();
  return path;
}

// The crowd that took the old server down, all at once, each from an
// address of its own: slow heads that send a byte a second, idle
// connections, live pages, and 32 wrong sign-ins every few seconds.
class TCrowd {
 public:
  TCrowd(int port, int slow, int idle, int live) {
    int at = 0;
    const auto open = [&](int count, const std::string& first, std::vector<int>& into) {
      for (int i = 0; i < count; ++i, ++at) {
        const int fd = support::Connect(port, support::Source(at));
        if (fd < 0) continue;
        if (!first.empty()) support::Send(fd, first);
        into.push_back(fd);
      }
    };
    open(slow, "GET / HTTP/1.1\r\n", Slow_);
    open(idle, "", Others_);
    open(live, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Others_);
    Dripping_ = std::thread([this, port, at] {
      const std::string form = "name=lead&password=wrong";
      const std::string wrong =
          "POST /signin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
          "application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(form.size()) + "\r\n\r\n" + form;
      for (int second = 0; !Stop_; ++second) {
        // A slow head whose deadline passed is closed: another takes its place.
        for (int& fd : Slow_)
          if (!support::Send(fd, "X")) {
            close(fd);
            fd = support::Connect(port, support::Source(at + (&fd - Slow_.data())));
            if (fd >= 0) support::Send(fd, "GET / HTTP/1.1\r\n");
          }
        if (second % 3 == 0)
          for (int i = 0; i < 32; ++i) {
            const int fd = support::Connect(port, support::Source(at + 1000 + i));
            if (fd >= 0 && support::Send(fd, wrong)) SignIns_.push_back(fd);
          }
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    });
  }
  ~TCrowd() {
    Stop_ = true;
    Dripping_.join();
    for (auto* fds : {&Slow_, &Others_, &SignIns_})
      for (int fd : *fds)
        if (fd >= 0) close(fd);
  }

 private:
  std::vector<int> Slow_, Others_, SignIns_;
  std::atomic<bool> Stop_{false};
  std::thread Dripping_;
};

// A fresh viewer's "/" and "/yield" while the crowd is in, on the
// 1,000,000-run line: median and 95th percentile, and the dashboard's
// memory and threads.
void BM_FreshClientUnderLoad(benchmark::State& state) {
  if (!NeedsServer(state)) return;
  Line();
  TDashboardProcess dashboard(Line(), ViewersFile());
  httplib::Client client("127.0.0.1", dashboard.Port());
  client.set_read_timeout(60, 0);
  const auto signedIn =
      client.Post("/signin", "name=lead&password=right+password", "application/x-www-form-urlencoded");
  const std::string cookie = signedIn ? signedIn->get_header_value("Set-Cookie") : "";
  const httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  TCrowd crowd(dashboard.Port(), 1000, 1000, 500);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<double> line, yield;
  long rss = 0, threads = 0;
  for (auto _ : state) {
    for (auto [path, times] : {std::pair{"/", &line}, std::pair{"/yield", &yield}}) {
      const auto start = Clock::now();
      const auto answer = client.Get(path, session);
      times->push_back(Ms(Clock::now() - start));
      if (!answer || answer->status != 200) state.SkipWithError((std::string("GET ") + path + " failed").c_str());
    }
    rss = std::max(rss, dashboard.Rss());
    threads = std::max(threads, dashboard.Threads());
  }
  for (auto [name, times] : {std::pair{"line", &line}, std::pair{"yield", &yield}}) {
    std::sort(times->begin(), times->end());
    state.counters[std::string(name) + "_median_ms"] = (*times)[times->size() / 2];
    state.counters[std::string(name) + "_p95_ms"] = (*times)[times->size() * 95 / 100];
  }
  state.counters["rss_kB"] = static_cast<double>(rss);
  state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_FreshClientUnderLoad)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// Live pages opened a thousand at a time up to ten thousand, each told of
// a change: the dashboard's memory for them, and how many fit in 500 MB.
void BM_TenThousandLivePages(benchmark::State& state) {
  if (!NeedsServer(state)) return;
  Line();
  TDashboardProcess dashboard;
  const long idle = dashboard.Rss();
  std::vector<int> pages;
  long held = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10'000; ++i) {
      const int fd = support::Connect(dashboard.Port(), support::Source(i));
      if (fd >= 0 && support::Send(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) pages.push_back(fd);
    }
    for (int fd : pages) support::ReadUntil(fd, ": live");
    Line().Admin()->Execute("SELECT pg_notify('line_changed', 'bench')");
    for (int fd : pages) held += support::ReadUntil(fd, "data: changed").find("data: changed") != std::string::npos;
  }
  const long rss = dashboard.Rss();
  for (int fd : pages) close(fd);
  const double perPageKb = static_cast<double>(rss - idle) / static_cast<double>(std::max<size_t>(1, pages.size()));
  state.counters["pages_told"] = static_cast<double>(held);
  state.counters["rss_idle_kB"] = static_cast<double>(idle);
  state.counters["rss_kB"] = static_cast<double>(rss);
  state.counters["kB_per_page"] = perPageKb;
  state.counters["pages_in_500MB"] = (500.0 * 1024 - static_cast<double>(idle)) / perPageKb;
}
BENCHMARK(BM_TenThousandLivePages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight viewers at once on a run whose detail log has 1,048,576 lines,
// each reading a page of it and downloading its JSON: the dashboard's
// memory at its highest, and once they have gone.
void BM_EightViewersOfALongLog(benchmark::State& state) {
  if (!NeedsServer(state)) return;
  Line();
  {
    std::string log;
    for (int i = 1; i <= 1'048'576; ++i)
      log += "Test 3: line " + std::to_string(i) + " wrote 0x5A5A5A5A, read 0x5A5A5A5A\n";
    auto admin = Line().Admin();
    admin->Execute("DELETE FROM run_logs WHERE run_id = 'run-1'");
    admin->Execute("INSERT INTO run_logs (run_id, result_log, detail_log) VALUES ('run-1', $1, $2)",
                   {station::CompressLog("Overall: PASS"), station::CompressLog(log)});
  }
  TDashboardProcess dashboard;
  const long idle = dashboard.Rss();
  long highest = 0, after = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread watch([&] {
      while (!done) {
        highest = std::max(highest, dashboard.Rss());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::vector<std::thread> viewers;
    for (int v = 0; v < 8; ++v)
      viewers.emplace_back([&, v] {
        httplib::Client client("127.0.0.1", dashboard.Port());
        client.set_read_timeout(120, 0);
        for (int round = 0; round < 3; ++round) {
          client.Get("/run/run-1?detail=" + std::to_string(1 + (v * 61 + round * 17) % 524));
          size_t bytes = 0;
          client.Get("/run/run-1.json", [&](const char*, size_t size) {
            bytes += size;
            return true;
          });
        }
      });
    for (std::thread& viewer : viewers) viewer.join();
    done = true;
    watch.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    after = dashboard.Rss();
  }
  state.counters["rss_idle_kB"] = static_cast<double>(idle);
  state.counters["rss_highest_kB"] = static_cast<double>(highest);
  state.counters["rss_after_kB"] = static_cast<double>(after);
}
BENCHMARK(BM_EightViewersOfALongLog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
