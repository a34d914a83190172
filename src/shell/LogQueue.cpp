#include "LogQueue.h"

namespace station {

void TLineQueue::SetWake(std::function<void()> wake) {
  std::lock_guard lock(Mutex_);
  Wake_ = std::move(wake);
}

void TLineQueue::Queue(std::string text) {
  std::function<void()> wake;
  {
    std::lock_guard lock(Mutex_);
    Queue_.push_back(std::move(text));
    if (Queue_.size() == 1) wake = Wake_;
  }
  if (wake) wake();
}

void TLineQueue::Flush(const std::function<void(const std::string&)>& sink) {
  std::lock_guard lock(Mutex_);
  for (const auto& line : Queue_) sink(line);
  Queue_.clear();
}

}  // namespace station
