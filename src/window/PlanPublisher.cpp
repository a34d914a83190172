#include "PlanPublisher.h"

#include <QMetaObject>

namespace station {

TPlanPublisher::~TPlanPublisher() {
  if (Thread_.joinable()) Thread_.join();
}

bool TPlanPublisher::Publish(const TLineAddress& line, const TLinePlan& plan, const TStationEvent& event, TDone done) {
  {
    std::lock_guard lock(Mutex_);
    if (Busy_) return false;
    Busy_ = true;
  }
  if (Thread_.joinable()) Thread_.join();  // the last one, finished
  Thread_ = std::thread([this, line, plan, event, done = std::move(done)] {
    std::string message;
    bool published = false;
    try {
      const auto db = OpenLineDatabase(line, false);
      const int version = PublishPlan(*db, plan, event);
      message = "Published " + plan.Name + " version " + std::to_string(version) + " (SHA-256 " + plan.Digest +
                ") on the line (" + line.Display + "), by " + plan.PublishedBy + ".";
      published = true;
    } catch (const TDbError& error) {
      message = "The plan could not be published on the line (" + line.Display + "): " + error.what() + ".";
    }
    {
      std::lock_guard lock(Mutex_);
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
