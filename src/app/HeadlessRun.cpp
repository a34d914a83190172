#include "HeadlessRun.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <cstdio>

#include "window/BenchControl.h"
#include "window/LogView.h"
#include "window/MainForm.h"

namespace station {

namespace {

template <typename T>
T* Control(TMainForm& form, const char* name) {
  T* control = form.findChild<T*>(name);
  if (!control) std::fprintf(stderr, "The window has no control named %s.\n", name);
  return control;
}

void PumpFor(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The window, and the bench panel beside it when it is open.
QPixmap Screenshot(TMainForm& form) {
  const QPixmap window = form.grab();
  QWidget* panel = form.BenchPanel();
  if (!panel || !panel->isVisible()) return window;
  const QPixmap bench = panel->grab();
  QPixmap both(window.width() + bench.width(), std::max(window.height(), bench.height()));
  both.fill(Qt::darkGray);
  QPainter painter(&both);
  painter.drawPixmap(0, 0, window);
  painter.drawPixmap(window.width(), 0, bench);
  return both;
}

void Print(const char* heading, const QString& text) {
  std::printf("==== %s\n%s\n", heading, text.toUtf8().constData());
}

}  // namespace

int RunHeadless(TMainForm& form, const THeadlessOptions& o) {
  if (!o.Bench.isEmpty()) {
    SetUpBenchScenario(o.Bench.toStdString());
    std::printf("Bench: %s\n", o.Bench.toUtf8().constData());
  }
  form.show();
  if (o.WithBenchPanel) form.OpenBenchPanel();
  // The first detection tick finds the boards and writes the test
  // descriptions; a loaded machine may take longer than 100 ms to tick.
  QElapsedTimer waited;
  waited.start();
  while (form.Station().Detection.LastDetectState > 3 && waited.elapsed() < 10'000) PumpFor(10);
  PumpFor(50);
  std::printf("Detection: reference board %s, board under test %s\n",
              Control<QLabel>(form, "DetRefLabel")->text().toUtf8().constData(),
              Control<QLabel>(form, "DetTestLabel")->text().toUtf8().constData());

  bool passed = false;
  if (!o.DetectOnly) {
    Control<QCheckBox>(form, "CheckDioConfig")->setChecked(o.CheckDioConfig);
    Control<QCheckBox>(form, "CheckSlowDio")->setChecked(o.CheckSlowDio);
    Control<QCheckBox>(form, "CheckFifoSize")->setChecked(o.CheckFifoSize);
    Control<QCheckBox>(form, "VerboseLog")->setChecked(o.VerboseLog);
    auto* tests = Control<QListWidget>(form, "TestsList");
    for (const QString& name : o.Tests) {
      const auto found = tests->findItems(name, Qt::MatchExactly);
      if (found.isEmpty()) continue;
      tests->setCurrentItem(found.first());
      Control<QPushButton>(form, "AddButton")->click();
    }
    if (o.SingleTest >= 0) {
      Control<QSpinBox>(form, "TestNumber")->setValue(o.SingleTest);
      Control<QPushButton>(form, "RunSingleTest")->click();
    } else {
      auto* run = Control<QPushButton>(form, "TestNewButton");
      if (!run->isEnabled()) std::printf("\"%s\" is disabled: both boards must be present.\n",
                                          run->text().toUtf8().constData());
      run->click();
    }
    PumpFor(50);
    passed = form.Station().Banner.BannerState() == tsPassed;
  }

  form.ResultView()->Refresh();
  form.DetailView()->Refresh();
  Print("Result log", form.ResultView()->Text());
  Print("Detail log", form.DetailView()->Text());
  if (!o.Screenshot.isEmpty()) {
    if (Screenshot(form).save(o.Screenshot))
      std::printf("Screenshot saved to %s\n", o.Screenshot.toUtf8().constData());
    else
      std::fprintf(stderr, "Could not save the screenshot to %s\n", o.Screenshot.toUtf8().constData());
  }
  if (!o.DetectOnly) std::printf("Banner: %s\n", passed ? "PASS" : "FAIL");
  std::fflush(stdout);
  return o.DetectOnly || passed ? 0 : 1;
}

}  // namespace station
