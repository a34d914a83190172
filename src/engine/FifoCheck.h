// The FIFO size check: the sending board streams 256-word frames into a
// receiver that is not reading until the path is full; what went in, less
// the reference board's FIFO and the endpoint buffers, is the board under
// test's FIFO.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "WorkerContext.h"
#include "platform/WorkerThread.h"

namespace station {

struct TEngine;

constexpr int kFifoFrameWords = 256;
constexpr int kFifoFrameBytes = 2 * kFifoFrameWords;
constexpr int64_t kEndpointBytes = 3584;  // the other endpoint buffers, 3.5 kB
constexpr double kFifoTestClock = 2'000'000.0;
// Bounds of the check's waits: the fill as a whole, and each frame read back.
constexpr int kFifoFillLimitSeconds = 32;
constexpr int kFifoReadLimitSeconds = 4;

// What the fill sees of its writer at one sample.
struct TFillSample {
  int32_t FrameCount = 0;
  uint64_t CallInProgress = 0;  // number of the frame call under way (from 1), 0 between calls
  bool Waiting = false;         // the writer sleeps (in that call), rather than runs or waits to run
  bool Ended = false;           // the writer's body has returned
};

// The path is full when the frame count stood still between two samples 1 ms
// apart, the writer was inside one and the same frame call all along, and it
// sleeps there now, waiting for room (or it has ended). A count that stands
// still only because the writer has not been scheduled yet, is between two
// calls, or was preempted inside one on a loaded machine, is not a full path.
class TFillGauge {
 public:
  bool Full(const TFillSample& sample);

 private:
  std::optional<TFillSample> Previous_;
};

// Streams 256-word frames of zeros until a call fails or it is asked to
// stop. It neither closes its stream nor has a Done flag.
class TCheckFIFOWriteThread final : public TWorkerThread {
 public:
  TCheckFIFOWriteThread(int32_t deviceIndex, int32_t refIndex, std::shared_ptr<TWorkerContext> workers);

  TFillSample Sample();

  const int32_t DeviceIndex;
  std::atomic<bool> Failed{false};     // a frame write failed
  std::atomic<int32_t> FrameCount{0};  // frames written whole so far

 protected:
  void Execute() override;

 private:
  const int32_t RefIndex_;
  const std::shared_ptr<TWorkerContext> Workers_;
  std::atomic<uint64_t> CallInProgress_{0};
  std::atomic<int> ThreadId_{0};
};

// Measures and reports; the run's verdict does not depend on it.
void CheckFifoSizes(TEngine& engine, int32_t reader, int32_t writer);

// measured / 1024 in the shortest general form, with `separator` for the
// decimal point: 7.5, 8, -11.5.
std::string KiloBytesText(int64_t bytes, const std::string& separator);

}  // namespace station
