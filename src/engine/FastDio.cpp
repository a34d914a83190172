#include "FastDio.h"

#include <memory>

#include "Engine.h"
#include "StreamWorkers.h"
#include "devices/TorvelApi.h"
#include "devices/WatchedCalls.h"
#include "platform/WorkerWaits.h"

namespace station {

namespace {

constexpr uint32_t kAllData = 0xFFFFFFFF;

bool IsDone(TClock& clock, TIOThread& worker) {
  if (!worker.Done) WaitForEnd1ms(clock, worker);
  return worker.Done;
}

void FillPattern(std::vector<uint16_t>& buffer) {
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = (i % 2 == 0) ? 0x0000 : 0xFFFF;
}

// A non-zero code is logged and fails the test.
bool SetClocks(TEngine& s, int32_t index, double receive, double send) {
  const uint32_t code = watched::DIO_StreamSetClocks(index, &receive, &send);
  if (code == torvel::kSuccess) return false;
  LogFailureLine(s, "Error " + std::to_string(code) + " setting clocks on " + s.Checks.BoardName(index) + ".");
  return true;
}

// The set-up's order matters to the boards; only some steps fail the test.
bool SetUp(TEngine& s, const TTestEntry& e) {
  TCheckedOps& ops = s.Checks;
  const int32_t ref = s.Detection.RefIndex;
  const int32_t uut = s.Detection.UutIndex;
  bool failed = false;
  ops.ConfigureDio(ref, 0x04, kAllData, 0xFF);
  ops.ConfigureDio(uut, 0x08, kAllData, 0xFF);
  if (ops.OpenStream(e.Writer, false)) failed = true;
  if (ops.OpenStream(e.Reader, true)) failed = true;
  ops.ConfigureDio(ref, 0x04, kAllData, 0x00);
  ops.ConfigureDio(uut, 0x08, kAllData, 0x00);
  if (SetClocks(s, e.Writer, 0.0, ClockRate(e.WriterClock))) failed = true;
  if (SetClocks(s, e.Reader, ClockRate(e.ReaderClock), 0.0)) failed = true;
  if (ops.ConfigureDio(ref, 0x04, kAllData, 0x01)) failed = true;
  if (ops.ConfigureDio(uut, 0x08, kAllData, 0x01)) failed = true;
  return failed;
}

// Polls both workers every millisecond, pumping the window's messages (which
// also brings their lines into the result log), until both are done or the
// time is up.
void Supervise(TEngine& s, TIOThread& writer, TIOThread& reader) {
  const int64_t start = s.Clock.Now();
  const int64_t limit = kFastTestLimitSeconds * s.PerfFrequency;
  bool warnPending = true;
  int64_t elapsed = 0;
  do {
    s.Clock.Sleep1ms();
    s.View.ProcessMessages();
    elapsed = s.Clock.Now() - start;
    if (warnPending && elapsed > kFastTestWarnSeconds * s.PerfFrequency) {
      s.ResultLog.AddResultLine("\tIf this doesn't lock up, the test may need to be re-run...");
      warnPending = false;
    }
    if (IsDone(s.Clock, writer) && IsDone(s.Clock, reader)) return;
  } while (elapsed <= limit);
}

// A worker that did not finish is asked to stop (or not) and abandoned: it
// may still be inside a library call, and it co-owns all it touches. Closing
// every device then releases the calls that can be released.
void ReportLockUp(TEngine& s, TRunContext& run, const TTestEntry& e, int testLine,
                  std::shared_ptr<TWriteThread>& writer, std::shared_ptr<TReadThread>& reader, int done) {
  TResultLog& log = s.ResultLog;
  if (done == 0) {
    LogFailureLine(s, "Both DIO threads locked up.");
  } else if (done == 1) {
    LogFailureLine(s, "DIO read thread locked up on " + s.Checks.BoardName(e.Reader) + ".");
    reader->RequestStop();
    DestroyWorker(writer);
  } else {
    LogFailureLine(s, "DIO write thread locked up on " + s.Checks.BoardName(e.Writer) + ".");
    writer->RequestStop();
    DestroyWorker(reader);
  }
  if (writer) AbandonWorker(writer);
  if (reader) AbandonWorker(reader);
  log.AddResultLine("");
  log.AddResultLine("PLEASE UNPLUG. The test can't continue.");
  log.AddResultLine("");
  log.AddResultLine(
      "If this happens too many times, you'll also need to close and rerun this test, or it'll "
      "crash/lock up/etc.");
  log.AppendVerdict(testLine, true);
  s.Record.Verdict(TVerdict::vFail);
  log.AppendVerdict(run.SectionLine, true);
  s.Record.Verdict(sections::kFastDio, {}, TVerdict::vFail);
  run.RunResult = tsFailed;
  for (int32_t i = 0; i < torvel::kMaxDevices; ++i) watched::TORVEL_CloseDevice(i);
}

}  // namespace

std::string FastTestName(int n) { return "Test " + std::to_string(n); }

double ClockRate(int32_t mhz) { return static_cast<double>(int64_t{mhz} << 10); }

TSectionEnd RunFastTest(TEngine& s, TRunContext& run, int n) {
  s.DetailLog.Add("\r\n-------- Test " + std::to_string(n) + " --------");
  TTestEntry e = s.Streams.TestTable[static_cast<size_t>(n)];
  const int mhz = s.View.ClockMhz();
  if (e.ReaderClock != 0) e.ReaderClock = mhz;
  if (e.WriterClock != 0) e.WriterClock = mhz;
  const bool fromReference = e.Writer == s.Detection.RefIndex;
  // A board under test that cannot stream this way passes the test unseen;
  // its record says it was skipped.
  if (fromReference ? !s.Detection.UutCanRead : !s.Detection.UutCanWrite) {
    s.Record.Verdict(sections::kFastDio, FastTestName(n), TVerdict::vSkipped);
    return TSectionEnd::seContinue;
  }
  s.Record.Enter(sections::kFastDio, FastTestName(n));

  // The text begins with a line break: the verdict goes on the empty line.
  const int testLine = s.ResultLog.AddResultLine("\r\n" + DescribeTest(e, n, fromReference));
  bool failed = SetUp(s, e);  // the test streams even when set-up failed
  FillPattern(s.Status.Buffers->WriteBuffer);

  const int32_t refIndex = s.Detection.RefIndex;
  auto writer = std::make_shared<TWriteThread>(TIOThreadSetup{e.Writer, refIndex, s.Status.Buffers, s.Workers});
  auto reader = std::make_shared<TReadThread>(TIOThreadSetup{e.Reader, refIndex, s.Status.Buffers, s.Workers});
  reader->Start();
  s.Clock.Sleep1ms();
  writer->Start();

  Supervise(s, *writer, *reader);

  if (s.Checks.ConfigureDio(s.Detection.RefIndex, 0x04, kAllData, 0xFF)) failed = true;
  if (s.Checks.ConfigureDio(s.Detection.UutIndex, 0x08, kAllData, 0xFF)) failed = true;
  s.View.ProcessMessages();

  const int done = (IsDone(s.Clock, *writer) ? 1 : 0) + (IsDone(s.Clock, *reader) ? 2 : 0);
  if (done != 3) {
    s.Status.StreamDisturbed = true;
    ReportLockUp(s, run, e, testLine, writer, reader, done);
    return TSectionEnd::seSequenceEnds;
  }
  // Done is set, so what the workers hold is final.
  if (writer->Failed || reader->Failed) failed = true;
  for (const auto* worker : {static_cast<TIOThread*>(writer.get()), static_cast<TIOThread*>(reader.get())})
    if (!worker->FirstFailureLine.empty()) s.Record.NoteFailure(worker->FirstFailureLine);
  if (writer->CallFailed || reader->CallFailed || s.Checks.RefDisconnected || s.Checks.UutDisconnected)
    s.Status.StreamDisturbed = true;
  DestroyWorker(writer);
  DestroyWorker(reader);
  s.ResultLog.AppendVerdict(testLine, failed);
  s.Record.Verdict(failed ? TVerdict::vFail : TVerdict::vPass);
  if (failed) run.SectionFailed = true;
  return TSectionEnd::seContinue;
}

}  // namespace station
