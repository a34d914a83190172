#include "TestRun.h"

#include <memory>

#include "Engine.h"
#include "FastDio.h"
#include "FifoCheck.h"
#include "SlowDio.h"
#include "devices/FifoClear.h"
#include "devices/TorvelApi.h"

namespace station {

namespace {

// While it lives, the run's controls are inert and detection is off.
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
};

// Any failure ends the check at once.
bool CheckStreamsOpenAndClose(TEngine& s) {
  TCheckedOps& ops = s.Checks;
  const TDetection& d = s.Detection;
  if (ops.OpenStream(d.RefIndex, !d.UutCanRead)) return false;
  if (const uint32_t e = DIO_StreamClose(d.RefIndex); e != torvel::kSuccess) {
    s.ResultLog.AddResultLine("Error " + std::to_string(e) + " closing stream on REFERENCE board.");
    return false;
  }
  if (ops.OpenStream(d.UutIndex, d.UutCanRead)) return false;
  if (const uint32_t e = DIO_StreamClose(d.UutIndex); e != torvel::kSuccess) {
    s.ResultLog.AddResultLine("Error " + std::to_string(e) + " closing stream on board under test.");
    return false;
  }
  return true;
}

// Both boards left with every port tristated; true when either failed.
bool FinalConfiguration(TEngine& s) {
  const bool refFailed = s.Checks.ConfigureDio(s.Detection.RefIndex, 0x08, 0xFFFFFFFF, 0xFF);
  const bool uutFailed = s.Checks.ConfigureDio(s.Detection.UutIndex, 0x04, 0xFFFFFFFF, 0xFF);
  return refFailed || uutFailed;
}

}  // namespace

void EnableTimer(TEngine& s, bool enabled) {
  s.Status.TimerEnabled = enabled;
  s.View.SetTimerEnabled(enabled);
}

void RunTests(TEngine& s, bool single) {
  s.ResultLog.Clear();
  if (s.Detection.RefIndex == torvel::kNoDevice) {
    s.ResultLog.AddResultLine("No reference board found.");
    s.Banner.SetStatus(tsIdle);
    return;
  }
  if (s.Detection.UutIndex == torvel::kNoDevice) {
    s.ResultLog.AddResultLine("No board under test found.");
    s.Banner.SetStatus(tsIdle);
    return;
  }

  s.Banner.SetStatus(tsTesting);
  TRunGuard guard(s);
  s.View.ProcessMessages();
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
  AssignAllDevices(s.Plan, s.Detection.RefIndex, s.Detection.UutIndex);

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
}

TTestState RunSequence(TEngine& s, bool single) {
  TRunContext run;
  s.Checks.RefDisconnected = s.Checks.UutDisconnected = false;
  const TDetection& d = s.Detection;

  if (s.View.CheckDioConfig()) {
    run.SectionLine = s.ResultLog.AddResultLine("Basic Config: ");
    run.SectionFailed = false;
    if (s.Checks.ConfigureDio(d.RefIndex, 0x08, 0xFFFFFFFF, 0xFF) ||
        s.Checks.ConfigureDio(d.UutIndex, 0x04, 0xFFFFFFFF, 0xFF)) {
      AbortBasicCheck(s, run);
      return run.RunResult;
    }
  }
  if (!CheckStreamsOpenAndClose(s)) {
    AbortBasicCheck(s, run);
    return run.RunResult;
  }
  s.ResultLog.AddResultLine("");

  if (s.View.CheckSlowDio() && RunSlowDio(s, run) == TSectionEnd::seSequenceEnds) return run.RunResult;
  if (run.RunResult == tsFailed) {
    s.ResultLog.AddResultLine("Skipping fast DIO because of previous failures.");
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
  if (run.SectionFailed) run.RunResult = tsFailed;

  if (run.RunResult == tsTesting) run.RunResult = tsPassed;
  return run.RunResult;
}

void AbortBasicCheck(TEngine& s, TRunContext& run) {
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
