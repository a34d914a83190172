#include "WorkerThread.h"

namespace station {

std::atomic<int> TWorkerThread::LiveBodies_{0};
std::atomic<int> TWorkerThread::IdleBodies_{0};

TWorkerThread::~TWorkerThread() {
  if (!Thread_.joinable()) return;
  // The last reference dropped on the worker's own thread: it is returning
  // from its body and cannot join itself.
  if (Thread_.get_id() == std::this_thread::get_id())
    Thread_.detach();
  else
    Thread_.join();
}

void TWorkerThread::Start() {
  ++LiveBodies_;
  Thread_ = std::thread([self = shared_from_this()] { self->Run(); });
}

void TWorkerThread::Run() {
  Execute();
  {
    std::lock_guard lock(EndMutex_);
    Ended_ = true;
  }
  --LiveBodies_;
  EndChanged_.notify_all();
}

bool TWorkerThread::WaitFor(std::chrono::microseconds limit) {
  std::unique_lock lock(EndMutex_);
  // A timed wait, even of nothing, costs the kernel's timer slack.
  if (limit <= std::chrono::microseconds::zero()) return Ended_;
  if (limit == std::chrono::microseconds::max()) {
    EndChanged_.wait(lock, [this] { return Ended_; });
    return true;
  }
  return EndChanged_.wait_for(lock, limit, [this] { return Ended_; });
}

}  // namespace station

namespace station {

void TWorkerThread::WaitForWork(std::unique_lock<std::mutex>& lock, std::condition_variable& workChanged,
                                const std::function<bool()>& ready) {
  while (!ready()) {
    SetIdle(true);
    workChanged.wait(lock);
  }
  SetIdle(false);
}

void TWorkerThread::SetIdle(bool idle) {
  if (idle == Idle_) return;
  Idle_ = idle;
  IdleBodies_ += idle ? 1 : -1;
}

}  // namespace station
