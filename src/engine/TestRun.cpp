#include "TestRun.h"

#include <cctype>
#include <memory>

#include "Engine.h"
#include "FastDio.h"
#include "FifoCheck.h"
#include "RunRecording.h"
#include "SlowDio.h"
#include "devices/DeviceHostStatus.h"
#include "devices/FifoClear.h"
#include "devices/TorvelApi.h"
#include "devices/WatchedCalls.h"
#include "platform/TimerResolution.h"

namespace station {

namespace {

// While it lives, the run's controls are inert, detection is off and the
// system timer ticks every millisecond.
class TRunGuard {
 public:
  explicit TRunGuard(TEngine& s) : S_(s) {
    S_.Status.Running = true;
    S_.View.SetRunning(true);
    EnableTimer(S_, false);
  }
  ~TRunGuard() {
    EnableTimer(S_, true);
    S_.Status.Running = false;
    S_.View.SetRunning(false);
  }
  TRunGuard(const TRunGuard&) = delete;
  TRunGuard& operator=(const TRunGuard&) = delete;

 private:
  TEngine& S_;
  TTimerResolution Resolution_;
};

// Any failure ends the check at once.
bool CheckStreamsOpenAndClose(TEngine& s) {
  TCheckedOps& ops = s.Checks;
  const TDetection& d = s.Detection;
  s.Record.Enter(sections::kStreamOpenClose);
  if (ops.OpenStream(d.RefIndex, !d.UutCanRead)) return false;
  if (const uint32_t e = watched::DIO_StreamClose(d.RefIndex); e != torvel::kSuccess) {
    LogFailureLine(s, "Error " + std::to_string(e) + " closing stream on REFERENCE board.");
    return false;
  }
  if (ops.OpenStream(d.UutIndex, d.UutCanRead)) return false;
  if (const uint32_t e = watched::DIO_StreamClose(d.UutIndex); e != torvel::kSuccess) {
    LogFailureLine(s, "Error " + std::to_string(e) + " closing stream on board under test.");
    return false;
  }
  s.Record.Verdict(TVerdict::vPass);
  return true;
}

// Both boards left with every port tristated; true when either failed.
bool FinalConfiguration(TEngine& s) {
  s.Record.Enter(sections::kFinalConfiguration);
  const bool refFailed = s.Checks.ConfigureDio(s.Detection.RefIndex, 0x08, 0xFFFFFFFF, 0xFF);
  const bool uutFailed = s.Checks.ConfigureDio(s.Detection.UutIndex, 0x04, 0xFFFFFFFF, 0xFF);
  s.Record.Verdict(refFailed || uutFailed ? TVerdict::vFail : TVerdict::vPass);
  return refFailed || uutFailed;
}

// A run whose device host ended says so, and its record too: its calls
// failed with 1617, which reads like a board that left. The line takes the
// place of a first failure that was such a 1617; a failure before it (a
// lock-up, a mismatch) stays the first.
void SayTheDeviceHostEnded(TEngine& s) {
  if (DeviceHostEnds() == s.Status.HostEndsAtStart) return;
  std::string line = DeviceDownText(DeviceHostDown(), s.Detection.RefIndex);
  if (line.empty()) line = "the device host ended";
  line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
  line += ".";
  s.ResultLog.AddResultLine(line);
  TRunRecord& record = s.Record.Record();
  const std::string removed = "Error " + std::to_string(torvel::kErrorDeviceRemoved) + " ";
  if (record.FirstFailureLine.empty() || record.FirstFailureLine.find(removed) != std::string::npos)
    record.FirstFailureLine = line;
}

// Refuses a run that lacks a board: the reason is its one line.
void Refuse(TEngine& s, bool single, const char* reason) {
  s.ResultLog.AddResultLine(reason);
  s.Banner.SetStatus(tsIdle);
  RecordRefusedRun(s, single, reason);
}

}  // namespace

void EnableTimer(TEngine& s, bool enabled) {
  s.Status.TimerEnabled = enabled;
  s.View.SetTimerEnabled(enabled);
}

void LogFailureLine(TEngine& s, const std::string& line) {
  s.ResultLog.AddResultLine(line);
  s.Record.NoteFailure(line);
}

void FlushLogQueue(TEngine& s) {
  s.Workers->LogQueue.Flush([&s](const std::string& line) { s.ResultLog.AddResultLine(line); });
}

void FlushDetailQueue(TEngine& s) {
  s.Workers->DetailQueue.Flush([&s](const std::string& text) { s.DetailLog.Add(text); });
}

void RunTests(TEngine& s, bool single) {
  s.ResultLog.Clear();
  if (s.Detection.RefIndex == torvel::kNoDevice) return Refuse(s, single, "No reference board found.");
  if (s.Detection.UutIndex == torvel::kNoDevice) return Refuse(s, single, "No board under test found.");

  s.Banner.SetStatus(tsTesting);
  TRunGuard guard(s);
  s.View.ProcessMessages();
  s.DetailLog.StartTranscript();
  s.Status.HostEndsAtStart = DeviceHostEnds();
  BeginRunRecord(s, single);
  // The board under test is new, but the reference board stays plugged in
  // all day: what a disturbed stream left in either FIFO would fail this run.
  if (s.Status.StreamDisturbed) {
    ClearBothFifos(s.DetailLog, s.Detection);
    s.Status.StreamDisturbed = false;
  }

  // A worker abandoned after a lock-up co-owns these and outlives the run.
  s.Status.Buffers = std::make_shared<TStreamBuffers>();
  s.Status.Buffers->WriteBuffer.assign(kStreamWords, 0);
  s.Status.Buffers->ReadBuffer.assign(kStreamWords, 0);
  AssignAllDevices(s.Streams, s.Detection.RefIndex, s.Detection.UutIndex);

  const int overall = s.ResultLog.AddResultLine("Overall: ");
  s.ResultLog.AddResultLine("");
  TTestState result = RunSequence(s, single);
  s.ResultLog.AddResultLine("");

  if (s.View.CheckFifoSize()) {
    const bool canWrite = s.Detection.UutCanWrite;
    const int32_t reader = canWrite ? s.Detection.RefIndex : s.Detection.UutIndex;
    const int32_t writer = canWrite ? s.Detection.UutIndex : s.Detection.RefIndex;
    CheckFifoSizes(s, reader, writer);  // reports only: the verdict stands
  }
  if (s.View.CheckDioConfig() && FinalConfiguration(s)) result = tsFailed;

  s.Status.Buffers.reset();
  const bool failed = result != tsPassed;
  s.Banner.SetStatus(failed ? tsFailed : tsPassed);
  s.ResultLog.AppendVerdict(overall, failed);
  s.ResultLog.AddResultLine("");
  // What the workers queued comes in now rather than once this handler has
  // returned, in the same place: after everything above, before anything
  // else. The record then holds the whole of both logs.
  FlushLogQueue(s);
  FlushDetailQueue(s);
  SayTheDeviceHostEnded(s);
  EndRunRecord(s, failed ? TRunVerdict::rvFail : TRunVerdict::rvPass);
}

TTestState RunSequence(TEngine& s, bool single) {
  TRunContext run;
  s.Checks.RefDisconnected = s.Checks.UutDisconnected = false;
  const TDetection& d = s.Detection;

  if (s.View.CheckDioConfig()) {
    run.SectionLine = s.ResultLog.AddResultLine("Basic Config: ");
    run.SectionFailed = false;
    s.Record.Enter(sections::kBasicConfiguration);
    if (s.Checks.ConfigureDio(d.RefIndex, 0x08, 0xFFFFFFFF, 0xFF) ||
        s.Checks.ConfigureDio(d.UutIndex, 0x04, 0xFFFFFFFF, 0xFF)) {
      AbortBasicCheck(s, run);
      return run.RunResult;
    }
    s.Record.Verdict(TVerdict::vPass);
  }
  if (!CheckStreamsOpenAndClose(s)) {
    AbortBasicCheck(s, run);
    return run.RunResult;
  }
  s.ResultLog.AddResultLine("");

  if (s.View.CheckSlowDio() && RunSlowDio(s, run) == TSectionEnd::seSequenceEnds) return run.RunResult;
  if (run.RunResult == tsFailed) {
    s.ResultLog.AddResultLine("Skipping fast DIO because of previous failures.");
    SkipFastDioInRecord(s);
    return run.RunResult;
  }

  s.ResultLog.AddResultLine("");
  run.SectionLine = s.ResultLog.AddResultLine("Fast DIO: ");
  run.SectionFailed = false;
  if (single) {
    if (RunFastTest(s, run, s.View.TestNumber()) == TSectionEnd::seSequenceEnds) return run.RunResult;
  } else {
    for (const std::string& item : s.View.RunListItems()) {
      const int n = RunListTestNumber(item);
      s.DetailLog.Add("Running Test " + std::to_string(n) + ".");
      if (RunFastTest(s, run, n) == TSectionEnd::seSequenceEnds) return run.RunResult;
    }
  }
  s.ResultLog.AppendVerdict(run.SectionLine, run.SectionFailed);
  s.DetailLog.Add(run.SectionFailed ? "Failed" : "Passed");
  s.Record.Verdict(sections::kFastDio, {}, run.SectionFailed ? TVerdict::vFail : TVerdict::vPass);
  if (run.SectionFailed) run.RunResult = tsFailed;

  if (run.RunResult == tsTesting) run.RunResult = tsPassed;
  return run.RunResult;
}

void AbortBasicCheck(TEngine& s, TRunContext& run) {
  s.Record.Verdict(TVerdict::vFail);
  s.ResultLog.AddResultLine("This isn't going to work.");
  if (run.SectionLine != kNoLine) s.ResultLog.AppendVerdict(run.SectionLine, true);
  run.RunResult = tsFailed;
}

void AbortDisconnected(TEngine& s, TRunContext& run) {
  s.ResultLog.AddResultLine("");
  s.ResultLog.AddResultLine("DISCONNECTION:");
  if (s.Checks.RefDisconnected) s.ResultLog.AddResultLine("Reference board disconnected.");
  if (s.Checks.UutDisconnected) s.ResultLog.AddResultLine("Board under test disconnected.");
  s.ResultLog.AddResultLine("Aborting test.");
  run.RunResult = tsFailed;
}

}  // namespace station
