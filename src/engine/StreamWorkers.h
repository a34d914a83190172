// The two workers of a streaming test: one sends the pattern, the other
// receives it and checks every word.
//
// A worker touches only what it co-owns or holds by value: the run's stream
// buffers, the worker context (line queues and the verbose flag), its device
// index and the reference board's index as it was when the test started. It
// never sees the station, so it can outlive its run and the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "RunContext.h"
#include "WorkerContext.h"
#include "platform/WorkerThread.h"

namespace station {

// 65536 words in four frames of 16384.
constexpr int kReadFrames = 4;
constexpr int kReadFrameWords = 16384;
// Mismatch lines a read worker queues before "More mismatches...".
constexpr int kMismatchLines = 20;

struct TIOThreadSetup {
  int32_t DeviceIndex;
  int32_t RefIndex;  // for the board's name in messages
  std::shared_ptr<TStreamBuffers> Buffers;
  std::shared_ptr<TWorkerContext> Workers;
};

class TIOThread : public TWorkerThread {
 public:
  explicit TIOThread(TIOThreadSetup setup);

  const int32_t DeviceIndex;
  std::atomic<bool> Failed{false};      // a stream call failed or the data did not match
  std::atomic<bool> CallFailed{false};  // a frame call failed or was released: the stream is disturbed
  // The first line it queued that tells of a failure. Written by the worker
  // only, before Done; read once Done is set.
  std::string FirstFailureLine;
  std::atomic<bool> Done{false};  // the body's last action

 protected:
  std::string BoardName() const;
  void QueueLogLine(std::string text);
  // Queues a line that tells of a failure.
  void QueueFailureLine(std::string text);

  const int32_t RefIndex_;
  const std::shared_ptr<TStreamBuffers> Buffers_;
  const std::shared_ptr<TWorkerContext> Workers_;
};

// Sends the whole pattern in one call.
class TWriteThread final : public TIOThread {
 public:
  using TIOThread::TIOThread;

 protected:
  void Execute() override;
};

// Receives four frames, completing short transfers, and checks every word.
class TReadThread final : public TIOThread {
 public:
  using TIOThread::TIOThread;

 protected:
  void Execute() override;

 private:
  enum class TFrameEnd { feRead, feError, feStopped };
  TFrameEnd ReceiveFrame(int iReadFrame, std::string& detail);
  // Checks one frame against the pattern, as far as a stop request lets it.
  void CheckFrame(int iReadFrame, std::string& detail);

  // For the whole life of the worker, across all four frames.
  int MismatchCount_ = 0;
  uint16_t HighBits_ = 0;  // seen 1, expected 0
  uint16_t LowBits_ = 0;   // expected 1, seen 0
};

}  // namespace station
