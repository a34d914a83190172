// The engine's way in: what the sections of a run work with, handed in by the
// station that owns it all. The engine never sees the station itself.
#pragma once

#include <cstdint>
#include <memory>

#include "FixtureWatch.h"
#include "RecordBuilder.h"
#include "model/RecordSink.h"
#include "RunContext.h"
#include "StationView.h"
#include "StreamTests.h"
#include "WorkerContext.h"
#include "devices/CheckedOps.h"
#include "devices/Detection.h"
#include "platform/Clock.h"
#include "shell/Banner.h"
#include "shell/Logs.h"

namespace station {

// Whether a run is going on, and what it holds while it does.
struct TRunStatus {
  bool TimerEnabled = true;  // detection runs only while set
  bool Running = false;
  std::shared_ptr<TStreamBuffers> Buffers;  // during a run only
  // A run left a stream disturbed (a frame call failed or was released, a
  // lock-up, a board removed while streaming, a read-back cut short): words
  // may be left in a FIFO, and the next run reads them first unless both
  // FIFOs are cleared before it starts. Stays set until a run clears them.
  bool StreamDisturbed = false;
  // Device hosts ended before the run started: a run that finds the count
  // changed at its end lost its host.
  uint64_t HostEndsAtStart = 0;
};

struct TEngine {
  TStationView& View;
  TClock& Clock;
  const int64_t& PerfFrequency;  // counter ticks per second
  TResultLog& ResultLog;
  TDetailLog& DetailLog;
  TBanner& Banner;
  TDetection& Detection;
  TCheckedOps& Checks;
  TStreamTests& Streams;
  TRunStatus& Status;
  const std::shared_ptr<TWorkerContext>& Workers;
  TRunIdentity& Identity;
  TRecordBuilder& Record;
  TFixtureWatch& Fixture;
};

// Starts and stops detection.
void EnableTimer(TEngine& engine, bool enabled);

// Logs a line that tells of a failure, and notes it in the run's record.
void LogFailureLine(TEngine& engine, const std::string& line);

// Window thread: appends what workers queued.
void FlushLogQueue(TEngine& engine);
void FlushDetailQueue(TEngine& engine);

}  // namespace station
