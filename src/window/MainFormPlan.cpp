// The window's plan: applying one, saving the choices as one, opening
// another, and which controls a plan, a run and the signed-in person's role
// leave open.
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <cstdio>
#include <utility>

#include "MainForm.h"
#include "RecordPanel.h"
#include "SignInPanel.h"
#include "engine/StreamTests.h"
#include "records/Events.h"
#include "records/LinePlans.h"
#include "records/LineUploader.h"
#include "PlanPublisher.h"

namespace station {

namespace {

// "full-test (SHA-256 ab12...)", or "none".
std::string PlanText(const std::string& name, const std::string& digest) {
  // A name without a digest still shows as a plan: "full-test" with an empty digest gives
  // "full-test (SHA-256 none)". Only an empty name gives a bare "none".
  if (name.empty()) return "none";
  return name + " (SHA-256 " + (digest.empty() ? "none" : digest) + ")";
}

}  // namespace

// UpdateControls disables these while a plan locks the choices. TestNewButton_ and the four clear
// buttons are absent on purpose, so they stay usable under a plan; a new control that changes what
// a plan fixes belongs here and in the gates below.
std::vector<QWidget*> TMainForm::PlanControls() const {
  return {CheckDioConfig_, CheckSlowDio_, CheckFifoSize_, VerboseLog_,    TrackBar1_, TestsList_,
          RunList_,        AddButton_,    SubButton_,     RunSingleTest_, TestNumber_};
}

// Overwrites the current choices, then makes the plan the one in force. It records no plan event
// itself: OpenPlanFrom and ApplyWaitingLinePlan do so after it returns, with the plan it replaced.
void TMainForm::ApplyPlan(const TRunPlan& plan) {
  CheckDioConfig_->setChecked(plan.CheckDioConfig);
  CheckSlowDio_->setChecked(plan.CheckSlowDio);
  CheckFifoSize_->setChecked(plan.CheckFifoSize);
  VerboseLog_->setChecked(plan.VerboseLog);
  TrackBar1_->setValue(plan.ClockMhz);
  // Empties the run list through the operator's own handler, always on row 0. The loop ends only
  // because each SubButtonClick takes a row out.
  while (RunList_->count() > 0) {
    RunList_->setCurrentRow(0);
    SubButtonClick();
  }
  // Tests are added in the plan's order, which ChoicesDifferFromPlan compares later. The exact
  // match keeps "Test 1" from finding "Test 10". A number TestsList_ lacks is passed over, though
  // Plan_ still holds it.
  for (int n : plan.Tests) {
    const auto found = TestsList_->findItems(QString("Test %1").arg(n), Qt::MatchExactly);
    if (found.isEmpty()) continue;
    TestsList_->setCurrentItem(found.first());
    AddButtonClick();
  }
  // Set before UpdateControls, which reads Plan_ to decide the lock and which action
  // TestNewButton_ needs.
  Plan_ = plan;
  UpdateControls();
  Station_.Identity.PlanName = plan.Name;
  Station_.Identity.PlanDigest = plan.Digest;
  Station_.Identity.PlanVersion = plan.LineVersion;
  Records_->ShowPlan(QString::fromStdString(plan.Name));
  Records_->ReportState();
}

// The body is parsed before anything changes, so a refused version leaves both the plan in force
// and any version already waiting as they were.
void TMainForm::OfferLinePlan(const TLinePlan& published) {
  const std::string held = Plan_
                               ? PlanText(Plan_->Name, Plan_->Digest) + " version " + std::to_string(Plan_->LineVersion)
                               : std::string("none");
  std::string problem;
  std::optional<TRunPlan> plan = ParseRunPlan(published.Body, problem);
  if (!plan) {
    LinePlanRefusal_ = "The line's plan " + published.Name + " version " + std::to_string(published.Version) +
                       " cannot be run by this station: " + problem + ". It keeps " + held + ".";
    std::fprintf(stderr, "%s\n", LinePlanRefusal_.c_str());
    SignIn_->RecordEvent(events::kPlanRefused, LinePlanRefusal_);
    return;
  }
  LinePlanRefusal_.clear();
  // The version number comes from the line's entry, not from the parsed body; it ends up in the
  // station's identity and in the event text.
  plan->LineVersion = published.Version;
  // There is one waiting place: if version 4 waits for a run to end and version 5 is offered, 5
  // replaces it and 4 is never applied.
  WaitingLinePlan_ = std::move(plan);
  if (!Running_) ApplyWaitingLinePlan();
}

// Does nothing when no version waits, so it can be called after any run. The description of the
// old plan is built first because ApplyPlan overwrites Plan_.
void TMainForm::ApplyWaitingLinePlan() {
  if (!WaitingLinePlan_) return;
  const std::string before =
      Plan_ ? PlanText(Plan_->Name, Plan_->Digest) + " version " + std::to_string(Plan_->LineVersion)
            : std::string("none");
  // Takes the plan out and empties the waiting place in one step, so a version is applied once and
  // WaitingLinePlan() is already empty while ApplyPlan works.
  const TRunPlan plan = *std::exchange(WaitingLinePlan_, std::nullopt);
  ApplyPlan(plan);
  SignIn_->RecordEvent(events::kPlanTaken, PlanText(plan.Name, plan.Digest) + " version " +
                                               std::to_string(plan.LineVersion) + ", after " + before);
}

// Tests are compared as a sequence: a run list of 2, 1 differs from a plan of 1, 2, and so does a
// repeated test. TestNumber_ is not compared, as a plan holds no value for it.
bool TMainForm::ChoicesDifferFromPlan() const {
  if (!Plan_) return false;
  std::vector<int> tests;
  for (const std::string& item : RunListItems()) tests.push_back(RunListTestNumber(item));
  return CheckDioConfig_->isChecked() != Plan_->CheckDioConfig || CheckSlowDio_->isChecked() != Plan_->CheckSlowDio ||
         CheckFifoSize_->isChecked() != Plan_->CheckFifoSize || VerboseLog_->isChecked() != Plan_->VerboseLog ||
         TrackBar1_->value() != Plan_->ClockMhz || tests != Plan_->Tests;
}

bool TMainForm::SavePlanTo(const QString& path, QString& error) {
  TRunPlan plan;
  // Only the last suffix is dropped: "full.test.json" gives the name "full.test", which must then
  // pass IsValidPlanName.
  plan.Name = QFileInfo(path).completeBaseName().toStdString();
  if (!IsValidPlanName(plan.Name)) {
    error = QString("A plan is called after its file, and \"%1\" cannot be a plan's name: give the file another.")
                .arg(QString::fromStdString(plan.Name));
    return false;
  }
  plan.CheckDioConfig = CheckDioConfig_->isChecked();
  plan.CheckSlowDio = CheckSlowDio_->isChecked();
  plan.CheckFifoSize = CheckFifoSize_->isChecked();
  plan.VerboseLog = VerboseLog_->isChecked();
  plan.ClockMhz = TrackBar1_->value();
  for (const std::string& item : RunListItems()) plan.Tests.push_back(RunListTestNumber(item));
  // What the file held before, if anything: a plan saved over the line's
  // is on record as such.
  std::string before;
  // Has to run before SaveRunPlan replaces the content. The file object lives only as long as this
  // if statement, so it is closed again before the save. A file that cannot be opened leaves the
  // digest empty and is recorded as "no file".
  if (QFile old(path); old.open(QIODevice::ReadOnly)) before = RunPlanDigest(old.readAll().toStdString());
  if (!SaveRunPlan(path, plan, error)) return false;
  // The digest is taken from the plan's text as RunPlanText writes it. Plan_ is left alone: saving
  // does not put the window on the saved plan.
  SignIn_->RecordEvent(events::kPlanSaved, PlanText(plan.Name, RunPlanDigest(RunPlanText(plan))) + " to " +
                                               path.toStdString() + ", over " +
                                               (before.empty() ? "no file" : "SHA-256 " + before));
  return true;
}

// A file that cannot be read returns before ApplyPlan, so the choices and the plan in force stay
// as they are.
bool TMainForm::OpenPlanFrom(const QString& path, QString& error) {
  const auto plan = ReadRunPlan(path, error);
  if (!plan) return false;
  const std::string before = Plan_ ? PlanText(Plan_->Name, Plan_->Digest) : std::string("none");
  ApplyPlan(*plan);
  SignIn_->RecordEvent(events::kPlanOpened,
                       PlanText(plan->Name, plan->Digest) + " from " + path.toStdString() + ", after " + before);
  return true;
}

// Saves first and offers publication only after that succeeds, because PublishPlanFile reads the
// plan back from the file. A cancelled dialog gives an empty path and ends it; without a line,
// saving is all it does.
void TMainForm::SavePlanClick() {
  const QString path = QFileDialog::getSaveFileName(this, "Save plan", "plan.json", "Plans (*.json)", nullptr);
  if (path.isEmpty()) return;
  QString error;
  if (!SavePlanTo(path, error)) {
    QMessageBox::warning(this, "Save plan", error);
    return;
  }
  if (!Records_->Line()) return;
  const QString name = QFileInfo(path).completeBaseName();
  if (QMessageBox::question(this, "Save plan",
                            QString("Publish %1 on the line as its next version, for every station whose plan is "
                                    "line:%1?")
                                .arg(name)) != QMessageBox::Yes)
    return;
  if (!PublishPlanFile(path, error)) QMessageBox::warning(this, "Save plan", error);
}

// Publishes the file's bytes, not the choices in the window. True means only that the publication
// has started; its outcome arrives through the callback.
bool TMainForm::PublishPlanFile(const QString& path, QString& error) {
  TLineUploader* line = Records_->Line();
  if (!line) {
    error = "This station has no line database to publish on.";
    return false;
  }
  // Checked here as well as on the button, since this method is public and can be called without
  // SavePlan_.
  if (!SignIn_->Allows(TAction::aPlans)) {
    error = "Refused: " + SignIn_->Refusal(TAction::aPlans);
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = "The plan " + path + " cannot be read.";
    return false;
  }
  std::string problem;
  const auto publication = MakePublication(file.readAll().toStdString(), SignIn_->Current(), "the window",
                                           Station_.Identity.StationId, problem);
  if (!publication) {
    error = QString::fromStdString("The plan cannot be published: " + problem + ".");
    return false;
  }
  // Kept after the first use, so a later call meets the same publisher and is turned down while a
  // publication is under way.
  if (!Publisher_) Publisher_ = std::make_unique<TPlanPublisher>(this);
  const bool started = Publisher_->Publish(
      line->Line(), publication->Plan, publication->Event, [this](const std::string& message, bool) {
        LastPublication_ = message;
        // Shown without blocking, so the window keeps working while the message stands. The box
        // deletes itself when closed, or goes with the window, its parent.
        auto* box = new QMessageBox(QMessageBox::Information, "Save plan", QString::fromStdString(message),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
      });
  if (!started) error = "A publication is under way; try again once it has ended.";
  return started;
}

void TMainForm::OpenPlanClick() {
  const QString path = QFileDialog::getOpenFileName(this, "Open plan", {}, "Plans (*.json)", nullptr);
  if (path.isEmpty()) return;
  QString error;
  if (!OpenPlanFrom(path, error)) QMessageBox::warning(this, "Open plan", error);
}

// Works everything out afresh from the run, the plan, the role and RunAllEnabled_, so it must be
// called whenever one of these changes.
void TMainForm::UpdateControls() {
  const bool idle = !Station_.Status.Running;
  const bool roles = SignIn_->InUse();
  // Where nobody signs in, a plan locks its choices for everyone; where
  // people do, their roles decide.
  const bool planLocks = Plan_ && !roles;
  const std::vector<QWidget*> planControls = PlanControls();
  auto isPlanControl = [&](QWidget* w) {
    return std::find(planControls.begin(), planControls.end(), w) != planControls.end();
  };
  struct TGate {
    QWidget* Control;
    TAction Action;
    bool OpenWhileRunning;
  };
  // The last value tells whether the control stays open during a run: the four check boxes do,
  // while the clock, the lists and the buttons here wait for its end.
  std::vector<TGate> gates{{CheckDioConfig_, TAction::aChangeChoices, true},
                           {CheckSlowDio_, TAction::aChangeChoices, true},
                           {CheckFifoSize_, TAction::aChangeChoices, true},
                           {VerboseLog_, TAction::aChangeChoices, true},
                           {TrackBar1_, TAction::aChangeChoices, false},
                           {TestsList_, TAction::aChangeChoices, false},
                           {RunList_, TAction::aChangeChoices, false},
                           {AddButton_, TAction::aChangeChoices, false},
                           {SubButton_, TAction::aChangeChoices, false},
                           {TestNumber_, TAction::aChangeChoices, false},
                           {RunSingleTest_, TAction::aChangeChoices, false},
                           {ClrRefHard_, TAction::aClearFifo, false},
                           {ClrUUTHard_, TAction::aClearFifo, false},
                           {ClearRefFIFO_, TAction::aClearFifo, false},
                           {ClearUutFIFO_, TAction::aClearFifo, false},
                           {SavePlan_, TAction::aPlans, false},
                           {OpenPlan_, TAction::aPlans, false},
                           // Without a plan, running is choosing what runs.
                           {TestNewButton_, Plan_ ? TAction::aRunPlan : TAction::aChangeChoices, false}};
  // Null unless the bench is simulated, and the loop below dereferences every control.
  if (BenchButton_) gates.push_back({BenchButton_, TAction::aBenchPanel, true});
  for (const TGate& gate : gates) {
    QWidget* control = gate.Control;
    // The tooltip a control had before any role spoke for it.
    if (!control->property("ownToolTip").isValid()) control->setProperty("ownToolTip", control->toolTip());
    const bool allowed = SignIn_->Allows(gate.Action);
    // With a plan and nobody signing in, RunSingleTest_ is disabled even when idle, while
    // TestNewButton_ is not a plan control and stays open. Where people sign in, planLocks is
    // false and the role alone decides.
    bool enabled = allowed && (idle || gate.OpenWhileRunning) && !(planLocks && isPlanControl(control));
    if (control == TestNewButton_) enabled = enabled && RunAllEnabled_;
    control->setEnabled(enabled);
    // Puts the control's own tooltip back once the role allows it, so a refusal does not linger
    // after another person signs in.
    control->setToolTip(allowed ? control->property("ownToolTip").toString() : SignIn_->Refusal(gate.Action));
  }
  // The sign-in panel takes the blurb's place.
  BlurbLabel_->setVisible(!roles);
}

}  // namespace station
