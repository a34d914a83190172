#include "LiveFeed.h"

namespace station {

TLiveFeed::TLiveFeed(const TLineConnections& connections)
    : Connections_(connections), Thread_([this] { Listen(); }) {}

TLiveFeed::~TLiveFeed() {
  Stop();
  Thread_.join();
}

void TLiveFeed::Stop() {
  {
    std::lock_guard lock(Mutex_);
    Stopped_ = true;
  }
  Moved_.notify_all();
}

bool TLiveFeed::Stopped() const {
  std::lock_guard lock(Mutex_);
  return Stopped_;
}

uint64_t TLiveFeed::Changes() const {
  std::lock_guard lock(Mutex_);
  return Changes_;
}

uint64_t TLiveFeed::WaitForChange(uint64_t seen, std::chrono::milliseconds limit) {
  std::unique_lock lock(Mutex_);
  Moved_.wait_for(lock, limit, [&] { return Stopped_ || Changes_ != seen; });
  return Changes_;
}

void TLiveFeed::Changed() {
  {
    std::lock_guard lock(Mutex_);
    ++Changes_;
  }
  Moved_.notify_all();
}

void TLiveFeed::Listen() {
  while (!Stopped()) {
    try {
      auto db = Connections_.Open();
      db->Execute("LISTEN line_changed");
      Changed();  // whatever happened while nobody listened
      while (!Stopped())
        if (!db->WaitForNotices(std::chrono::milliseconds(250)).empty()) Changed();
    } catch (const TDbError&) {
      std::unique_lock lock(Mutex_);
      Moved_.wait_for(lock, std::chrono::seconds(1), [this] { return Stopped_; });
    }
  }
}

}  // namespace station
