// Publishes a plan on the line from the window, off the window's thread: a
// line that is slow or away never freezes the window. One publication at a
// time; the outcome comes back on the window's thread.
#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "records/Events.h"
#include "records/LinePlans.h"
#include "records/LineUploader.h"

namespace station {

class TPlanPublisher {
 public:
  // `done` runs on `context`'s thread, with what to tell the engineer and
  // whether the plan was published.
  using TDone = std::function<void(const std::string& message, bool published)>;
  explicit TPlanPublisher(QObject* context) : Context_(context) {}
  // Waits for a publication under way.
  ~TPlanPublisher();
  TPlanPublisher(const TPlanPublisher&) = delete;
  TPlanPublisher& operator=(const TPlanPublisher&) = delete;

  // False, and nothing done, while another publication is under way.
  bool Publish(const TLineAddress& line, const TLinePlan& plan, const TStationEvent& event, TDone done);

 private:
  QObject* const Context_;
  std::mutex Mutex_;  // guards Busy_
  bool Busy_ = false;
  std::thread Thread_;  // the window's thread only starts and joins it
};

}  // namespace station
