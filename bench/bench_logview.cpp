// The log view on screen (offscreen platform): a repaint costs the same
// whatever the log holds, and a verbose run's detail lines cost little
// window time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include "shell/Logs.h"
#include "window/LogView.h"

namespace {

const std::string kLine = "@0123 got 0000 expected 0000";

// One repaint of a 488 x 559 log view holding range(0) lines.
void BM_LogViewRepaint(benchmark::State& state) {
  station::TDetailLog log;
  for (int64_t i = 0; i < state.range(0); ++i) log.Add(kLine);
  station::TLogView view(log.Lines(), nullptr);
  view.resize(488, 559);
  view.Refresh();
  QPixmap target(view.size());
  for (auto _ : state) view.render(&target);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogViewRepaint)->RangeMultiplier(100)->Range(10, 1'000'000)->Unit(benchmark::kMicrosecond);

// A verbose run: about 262,000 detail lines arriving in batches of 1,000
// while the window pumps messages. The run takes about a second, so the view
// repaints about 25 times: forced here every tenth batch, since this loop
// outruns the 40-ms repaint timer. Reports the window's busy time for the
// whole run and its longest stall.
void BM_VerboseRunDetailLines(benchmark::State& state) {
  for (auto _ : state) {
    station::TDetailLog log;
    station::TLogView view(log.Lines(), nullptr);
    view.resize(294, 559);
    view.show();
    log.Changed = [&] { view.ScheduleRefresh(); };
    QElapsedTimer busiest;
    qint64 longest = 0;
    for (int batch = 0; batch < 262; ++batch) {
      busiest.start();
      for (int i = 0; i < 1000; ++i) log.Add(kLine);
      QCoreApplication::processEvents();
      if (batch % 10 == 0) {
        view.Refresh();
        view.repaint();
      }
      longest = std::max(longest, busiest.nsecsElapsed());
    }
    view.Refresh();
    QCoreApplication::processEvents();
    state.counters["longest_batch_ms"] = static_cast<double>(longest) / 1e6;
  }
}
BENCHMARK(BM_VerboseRunDetailLines)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
