#include "ScriptedSignIn.h"

#include <QtGlobal>
#include <cstdio>

#include "platform/ScriptOutput.h"
#include "platform/SecretInput.h"
#include "records/RecordStore.h"
#include "records/StationPlan.h"
#include "window/MainForm.h"
#include "window/RecordPanel.h"
#include "window/SignInPanel.h"

namespace station {

namespace {

int Refuse(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 2;
}

// Whether the window's plan is the one set for the station. Where none is
// set, a station whose people sign in has no plan an operator may choose.
bool PlanIsTheStations(TMainForm& form, bool peopleSignIn) {
  const auto& plan = form.Plan();
  TRecorder* recorder = form.Records() ? form.Records()->Recorder() : nullptr;
  if (!plan || !recorder) return !peopleSignIn;
  if (plan->LineVersion > 0) return true;  // the line's plan, which the station's settings follow
  try {
    const auto set = StationPlanOnRecord(*OpenRecordsForReading(recorder->Path()));
    if (!set) return !peopleSignIn;
    return set->Digest == plan->Digest;
  } catch (const TDbError&) {
    return false;  // not known to be the station's
  }
}

}  // namespace

std::vector<TAction> ActionsOf(const THeadlessOptions& run, bool otherPlan) {
  std::vector<TAction> actions;
  // Without a plan, a run is choices made by hand; the options that narrow
  // a run (--tests, --single, --no-..., --verbose) go without a plan only.
  if (!run.DetectOnly) actions.push_back(run.OnPlan ? TAction::aRunPlan : TAction::aChangeChoices);
  if (!run.DetectOnly && run.OnPlan && otherPlan) actions.push_back(TAction::aOtherPlan);
  if (!run.Bench.isEmpty() || run.WithBenchPanel) actions.push_back(TAction::aBenchPanel);
  return actions;
}

int SignInForScriptedRun(TMainForm& form, const THeadlessOptions& run) {
  TSignInPanel& panel = *form.SignIn();
  // Whether people sign in here is the line's word where it answers.
  panel.ReloadPeople(true);
  const bool otherPlan = run.OnPlan && !PlanIsTheStations(form, panel.InUse());
  form.SetPlanIsTheStations(!otherPlan);
  return SignInWithBadge(form, run.Badge, ActionsOf(run, otherPlan));
}

int SignInWithBadge(TMainForm& form, const QString& badge, const std::vector<TAction>& actions) {
  TSignInPanel& panel = *form.SignIn();
  if (!panel.InUse()) {
    if (badge.isEmpty()) return 0;
    return Refuse("No one holds the badge " + badge.toStdString() +
                  ": nobody signs in at this station (--add-person adds people).");
  }
  if (badge.isEmpty())
    return Refuse(
        "People sign in at this station: --badge CODE says who runs it (a PIN, where the role needs one, "
        "from STATION_PIN or standard input).");
  TSignIn::TAnswer answer = panel.ScanBadge(badge);
  if (answer.Step == TSignIn::TStep::sPinNeeded) {
    std::optional<std::string> pin;
    if (qEnvironmentVariableIsSet("STATION_PIN"))
      pin = qEnvironmentVariable("STATION_PIN").toStdString();
    else
      pin = ReadSecretLine(answer.Message + " ");
    // Nothing given is no PIN, not a wrong one: it counts towards no wait.
    if (!pin || pin->empty()) return Refuse(answer.Message + " no PIN was given (STATION_PIN or standard input).");
    answer = panel.EnterPin(QString::fromStdString(*pin));
    // A wrong PIN asks again in the window; here it ends the run.
    if (answer.Step == TSignIn::TStep::sPinNeeded) return Refuse("Wrong PIN for badge " + badge.toStdString() + ".");
  }
  if (answer.Step != TSignIn::TStep::sSignedIn) return Refuse(answer.Message);
  for (TAction action : actions)
    if (!panel.Allows(action)) {
      panel.RecordRefusal(action);
      return Refuse("Refused: " + panel.Refusal(action).toStdString());
    }
  WriteOut(answer.Message);
  return 0;
}

}  // namespace station
