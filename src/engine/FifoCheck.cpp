#include "FifoCheck.h"

#include <cstdio>
#include <vector>

#include "Engine.h"
#include "FifoDrain.h"
#include "devices/TorvelApi.h"
#include "devices/WatchedCalls.h"
#include "platform/ThreadState.h"
#include "platform/WorkerWaits.h"

namespace station {

namespace {

constexpr uint32_t kAllData = 0xFFFFFFFF;

// Ends a worker within `seconds`; one that does not end is left to end by
// itself, inside a frame call that may yet move words, and the result log
// says so.
void EndWorker(TEngine& s, std::shared_ptr<TWorkerThread> worker, int seconds, const std::string& what) {
  if (WaitForEnd(s.Clock, *worker, seconds)) {
    DestroyWorker(worker);
    return;
  }
  s.ResultLog.AddResultLine(what + " did not end within " + std::to_string(seconds) +
                            " seconds; left to end by itself.");
  s.Status.StreamDisturbed = true;
  AbandonWorker(worker);
}

// Asks for frame `n` and waits for it; false when it did not come within
// the limit. Closing the stream then releases the pending call.
bool ReadBackFrame(TEngine& s, int32_t reader, TFifoDrainThread& drain, int n) {
  drain.Request(n);
  if (WaitWithin(s.Clock, kFifoReadLimitSeconds,
                 [&](std::chrono::microseconds wait) { return drain.WaitForRead(n, wait); }))
    return true;
  watched::DIO_StreamClose(reader);
  return false;
}

// Empties the path: as many frames as the writer got in, re-read every pass
// since its last call may still complete. What is not read back stays in
// the path.
void Drain(TEngine& s, int32_t reader, TCheckFIFOWriteThread& writer) {
  if (writer.FrameCount == 0) return;
  auto drain = std::make_shared<TFifoDrainThread>(reader);
  drain->Start();
  int read = 1;
  bool flowing = ReadBackFrame(s, reader, *drain, read);
  while (flowing && read < writer.FrameCount) {
    s.Clock.Sleep1ms();
    flowing = ReadBackFrame(s, reader, *drain, ++read);
  }
  if (!flowing) {
    s.Status.StreamDisturbed = true;
    s.ResultLog.AddResultLine("No data came back from " + s.Checks.BoardName(reader) + " within " +
                              std::to_string(kFifoReadLimitSeconds) + " seconds; " + std::to_string(read - 1) + " of " +
                              std::to_string(writer.FrameCount) + " frames read back.");
  }
  drain->Finish();
  if (drain->CallFailed) s.Status.StreamDisturbed = true;
  EndWorker(s, std::move(drain), kFifoReadLimitSeconds, "Reading the FIFO back from " + s.Checks.BoardName(reader));
}

// Samples the writer every millisecond until the path is full, or the time
// is up.
void Fill(TEngine& s, TCheckFIFOWriteThread& writer) {
  TFillGauge gauge;
  const int64_t start = s.Clock.Now();
  while (true) {
    s.Clock.Sleep1ms();
    if (gauge.Full(writer.Sample())) return;
    if (s.Clock.Now() - start > kFifoFillLimitSeconds * s.PerfFrequency) {
      s.ResultLog.AddResultLine("The FIFOs were still filling after " + std::to_string(kFifoFillLimitSeconds) +
                                " seconds; measuring what went in.");
      return;
    }
  }
}

void Report(TEngine& s, int64_t total) {
  TRunRecord& record = s.Record.Record();
  TResultLog& log = s.ResultLog;
  // The report reads both PIDs again, as it always has; the record keeps the
  // board under test's from detection, which a board pulled out during the
  // run cannot turn into 0.
  uint32_t refError = 0, uutError = 0;
  const auto refPid = ReadPid(s.Detection.RefIndex, refError);
  const auto uutPid = ReadPid(s.Detection.UutIndex, uutError);
  record.RefPid = refPid.value_or(0);
  const int64_t ref = FifoSizeOfPid(record.RefPid);
  const int64_t measured = total - ref - kEndpointBytes;
  const int32_t frames = static_cast<int32_t>(total / kFifoFrameBytes);
  // A product id that could not be read promises no size: the sizes are
  // not compared, and nothing says a good board needs stamping.
  if (!refPid || !uutPid) {
    record.Fifo = TFifoResult{refPid ? measured : 0, uutPid ? FifoSizeOfPid(*uutPid) : 0, frames};
    s.Record.Verdict(TVerdict::vNotRun);
    if (!refPid)
      log.AddResultLine("FIFO sizes not compared: the REFERENCE board's FIFO size could not be read (error " +
                        std::to_string(refError) + " while querying its product id).");
    if (!uutPid)
      log.AddResultLine("FIFO sizes not compared: the expected size could not be read (error " +
                        std::to_string(uutError) + " while querying the product id of the board under test).");
    if (refPid)
      log.AddResultLine("Board under test FIFO: " + KiloBytesText(measured, s.View.DecimalSeparator()) +
                        "kB measured.");
    return;
  }
  const int64_t uut = FifoSizeOfPid(*uutPid);
  record.Fifo = TFifoResult{measured, uut, frames};
  s.Record.Verdict(measured == uut ? TVerdict::vMatch : TVerdict::vMismatch);
  if (measured == uut) {
    log.AddResultLine("FIFO sizes match.");
    return;
  }
  const std::string separator = s.View.DecimalSeparator();
  log.AddResultLine("Warning:");
  log.AddResultLine("FIFO size mismatch detected!");
  log.AddResultLine("Reference board FIFO: " + std::to_string(ref / 1024) + "kB");
  log.AddResultLine("Bytes assumed held in other EP buffers: " + KiloBytesText(kEndpointBytes, separator) + "kB");
  log.AddResultLine("Board under test FIFO: " + KiloBytesText(measured, separator) + "kB measured, expected " +
                    std::to_string(uut / 1024) + "kB from PID.");
  log.AddResultLine("Board under test may need to be re-Stamplered!");
  // The lines above read as a measurement; with nothing written there was
  // none, and a good board must not be re-stamped for it.
  if (total == 0) log.AddResultLine("No frame went through: the FIFO size was not measured.");
}

}  // namespace

bool TFillGauge::Full(const TFillSample& sample) {
  const bool full = Previous_ && Previous_->FrameCount == sample.FrameCount &&
                    (sample.Ended || (sample.CallInProgress != 0 &&
                                      sample.CallInProgress == Previous_->CallInProgress && sample.Waiting));
  Previous_ = sample;
  return full;
}

TCheckFIFOWriteThread::TCheckFIFOWriteThread(int32_t deviceIndex, int32_t refIndex,
                                             std::shared_ptr<TWorkerContext> workers)
    : DeviceIndex(deviceIndex), RefIndex_(refIndex), Workers_(std::move(workers)) {}

TFillSample TCheckFIFOWriteThread::Sample() {
  TFillSample sample;
  sample.Ended = WaitFor(std::chrono::microseconds(0));
  sample.CallInProgress = CallInProgress_;
  sample.FrameCount = FrameCount;
  sample.Waiting = sample.CallInProgress != 0 && ThreadIsWaiting(ThreadId_);
  return sample;
}

void TCheckFIFOWriteThread::Execute() {
  Failed = false;
  FrameCount = 0;
  ThreadId_ = CurrentThreadId();
  std::vector<uint16_t> frame(kFifoFrameWords, 0);
  for (uint64_t call = 1;; ++call) {
    uint32_t bytes = 0;
    CallInProgress_ = call;
    const uint32_t code = watched::DIO_StreamFrame(DeviceIndex, kFifoFrameWords, frame.data(), &bytes);
    CallInProgress_ = 0;
    if (code != torvel::kSuccess) {
      Workers_->LogQueue.Queue("Error " + std::to_string(code) + " writing frame to " +
                               BoardName(DeviceIndex, RefIndex_) + ".");
      Failed = true;
      return;
    }
    ++FrameCount;
    if (StopRequested()) return;
  }
}

std::string KiloBytesText(int64_t bytes, const std::string& separator) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", static_cast<double>(bytes) / 1024.0);
  std::string result = text;
  if (const size_t point = result.find('.'); point != std::string::npos) result.replace(point, 1, separator);
  return result;
}

