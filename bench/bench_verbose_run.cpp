// A verbose run through the real window (offscreen): four streaming tests
// with VerboseLog ticked put about 262,000 lines in the detail log. Measures
// the window's time: the message pumps of the streaming tests (which flush
// the workers' lines and repaint) and the flush after the run, in all and the
// longest single pump.
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>

#include "SimBench.h"
#include "window/MainForm.h"

namespace {

class TTimedForm final : public station::TMainForm {
 public:
  using TMainForm::TMainForm;
  void ProcessMessages() override {
    QElapsedTimer timer;
    timer.start();
    TMainForm::ProcessMessages();
    const qint64 spent = timer.nsecsElapsed();
    Total += spent;
    Longest = std::max(Longest, spent);
  }
  qint64 Total = 0;
  qint64 Longest = 0;
};

void BM_VerboseRunWindowTime(benchmark::State& state) {
  station::TSteadyClock clock;
  for (auto _ : state) {
    sim::ResetToDefault();
    sim::SetTracing(false);
    TTimedForm form(clock);
    form.show();
    while (form.Station().Detection.LastDetectState > 3) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    form.findChild<QCheckBox*>("VerboseLog")->setChecked(true);
    auto* tests = form.findChild<QListWidget*>("TestsList");
    while (tests->count() > 0) {
      tests->setCurrentRow(0);
      form.findChild<QPushButton*>("AddButton")->click();
    }
    const int before = form.Station().DetailLog.Lines().Count();
    form.Total = form.Longest = 0;
    form.findChild<QPushButton*>("TestNewButton")->click();
    QElapsedTimer after;
    after.start();
    QCoreApplication::processEvents();
    const qint64 afterRun = after.nsecsElapsed();
    state.counters["detail_lines"] = form.Station().DetailLog.Lines().Count() - before;
    state.counters["window_ms"] = static_cast<double>(form.Total + afterRun) / 1e6;
    state.counters["longest_pump_ms"] = static_cast<double>(std::max(form.Longest, afterRun)) / 1e6;
  }
}
BENCHMARK(BM_VerboseRunWindowTime)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
