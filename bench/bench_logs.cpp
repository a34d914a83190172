// Appending to the logs: the cost of a line must not grow with the log.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "shell/LogQueue.h"
#include "shell/Logs.h"

namespace {

const std::string kLine = "    StreamFrame read 32768 from REFERENCE board";

template <typename TLog>
void Fill(TLog& log, int64_t lines) {
  for (int64_t i = 0; i < lines; ++i) {
    if constexpr (std::is_same_v<TLog, station::TResultLog>)
      log.AddResultLine(kLine);
    else
      log.Add(kLine);
  }
}

// Appending one line to a result log that already holds range(0) lines.
void BM_AddResultLine(benchmark::State& state) {
  station::TResultLog log;
  Fill(log, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(log.AddResultLine(kLine));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddResultLine)->RangeMultiplier(10)->Range(10, 1'000'000);

// A worker's line through the queue: queued, then flushed in batches of a
// thousand as the window would.
void BM_QueueLogLine(benchmark::State& state) {
  station::TResultLog log;
  Fill(log, state.range(0));
  station::TLineQueue queue;
  int pending = 0;
  for (auto _ : state) {
    queue.Queue(kLine);
    if (++pending == 1000) {
      queue.Flush([&](const std::string& line) { log.AddResultLine(line); });
      pending = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueLogLine)->RangeMultiplier(10)->Range(10, 1'000'000);

void BM_AddDetailLine(benchmark::State& state) {
  station::TDetailLog log;
  Fill(log, state.range(0));
  for (auto _ : state) log.Add(kLine);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddDetailLine)->RangeMultiplier(10)->Range(10, 1'000'000);

// Heap bytes a held line costs beyond its text.
void BM_BytesPerLine(benchmark::State& state) {
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    {
      station::TDetailLog log;
      Fill(log, state.range(0));
      const size_t after = mallinfo2().uordblks;
      state.counters["overhead_bytes_per_line"] =
          (static_cast<double>(after - before) / static_cast<double>(state.range(0))) -
          static_cast<double>(kLine.size());
    }
  }
}
BENCHMARK(BM_BytesPerLine)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
