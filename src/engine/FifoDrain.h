// Reads the filled path back, one 256-word frame at a time when asked, on a
// worker of its own: the window's thread then waits for each frame on the
// clock, at most a limit, instead of blocking in the library for data that
// may never come (no cable, a board gone, no clock).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/WorkerThread.h"

namespace station {

class TFifoDrainThread final : public TWorkerThread {
 public:
  explicit TFifoDrainThread(int32_t reader) : Reader_(reader) {}

  // Frames are read until `frames` have been read in all.
  void Request(int frames);
  // Waits at most `limit` until `frames` have been read; true once they have.
  bool WaitForRead(int frames, std::chrono::microseconds limit);
  // No more requests: the body returns after the call under way, if any.
  void Finish();

  // A frame call failed or was released: what it was to read is still in
  // the path.
  std::atomic<bool> CallFailed{false};

 protected:
  void Execute() override;

 private:
  const int32_t Reader_;
  std::mutex Mutex_;  // guards Requested_, Read_ and Finished_
  std::condition_variable Changed_;
  int Requested_ = 0;
  int Read_ = 0;
  bool Finished_ = false;
};

}  // namespace station