void CheckFifoSizes(TEngine& s, int32_t reader, int32_t writer) {
  // Both directions of the sender clocked; the receiver clocks nothing.
  double rate = kFifoTestClock, none = 0.0;
  watched::DIO_StreamSetClocks(writer, &rate, &rate);
  watched::DIO_StreamSetClocks(reader, &none, &none);
  s.ResultLog.AddResultLine("Checking FIFO sizes...");
  s.Record.Enter(sections::kFifoCheck);
  const int32_t ref = s.Detection.RefIndex;
  const int32_t uut = s.Detection.UutIndex;
  s.Checks.ConfigureDio(ref, 0x08, kAllData, 0xFF);
  s.Checks.ConfigureDio(uut, 0x04, kAllData, 0xFF);
  // The receiver's host stream stays closed, so its FIFO fills from the cable.
  watched::DIO_StreamOpen(reader, torvel::kStreamReceive);
  watched::DIO_StreamClose(reader);
  watched::DIO_StreamOpen(writer, torvel::kStreamSend);
  s.Checks.ConfigureDio(ref, 0x08, kAllData, 0x00);
  s.Checks.ConfigureDio(uut, 0x04, kAllData, 0x00);

  auto fifoWriter = std::make_shared<TCheckFIFOWriteThread>(writer, ref, s.Workers);
  fifoWriter->Start();
  Fill(s, *fifoWriter);
  const int64_t total = int64_t{fifoWriter->FrameCount} * kFifoFrameBytes;
  fifoWriter->RequestStop();

  watched::DIO_StreamOpen(reader, torvel::kStreamReceive);
  Drain(s, reader, *fifoWriter);
  watched::DIO_StreamClose(reader);
  watched::DIO_StreamClose(writer);  // releases the writer's last call, if it still waits for room
  EndWorker(s, fifoWriter, kFifoReadLimitSeconds, "The FIFO writer on " + s.Checks.BoardName(writer));
  if (fifoWriter->Failed || s.Checks.RefDisconnected || s.Checks.UutDisconnected) s.Status.StreamDisturbed = true;
  fifoWriter.reset();

  Report(s, total);
}

}  // namespace station
