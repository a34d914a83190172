/*
 * Prepares a plan and its event for the line, then publishes them on a worker thread.
 * MakePublication parses the body and names the publisher; Publish hands copies to the thread,
 * which opens its own database connection and posts the outcome to Context_. Busy_, under Mutex_,
 * admits one publication at a time.
 */
#include "PlanPublisher.h"

#include <QMetaObject>

#include "plan/RunPlan.h"
#include "model/RunRecord.h"

namespace station {

std::optional<TPublication> MakePublication(const std::string& body, const std::optional<TPerson>& who,
                                            const std::string& anonymous, const std::string& station,
                                            std::string& problem) {
  const auto read = ParseRunPlan(body, problem);
  if (!read) return std::nullopt;
  TPublication publication;
  TLinePlan& plan = publication.Plan;
  plan.Name = read->Name;
  plan.Digest = read->Digest;
  // The body is kept exactly as given. Version is not set here: Publish takes it from what
  // PublishPlan returns.
  plan.Body = body;
  plan.PublishedBy = who ? who->Name + " (badge " + who->Badge + ")" : anonymous + " at " + station;
  plan.PublishedAtMs = UtcNowMs();
  TStationEvent& event = publication.Event;
  event = NewEvent(station, events::kPlanPublished, "from " + station);
  if (who) {
    event.Badge = who->Badge;
    event.Name = who->Name;
    event.Role = RoleText(who->Role);
  }
  return publication;
}

std::string PublishedText(const TLinePlan& plan, const TLineAddress& line) {
  return "Published " + plan.Name + " version " + std::to_string(plan.Version) + " (SHA-256 " + plan.Digest +
         ") on the line (" + line.Display + "), by " + plan.PublishedBy + ".";
}

TPlanPublisher::~TPlanPublisher() {
  if (Thread_.joinable()) Thread_.join();
}

bool TPlanPublisher::Publish(const TLineAddress& line, const TLinePlan& plan, const TStationEvent& event, TDone done) {
  {
    std::lock_guard lock(Mutex_);
    if (Busy_) return false;
    Busy_ = true;
  }
  // Busy_ is already false, so the old thread has at most its post left and this join is short.
  // Assigning over a joinable std::thread would terminate the program.
  if (Thread_.joinable()) Thread_.join();  // the last one, finished
  Thread_ = std::thread([this, line, plan, event, done = std::move(done)] {
    std::string message;
    bool published = false;
    try {
      const auto db = OpenLineDatabase(line, false);
      // This local `done` hides the callback only inside the try block; the lambda posted below
      // captures the callback.
      TLinePlan done = plan;
      done.Version = PublishPlan(*db, plan, event);
      message = PublishedText(done, line);
      published = true;
    } catch (const TDbError& error) {
      message = "The plan could not be published on the line (" + line.Display + "): " + error.what() + ".";
    }
    {
      std::lock_guard lock(Mutex_);
      // Cleared before the outcome is posted, so the callback may itself call Publish again.
      Busy_ = false;
    }
    // The destructor joins this thread before the window goes, so the
    // context is alive here; Qt drops the call if it goes before it runs.
    QMetaObject::invokeMethod(
        Context_, [done, message, published] { done(message, published); }, Qt::QueuedConnection);
  });
  return true;
}

}  // namespace station
