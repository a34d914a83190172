#include "FifoDrain.h"

#include <vector>

#include "FifoCheck.h"
#include "devices/TorvelApi.h"
#include "devices/WatchedCalls.h"

namespace station {

void TFifoDrainThread::Request(int frames) {
  std::lock_guard lock(Mutex_);
  Requested_ = frames;
  WorkHandedOver();
  Changed_.notify_all();
}

bool TFifoDrainThread::WaitForRead(int frames, std::chrono::microseconds limit) {
  std::unique_lock lock(Mutex_);
  // A timed wait, even of nothing, costs the kernel's timer slack.
  if (limit <= std::chrono::microseconds::zero()) return Read_ >= frames;
  return Changed_.wait_for(lock, limit, [&] { return Read_ >= frames; });
}

void TFifoDrainThread::Finish() {
  std::lock_guard lock(Mutex_);
  Finished_ = true;
  WorkHandedOver();
  Changed_.notify_all();
}

void TFifoDrainThread::Execute() {
  std::vector<uint16_t> frame(kFifoFrameWords);
  std::unique_lock lock(Mutex_);
  while (true) {
    WaitForWork(lock, Changed_, [&] { return Finished_ || Read_ < Requested_; });
    if (Finished_) return;
    lock.unlock();
    // The frame is read to empty the path, not to be looked at: the read-back
    // goes on whatever the call returns, and a failure only tells that the
    // path may not be empty afterwards.
    uint32_t bytes = 0;
    if (watched::DIO_StreamFrame(Reader_, kFifoFrameWords, frame.data(), &bytes) != torvel::kSuccess) CallFailed = true;
    lock.lock();
    ++Read_;
    Changed_.notify_all();
  }
}

}  // namespace station
