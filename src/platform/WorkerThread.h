// The base of the station's worker threads.
//
// A worker is created (not started), configured, then started. Its thread
// co-owns the worker object until the body has returned, so the station can
// let go of a worker at any time: after a lock-up it abandons a worker that
// is still inside a library call, and that worker stays valid, with whatever
// it holds, until it ends by itself. Because the last reference can drop on
// the worker's own thread, the destructor never joins its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace station {

class TWorkerThread : public std::enable_shared_from_this<TWorkerThread> {
 public:
  TWorkerThread() = default;
  virtual ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Runs Execute on a new thread. Once only; the worker must be owned by a
  // shared_ptr.
  void Start();
  // The body polls this where it can stop early.
  void RequestStop() { StopRequested_ = true; }
  bool StopRequested() const { return StopRequested_; }
  // Waits at most `limit` for the body to return; true once it has.
  bool WaitFor(std::chrono::microseconds limit);

  // Workers started whose body has not returned yet, in the whole process,
  // and those of them now idle (waiting for work another thread hands over).
  static int LiveBodies() { return LiveBodies_; }
  static int IdleBodies() { return IdleBodies_; }

 protected:
  virtual void Execute() = 0;

  // For a body that waits for work another thread hands over. Meanwhile it
  // counts as idle, so that a virtual clock can tell a worker waiting for
  // the window's thread from one still busy. Called with `lock` held, the
  // lock that guards the work.
  void WaitForWork(std::unique_lock<std::mutex>& lock, std::condition_variable& workChanged,
                   const std::function<bool()>& ready);
  // The thread that hands over work calls this under that same lock, before
  // it notifies: the worker is busy from that moment, not from when it wakes.
  void WorkHandedOver() { SetIdle(false); }

 private:
  void Run();
  void SetIdle(bool idle);

  std::atomic<bool> StopRequested_{false};
  std::mutex EndMutex_;  // guards Ended_ only
  std::condition_variable EndChanged_;
  bool Ended_ = false;
  std::thread Thread_;
  bool Idle_ = false;  // guarded by the subclass's work lock
  static std::atomic<int> LiveBodies_;
  static std::atomic<int> IdleBodies_;
};

// Destroys a worker whose body has returned or is about to: waits for it,
// then lets go.
template <typename TWorker>
void DestroyWorker(std::shared_ptr<TWorker>& worker) {
  worker->WaitFor(std::chrono::microseconds::max());
  worker.reset();
}

// Lets go of a worker that may still be running: it ends by itself, keeping
// alive what it co-owns until then.
template <typename TWorker>
void AbandonWorker(std::shared_ptr<TWorker>& worker) {
  worker.reset();
}

}  // namespace station
