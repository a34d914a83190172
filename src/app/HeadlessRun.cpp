#include "HeadlessRun.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <cstdio>

#include "devices/DeviceHostStatus.h"
#include "platform/ScriptOutput.h"
#include "window/BenchControl.h"
#include "window/LogView.h"
#include "window/HistoryWindow.h"
#include "window/MainForm.h"
#include "window/RecordPanel.h"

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

// The window, and beside it the bench panel and the history window, those
// of them that are open.
QPixmap Screenshot(TMainForm& form) {
  std::vector<QPixmap> shots{form.grab()};
  for (QWidget* other : std::initializer_list<QWidget*>{form.BenchPanel(), form.Records()->History()})
    if (other && other->isVisible()) shots.push_back(other->grab());
  int width = 0, height = 0;
  for (const QPixmap& shot : shots) {
    width += shot.width();
    height = std::max(height, shot.height());
  }
  QPixmap all(width, height);
  all.fill(Qt::darkGray);
  QPainter painter(&all);
  int left = 0;
  for (const QPixmap& shot : shots) {
    painter.drawPixmap(left, 0, shot);
    left += shot.width();
  }
  return all;
}

}  // namespace

QString RecordReport(TMainForm& form) {
  const TRecordPanel& records = *form.Records();
  if (!records.Recorder()) return "This run was not recorded: recording is off (--no-records).";
  if (!records.Recorder()->WaitIdle(std::chrono::seconds(30)))
    return "This run was not recorded: the records file did not answer within 30 seconds.";
  form.Records()->ApplyOutcomes();
  const std::string runId = form.Station().Record.Record().RunId;
  if (runId.empty()) return "No run was made, so none was recorded.";
  const auto outcome = records.OutcomeOf(runId);
  if (!outcome) return "This run was not recorded: the recorder said nothing of it.";
  if (!outcome->Recorded) return QString("This run was not recorded: %1.").arg(QString::fromStdString(outcome->Reason));
  return QString("Recorded in %1 as run %2.")
      .arg(QString::fromStdString(records.Recorder()->Path()), QString::fromStdString(runId));
}

QString LineReport(TMainForm& form) {
  TLineUploader* line = form.Records()->Line();
  if (!line) return {};
  line->Nudge();
  line->WaitUpToDate(std::chrono::seconds(10));
  return QString::fromStdString(LineStatusText(line->Status()));
}

