/*
 * Starts the station on a plan published on the line, and publishes a plan from a file there. At
 * start, the newest version is fetched and copied into the station's records, then the plan is
 * chosen from those copies alone, so a start with the line away takes the same path. The chosen
 * copy goes to the window, the event record and the uploader, which follows the name from that
 * version on. Publishing signs in first, since the publication carries the person signed in.
 */
#include "LinePlanCommands.h"

#include <QFile>
#include <cstdio>

#include "PeopleCommands.h"
#include "Records.h"
#include "ScriptedSignIn.h"
#include "platform/ScriptOutput.h"
#include "records/Events.h"
#include "records/LinePlans.h"
#include "records/LineUploader.h"
#include "records/RecordStore.h"
#include "window/MainForm.h"
#include "window/PlanPublisher.h"
#include "window/SignInPanel.h"

namespace station {

namespace {

// Returns 2, the exit code a bad command line gives too.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 2;
}

std::string Described(const TLinePlan& plan) {
  return plan.Name + " version " + std::to_string(plan.Version) + " (SHA-256 " + plan.Digest + ")";
}

// The newest version on the line, a copy of it kept here; none with `away`
// saying why when the line did not answer.
std::optional<TLinePlan> FromTheLine(const TAppOptions& options, TDatabase& records, const std::string& name,
                                     std::string& away) {
  try {
    const auto line = OpenLineDatabase(options.Line, false);
    std::optional<TLinePlan> newest = NewestPlan(*line, name);
    // An empty result with `away` still empty means that the line answered but has no plan of this
    // name.
    if (newest) KeepPlanCopy(records, *newest);
    return newest;
  } catch (const TDbError& error) {
    away = error.what();
    return std::nullopt;
  }
}

}  // namespace

int TakeLinePlanAtStart(TMainForm& form, const TAppOptions& options, TRecorder* recorder, TLineUploader* uploader) {
  const std::string name = options.LinePlan.toStdString();
  const std::string line = options.Line.Display;
  if (!recorder) return Refuse("The line's plan " + name + " needs the station's records, to keep its copy.");
  // The recorder makes or migrates the file on its own thread first.
  recorder->WaitIdle(std::chrono::seconds(5));
  std::string away;
  std::optional<TLinePlan> fromLine;
  std::vector<TLinePlan> copies;
  try {
    const auto records = OpenRecordsForUpload(recorder->Path());
    fromLine = FromTheLine(options, *records, name, away);
    // Read after the fetch, so a version just copied from the line is among them.
    copies = PlanCopies(*records, name);
  } catch (const TDbError& error) {
    return Refuse("The line's plan " + name + " cannot be kept in the records at " + recorder->Path() + ": " +
                  error.what() + ".");
  }
  if (copies.empty())
    return Refuse(away.empty() ? "No plan called " + name + " has been published on the line (" + line + ")."
                               : "The line (" + line + ") cannot be reached (" + away +
                                     "), and this station has no copy of its plan " + name + " yet.");
  // The first copy that parses wins. With copies 5 and 4 where 5 does not parse, its refusal goes
  // on record and 4 is applied.
  for (const TLinePlan& copy : copies) {
    std::string problem;
    std::optional<TRunPlan> plan = ParseRunPlan(copy.Body, problem);
    if (!plan) {
      const std::string refusal =
          "The line's plan " + Described(copy) + " cannot be run by this station: " + problem + ".";
      std::fprintf(stderr, "%s\n", refusal.c_str());
      form.SignIn()->RecordEvent(events::kPlanRefused, refusal);
      continue;
    }
    // Set before ApplyPlan, which takes the plan as it stands; the scripted run prints a version
    // only when this is above 0.
    plan->LineVersion = copy.Version;
    form.ApplyPlan(*plan);
    // The copy of the line's newest, or an older copy: the line away, the
    // newest unreadable here, or the name no longer on the line.
    const bool lines = fromLine && fromLine->Version == copy.Version;
    // The order of the tests matters: `fromLine` set at the third means the line answered with
    // another version than this copy, and only the last case means it has no such plan.
    const std::string source = lines           ? "from the line (" + line + ")"
                               : !away.empty() ? "from this station's copy: the line cannot be reached (" + away + ")"
                               : fromLine      ? "from this station's copy"
                                          : "from this station's copy: the line (" + line + ") has no plan " + name;
    WriteOut("The line's plan " + Described(copy) + ", " + source + ".");
    form.SignIn()->RecordEvent(events::kPlanTaken,
                               Described(copy) + " at start" + (lines ? "" : ", from this station's copy"));
    // Given the version now running, which may be older than the line's newest.
    if (uploader) uploader->FollowPlan(name, copy.Version);
    return 0;
  }
  return Refuse("This station can run no version of the line's plan " + name + " that it has.");
}

// Returns the sign-in's own code if that refuses, 2 for a file that cannot be used, 1 when the
// database fails and 0 once published.
int PublishPlanFrom(TMainForm& form, const TAppOptions& options) {
  if (const int refused = SignInWithBadge(form, options.Run.Badge, {TAction::aPlans})) return refused;
  QFile file(options.PublishedPath);
  if (!file.open(QIODevice::ReadOnly))
    return Refuse("--publish-plan: " + options.PublishedPath.toStdString() + " cannot be read any more.");
  std::string problem;
  auto publication = MakePublication(file.readAll().toStdString(), form.SignIn()->Current(), SystemUser(),
                                     StationName(options.Station), problem);
  // `Published` holds the plan as read with the command line; equal digests show that the file
  // still holds that plan. It must be set before this is called.
  if (!publication || publication->Plan.Digest != options.Published->Digest)
    return Refuse("--publish-plan: " + options.PublishedPath.toStdString() + " changed while it was read.");
  TLinePlan& plan = publication->Plan;
  try {
    const auto line = OpenLineDatabase(options.Line, false);
    // The version number is known only once the database has given it; `plan` refers into the
    // publication, and the text printed below needs the number.
    plan.Version = PublishPlan(*line, plan, publication->Event);
  } catch (const TDbError& error) {
    std::fprintf(stderr, "The plan could not be published on the line (%s): %s.\n", options.Line.Display.c_str(),
                 error.what());
    return 1;
  }
  WriteOut(PublishedText(plan, options.Line));
  return 0;
}

}  // namespace station
