// Publishes a plan on the line from the window, off the window's thread: a
// line that is slow or away never freezes the window. One publication at a
// time; the outcome comes back on the window's thread.
#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "records/Events.h"
#include "access/Roles.h"
#include "records/LinePlans.h"
#include "records/LineUploader.h"

namespace station {

struct TPublication {
  TLinePlan Plan;
  TStationEvent Event;
};

// What publishing the plan file `body` puts on the line: the plan and its
// event, by `who`, or, where nobody signed in, by `anonymous` (the system's
// user), at `station`. None, with `problem`, when `body` is not a plan.
std::optional<TPublication> MakePublication(const std::string& body, const std::optional<TPerson>& who,
                                            const std::string& anonymous, const std::string& station,
                                            std::string& problem);

// "Published full-test version 4 (SHA-256 ...) on the line (...), by Eve Roy
// (badge 300)."
std::string PublishedText(const TLinePlan& plan, const TLineAddress& line);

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
