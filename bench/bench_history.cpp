// The history window on 100,000 runs: how long it takes to open (the first
// page, the yield and the failure Pareto of the period) and to follow a
// filter.
#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>

#include "TempDir.h"
#include "records/RecordStore.h"
#include "window/HistoryModel.h"
#include "window/HistoryWindow.h"

namespace {

constexpr int kRuns = 100'000;

// 100,000 runs over the last four weeks: 80,000 boards, one in four tested
// twice, one run in eight failed at one of six places, some refused.
std::string MakeRecords(const support::TTempDir& dir) {
  const std::string path = dir.File("records.sqlite");
  station::TRecordStore store(path);
  station::TDatabase& db = store.Db();
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  const int64_t span = 27LL * 24 * 3600 * 1000;
  const char* const failures[][2] = {
      {"Slow DIO", "Write ABC, Read D"}, {"Fast DIO", "Test 0"},      {"Fast DIO", "Test 2"},
      {"Stream open/close", ""},         {"Basic configuration", ""}, {"Final configuration", ""}};
  db.Execute("BEGIN");
  for (int i = 0; i < kRuns; ++i) {
    const bool failed = i % 8 == 3;
    const bool refused = i % 97 == 5;
    const int board = i * 4 / 5;  // every fifth board is tested twice running
    const auto* failure = failures[(i / 8) % 6];
    db.Execute(
        "INSERT INTO runs (run_id, station, version, operator, serial, started_at, ended_at, verdict, "
        "not_run_reason, ref_index, uut_index, ref_pid, uut_pid, expected_fifo_bytes, clock_mhz, check_dio_config, "
        "check_slow_dio, check_fifo_size, verbose_log, listed_tests, first_failure_section, first_failure_test, "
        "first_failure_line, session) VALUES ($1, 'station-1', '1.0.0.1', 'Ann', $2, $3, $3 + 400, $4, '', 0, 1, "
        "32783, 32780, 131072, 1, 1, 1, 1, 0, '0,1,2,3', $5, $6, $7, 's')",
        {"run-" + std::to_string(i), "SN-" + std::to_string(board), now - span + span * i / kRuns,
         std::string(refused  ? "not run"
                     : failed ? "FAIL"
                              : "PASS"),
         std::string(failed ? failure[0] : ""), std::string(failed ? failure[1] : ""),
         std::string(failed ? "Error 31 while writing DIO." : "")});
  }
  db.Execute(
      "UPDATE runs SET board_first = CASE WHEN run_id = (SELECT f.run_id FROM runs f WHERE f.serial = runs.serial AND "
      "f.verdict IN ('PASS', 'FAIL') ORDER BY f.started_at, f.run_id LIMIT 1) THEN 1 ELSE 0 END");
  db.Execute("COMMIT");
  db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  return path;
}

std::vector<station::THistorySource> Sources(const std::string& path) {
  return {{"This station",
           [path]() -> std::unique_ptr<station::TDatabase> { return station::OpenRecordsForReading(path); }}};
}

// Until every answer asked for is shown.
void Settle(const station::THistoryWindow& history) {
  while (!history.Settled()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void BM_HistoryWindowOpens(benchmark::State& state) {
  support::TTempDir dir;
  const std::string path = MakeRecords(dir);
  for (auto _ : state) {
    station::THistoryWindow history(Sources(path));
    Settle(history);
    benchmark::DoNotOptimize(history.Model()->rowCount());
  }
  state.counters["runs"] = kRuns;
}
BENCHMARK(BM_HistoryWindowOpens)->Iterations(10)->Unit(benchmark::kMillisecond);

// A serial typed (once the typing pauses): the table, the yield and the
// Pareto follow it.
void BM_HistoryWindowFiltersBySerial(benchmark::State& state) {
  support::TTempDir dir;
  const std::string path = MakeRecords(dir);
  station::THistoryWindow history(Sources(path));
  Settle(history);
  auto* serial = history.findChild<QLineEdit*>("HistorySerialFilter");
  int i = 0;
  for (auto _ : state) {
    serial->setText(QString("SN-1%1").arg(i++ % 10));
    history.Refresh();
    Settle(history);
    benchmark::DoNotOptimize(history.Model()->rowCount());
  }
}
BENCHMARK(BM_HistoryWindowFiltersBySerial)->Iterations(10)->Unit(benchmark::kMillisecond);

// A verdict chosen: the table follows it.
void BM_HistoryWindowFiltersByVerdict(benchmark::State& state) {
  support::TTempDir dir;
  const std::string path = MakeRecords(dir);
  station::THistoryWindow history(Sources(path));
  Settle(history);
  auto* verdict = history.findChild<QComboBox*>("HistoryVerdictFilter");
  int i = 0;
  for (auto _ : state) {
    verdict->setCurrentIndex(1 + i++ % 3);
    Settle(history);
    benchmark::DoNotOptimize(history.Model()->rowCount());
  }
}
BENCHMARK(BM_HistoryWindowFiltersByVerdict)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
