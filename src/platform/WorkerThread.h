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

  // Workers started whose body has not returned yet, in the whole process.
  static int LiveBodies() { return LiveBodies_; }

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::atomic<bool> StopRequested_{false};
  std::mutex EndMutex_;  // guards Ended_ only
  std::condition_variable EndChanged_;
  bool Ended_ = false;
  std::thread Thread_;
  static std::atomic<int> LiveBodies_;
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
