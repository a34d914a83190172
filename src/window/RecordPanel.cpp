#include "RecordPanel.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "devices/DeviceHostStatus.h"
#include "records/RecordStore.h"
#include "station/Station.h"

namespace station {

namespace {

// In the free space of Panel1: under the run button and the track bar's
// labels, above the blurb's text.
const QRect kSerialLabel{8, 236, 177, 14};
const QRect kSerialField{8, 250, 177, 22};
const QRect kHistoryButton{192, 250, 97, 22};
const QRect kRecordStatus{8, 275, 281, 42};  // three lines, above the blurb's text
const QRect kPlanLabel{8, 274, 281, 15};
const QRect kRecordStatusUnderPlan{8, 290, 281, 42};
// Under the FIFO buttons.
const QRect kLineStatus{8, 508, 281, 26};

}  // namespace

TRecordPanel::TRecordPanel(QWidget* panel, TStation& station, TRecorder* recorder, TLineUploader* line,
                           QPushButton* runAll)
    : QObject(panel), Station_(station), Recorder_(recorder), Line_(line), RunAll_(runAll) {
  auto* label = new QLabel("Serial number", panel);
  label->setObjectName("SerialLabel");
  label->setGeometry(kSerialLabel);
  SerialNumber_ = new QLineEdit(panel);
  SerialNumber_->setObjectName("SerialNumber");
  SerialNumber_->setGeometry(kSerialField);
  SerialNumber_->setPlaceholderText("scan or type; optional");
  HistoryButton_ = new QPushButton("History", panel);
  HistoryButton_->setObjectName("HistoryButton");
  HistoryButton_->setGeometry(kHistoryButton);
  HistoryButton_->setEnabled(Recorder_ != nullptr);
  RecordStatus_ = new QLabel(panel);
  RecordStatus_->setObjectName("RecordStatus");
  RecordStatus_->setGeometry(kRecordStatus);
  RecordStatus_->setWordWrap(true);
  RecordStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Its own colours, not the form's button face that children inherit.
  RecordStatus_->setBackgroundRole(QPalette::Window);
  RecordStatus_->setForegroundRole(QPalette::WindowText);
  label->setFocusProxy(SerialNumber_);
  ShowMarker();

  // A scanner types the serial and presses Enter: that starts the run when
  // the button could be clicked.
  connect(SerialNumber_, &QLineEdit::returnPressed, this, &TRecordPanel::TakeScan);
  // What the field held when the scan being typed began: a badge scanned
  // after something left in it is still a badge.
  connect(SerialNumber_, &QLineEdit::textChanged, this, [this](const QString& now) {
    TextBefore_ = TextNow_;
    TextNow_ = now;
  });
  connect(SerialNumber_, &QLineEdit::textEdited, this, [this](const QString& now) {
    // Whichever of the two signals came first, the text before this key.
    if (!Scanning_) BeforeScan_ = TextNow_ == now ? TextBefore_ : TextNow_;
    Scanning_ = true;
  });
  connect(HistoryButton_, &QPushButton::clicked, this, &TRecordPanel::OpenHistory);
  if (Recorder_)
    Recorder_->SetWake([this] { QMetaObject::invokeMethod(this, &TRecordPanel::ApplyOutcomes, Qt::QueuedConnection); });
  if (Line_) {
    LineStatus_ = new QLabel(panel);
    LineStatus_->setObjectName("LineStatus");
    LineStatus_->setGeometry(kLineStatus);
    LineStatus_->setWordWrap(true);
    LineStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LineStatus_->setForegroundRole(QPalette::HighlightedText);
    // Host, port, database and user: never the password.
    LineStatus_->setToolTip(QString::fromStdString("The line's database: " + Line_->Line().Display));
    ShowLineStatus();
    Line_->SetWake([this] { QMetaObject::invokeMethod(this, &TRecordPanel::ShowLineStatus, Qt::QueuedConnection); });
  }
  SerialNumber_->setFocus();
}

TRecordPanel::~TRecordPanel() {
  // Once these return, neither thread posts here again.
  if (Recorder_) Recorder_->SetWake(nullptr);
  if (Line_) Line_->SetWake(nullptr);
  delete History_;
}

QString TRecordPanel::Serial() const { return SerialNumber_->text().trimmed(); }

void TRecordPanel::TakeScan() {
  const QString text = SerialNumber_->text();
  const QString typed =
      Scanning_ && !BeforeScan_.isEmpty() && text.startsWith(BeforeScan_) ? text.mid(BeforeScan_.size()) : QString();
  Scanning_ = false;
  if (BadgeTaker_ && (BadgeTaker_(text.trimmed()) || (!typed.isEmpty() && BadgeTaker_(typed.trimmed())))) {
    ClearSerial();
    return;
  }
  if (SerialRefused_ && SerialRefused_()) {
    // A serial with nobody to test its board would wait in the field for
    // the next scan to join it.
    ClearSerial();
    return;
  }
  if (RunAll_->isEnabled()) {
    RunAll_->click();
    return;
  }
  // Kept for when the run can start, but chosen whole: the next scan
  // takes its place instead of joining it.
  SerialNumber_->selectAll();
}

void TRecordPanel::ClearSerial() {
  SerialNumber_->clear();
  BeforeScan_.clear();
  Scanning_ = false;
}

void TRecordPanel::RunEnded(bool refused) {
  if (!refused) ClearSerial();
  SerialNumber_->setFocus();
}

void TRecordPanel::SetRunning(bool running) {
  SerialNumber_->setEnabled(!running);
  RunningSerial_ = running ? Serial() : QString();
  ReportState();
}

void TRecordPanel::ReportState() {
  const TRunIdentity& identity = Station_.Identity;
  // Not before the station knows its own name.
  if (!Line_ || identity.StationId.empty()) return;
  TStationState state;
  state.Station = identity.StationId;
  state.Version = identity.Version;
  state.PlanName = identity.PlanName;
  state.PlanDigest = identity.PlanDigest;
  state.PlanVersion = identity.PlanVersion;
  state.Operator = identity.Operator;
  state.FixtureNotice = Station_.Fixture.Notice();
  const std::string hostDown = DeviceDownText(DeviceHostDown(), Station_.Detection.RefIndex);
  if (Station_.Status.Running) {
    state.State = "running";
    state.Detail = RunningSerial_.toStdString();
  } else if (!hostDown.empty()) {
    state.State = "device host down";
    state.Detail = hostDown;
  } else if (Problem_) {
    state.State = "records not writable";
    state.Detail = Problem_->Reason;
  }
  Line_->SetStationState(std::move(state));
}

void TRecordPanel::ShowPlan(const QString& name) {
  if (!PlanLabel_) {
    PlanLabel_ = new QLabel(SerialNumber_->parentWidget());
    PlanLabel_->setObjectName("PlanLabel");
    PlanLabel_->setGeometry(kPlanLabel);
    QFont bold = PlanLabel_->font();
    bold.setBold(true);
    PlanLabel_->setFont(bold);
    PlanLabel_->show();
    RecordStatus_->setGeometry(kRecordStatusUnderPlan);
  }
  PlanLabel_->setText("Plan: " + name);
}

void TRecordPanel::OpenHistory() {
  if (!Recorder_) return;
  if (!History_) {
    const std::string path = Recorder_->Path();
    std::vector<THistorySource> sources{
        {"This station", [path]() -> std::unique_ptr<TDatabase> { return OpenRecordsForReading(path); }}};
    if (Line_) {
      const TLineAddress line = Line_->Line();
      sources.push_back({"The whole line", [line] { return OpenLineDatabase(line, false); }});
    }
    History_ = new THistoryWindow(std::move(sources));
  } else {
    History_->Refresh();
  }
  History_->show();
  History_->raise();
  History_->activateWindow();
}

void TRecordPanel::ApplyOutcomes() {
  if (!Recorder_) return;
  std::vector<TRecordOutcome> outcomes = Recorder_->TakeOutcomes();
  if (!outcomes.empty() && History_ && History_->isVisible()) History_->FollowNewRuns();
  for (TRecordOutcome& outcome : outcomes) {
    Problem_ = outcome.Recorded ? std::nullopt : std::optional<TRecordOutcome>(outcome);
    if (outcome.RunId.empty()) continue;
    // The line goes into the log of the run it is about, if that log still
    // stands; the marker shows it either way.
    if (!outcome.Recorded && Station_.Record.Record().RunId == outcome.RunId && !Station_.Status.Running)
      Station_.ResultLog.AddResultLine("This run was not recorded: " + outcome.Reason + ".");
    Outcomes_[outcome.RunId] = std::move(outcome);
  }
  ShowMarker();
}

void TRecordPanel::ShowLineStatus() {
  if (!Line_) return;
  if (LinePlanTaker_)
    if (const auto plan = Line_->TakeNewPlan()) LinePlanTaker_(*plan);
  const TLineStatus status = Line_->Status();
  // The whole line's history shows this station's runs once they are there.
  if (status.State == TLineStatus::TState::lsUpToDate && History_ && History_->isVisible() &&
      LineStatus_->text() != QString::fromStdString(LineStatusText(status)))
    History_->FollowNewRuns();
  LineStatus_->setText(QString::fromStdString(LineStatusText(status)));
  QFont font = LineStatus_->font();
  font.setBold(status.State == TLineStatus::TState::lsUnreachable);
  LineStatus_->setFont(font);
}

std::optional<TRecordOutcome> TRecordPanel::OutcomeOf(const std::string& runId) const {
  const auto found = Outcomes_.find(runId);
  return found == Outcomes_.end() ? std::nullopt : std::optional<TRecordOutcome>(found->second);
}

void TRecordPanel::ShowMarker() {
  ReportState();
  QString text;
  if (!Recorder_)
    text = "Runs are not recorded (--no-records).";
  else if (Problem_)
    text = QString("NOT RECORDED: %1").arg(QString::fromStdString(Problem_->Reason));
  else
    text = "Runs are recorded in " + QFileInfo(QString::fromStdString(Recorder_->Path())).fileName() + ".";
  RecordStatus_->setText(text);
  RecordStatus_->setToolTip(Recorder_ ? QString::fromStdString(Recorder_->Path()) : QString());
  // Red and bold until a run is recorded again; otherwise quiet, on the
  // panel's own colours.
  const bool problem = Problem_.has_value();
  QPalette palette = RecordStatus_->parentWidget()->palette();
  palette.setColor(QPalette::WindowText, problem ? QColor(Qt::white) : palette.color(QPalette::HighlightedText));
  palette.setColor(QPalette::Window, QColor(190, 0, 0));
  RecordStatus_->setPalette(palette);
  RecordStatus_->setAutoFillBackground(problem);
  QFont font = RecordStatus_->font();
  font.setBold(problem);
  RecordStatus_->setFont(font);
}

void TRecordPanel::FocusSerial() { SerialNumber_->setFocus(); }

}  // namespace station
