/*
 * Runs posted jobs in order on one detached thread that keeps a single database open between them.
 * Post queues a job, Run takes it and executes it without the lock, and Deliver posts the
 * resulting closure to the receiver's thread. Both sides share TShared, whose Mutex guards the
 * queue and the receiver.
 */
#include "QueryThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace station {

// Co-owned by the window's side and the thread, which may outlive it.
struct TQueryThread::TShared {
  TOpen Open;
  std::mutex Mutex;  // guards Jobs, Stopping and Receiver
  std::condition_variable Changed;
  std::deque<std::pair<TJob, TFailed>> Jobs;
  bool Stopping = false;
  QObject* Receiver = nullptr;  // posted to under Mutex; null once the window's side is gone

  void Deliver(std::function<void()> deliver) {
    std::lock_guard lock(Mutex);
    // Holding Mutex keeps the destructor from clearing Receiver, and so from finishing, between
    // the test and the post.
    if (Receiver) QMetaObject::invokeMethod(Receiver, std::move(deliver), Qt::QueuedConnection);
  }

  void Run() {
    std::unique_ptr<TDatabase> db;  // this thread's only
    std::unique_lock lock(Mutex);
    while (true) {
      Changed.wait(lock, [this] { return Stopping || !Jobs.empty(); });
      if (Stopping) return;
      auto [job, failed] = std::move(Jobs.front());
      Jobs.pop_front();
      // Released while the query runs, so that neither Post nor the destructor waits for it.
      lock.unlock();
      try {
        if (!db) db = Open();
        Deliver(job(*db));
      } catch (const std::exception& error) {
        db.reset();
        const QString reason = QString::fromStdString(error.what());
        Deliver([failed = std::move(failed), reason] { failed(reason); });
      }
      lock.lock();
    }
  }
};

TQueryThread::TQueryThread(TOpen open, QObject* parent) : QObject(parent), Shared_(std::make_shared<TShared>()) {
  Shared_->Open = std::move(open);
  Shared_->Receiver = this;
  // The thread's own shared_ptr keeps TShared alive after the window's side has gone.
  std::thread([shared = Shared_] { shared->Run(); }).detach();
}

TQueryThread::~TQueryThread() {
  {
    std::lock_guard lock(Shared_->Mutex);
    Shared_->Receiver = nullptr;
    Shared_->Stopping = true;
    // Jobs still waiting are dropped without their `failed` being called.
    Shared_->Jobs.clear();
  }
  Shared_->Changed.notify_all();
}

void TQueryThread::Post(TJob job, TFailed failed) {
  {
    std::lock_guard lock(Shared_->Mutex);
    Shared_->Jobs.emplace_back(std::move(job), std::move(failed));
  }
  Shared_->Changed.notify_all();
}

}  // namespace station