namespace {

void Out(const QString& text) { WriteOut(text.toStdString()); }

void Print(const char* heading, const QString& text) {
  WriteOut(std::string("==== ") + heading);
  Out(text);
}

// The bench set up, the window shown, and the boards found.
void DetectBoards(TMainForm& form, const THeadlessOptions& o) {
  if (!o.Bench.isEmpty()) {
    SetUpBenchScenario(o.Bench.toStdString());
    Out("Bench: " + o.Bench);
  }
  form.show();
  if (o.WithBenchPanel) form.OpenBenchPanel();
  // The first detection tick finds the boards and writes the test
  // descriptions; a loaded machine may take longer than 100 ms to tick.
  QElapsedTimer waited;
  waited.start();
  while (form.Station().Detection.LastDetectState > 3 && waited.elapsed() < 10'000) PumpFor(10);
  PumpFor(50);
  Out("Detection: reference board " + Control<QLabel>(form, "DetRefLabel")->text() + ", board under test " +
      Control<QLabel>(form, "DetTestLabel")->text());
}

// The choices ticked and listed as an operator would, then the run clicked.
// True for PASS.
bool ClickRun(TMainForm& form, const THeadlessOptions& o) {
  if (!o.OnPlan) {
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
  }
  Control<QLineEdit>(form, "SerialNumber")->setText(o.Serial);
  if (o.SingleTest >= 0) {
    Control<QSpinBox>(form, "TestNumber")->setValue(o.SingleTest);
    Control<QPushButton>(form, "RunSingleTest")->click();
  } else {
    auto* run = Control<QPushButton>(form, "TestNewButton");
    if (!run->isEnabled()) Out("\"" + run->text() + "\" is disabled: both boards must be present.");
    run->click();
  }
  PumpFor(50);
  return form.Station().Banner.BannerState() == tsPassed;
}

// The history of the runs on record, the latest selected, once every answer
// it asked for is shown.
void OpenHistory(TMainForm& form) {
  form.Records()->OpenHistory();
  THistoryWindow* history = form.Records()->History();
  if (!history) return;
  QElapsedTimer waited;
  waited.start();
  while (!history->Settled() && waited.elapsed() < 10'000) PumpFor(10);
  auto* table = history->findChild<QTableView*>("HistoryTable");
  if (table && table->model()->rowCount() > 0) table->setCurrentIndex(table->model()->index(0, 0));
  waited.restart();
  while (!history->Settled() && waited.elapsed() < 10'000) PumpFor(10);
}

// Both logs, the fixture's notice, the device host's state and the
// screenshot.
void PrintLogs(TMainForm& form, const THeadlessOptions& o) {
  form.ResultView()->Refresh();
  form.DetailView()->Refresh();
  Print("Result log", form.ResultView()->Text());
  if (const std::string& notice = form.Station().Fixture.Notice(); !notice.empty())
    Print("Fixture notice", QString::fromStdString(notice));
  Print("Detail log", form.DetailView()->Text());
  // A station on the device host that found no boards may have no host.
  const TDeviceDown down = DeviceHostDown();
  if (const std::string why = DeviceDownText(down, form.Station().Detection.RefIndex); !why.empty())
    WriteOut((down.Why == TDeviceDown::TWhy::dwStuckInProcess ? "Device call stuck: " : "Device host down: ") + why);
  if (!o.Screenshot.isEmpty()) {
    if (Screenshot(form).save(o.Screenshot))
      Out("Screenshot saved to " + o.Screenshot);
    else
      std::fprintf(stderr, "Could not save the screenshot to %s\n", o.Screenshot.toUtf8().constData());
  }
}

}  // namespace

int RunHeadless(TMainForm& form, const THeadlessOptions& o) {
  // Whatever ends this process from here on, before the verdict is out, is
  // never taken for a pass.
  ExpectVerdict();
  // A call stuck in the device library (in the station's own process) holds
  // this thread: the watch's own thread says so at once.
  SetDeviceHostDownChanged([&form] {
    QMetaObject::invokeMethod(&form, &TMainForm::ShowDeviceHostStatus, Qt::QueuedConnection);
    const TDeviceDown down = DeviceHostDown();
    if (down.Why == TDeviceDown::TWhy::dwStuckInProcess)
      WriteOut("Device call stuck: " + DeviceDownText(down, form.Station().Detection.RefIndex));
  });
  DetectBoards(form, o);

  bool passed = false;
  QString recordReport, lineReport;
  if (const auto& plan = form.Plan())
    WriteOut("Plan: " + plan->Name + (plan->LineVersion > 0 ? " version " + std::to_string(plan->LineVersion) : "") +
             " (SHA-256 " + plan->Digest + ")");
  if (!o.DetectOnly) {
    passed = ClickRun(form, o);
    // Before the logs are printed: a run that could not be recorded says so
    // in its result log.
    recordReport = RecordReport(form);
    lineReport = LineReport(form);
  }

  if (o.WithHistory) OpenHistory(form);
  PrintLogs(form, o);
  if (!o.DetectOnly) {
    WriteOut(std::string("Banner: ") + (passed ? "PASS" : "FAIL"));
    Out(recordReport);
    if (!lineReport.isEmpty()) Out(lineReport);
  }
  SetDeviceHostDownChanged(nullptr);
  VerdictGiven();
  return ExitCodeAfterOutput(o.DetectOnly || passed ? 0 : 1);
}

}  // namespace station
