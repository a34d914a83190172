#include "LogQueue.h"

namespace station {

void TLineQueue::SetWake(std::function<void()> wake) {
  std::lock_guard lock(Mutex_);
  Wake_ = std::move(wake);
}

void TLineQueue::Queue(std::string text) {
  // The wake-up fires under the lock, so that SetWake(nullptr) returning
  // means no wake-up of the old callback is still under way. Posting never
  // waits for the window, so holding the lock meanwhile cannot deadlock.
  std::lock_guard lock(Mutex_);
  Queue_.push_back(std::move(text));
  if (Queue_.size() == 1 && Wake_) Wake_();
}

void TLineQueue::Flush(const std::function<void(const std::string&)>& sink) {
  std::lock_guard lock(Mutex_);
  for (const auto& line : Queue_) sink(line);
  Queue_.clear();
}

}  // namespace station
