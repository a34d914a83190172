/*
 * Fills the run record at both ends of a run and passes it to the sink, if there is one.
 * BeginRunRecord takes down the choices and plans the rows before the sink hears of the start;
 * EndRunRecord adds the end time, verdict and fixture notice, then sends a copy that also holds
 * both logs. A refused run takes the same way out, but plans no rows and announces no start.
 */
#include "RunRecording.h"

#include "Engine.h"
#include "FastDio.h"
#include "SlowDio.h"
#include "devices/CheckedOps.h"
#include "platform/Uuid.h"

namespace station {

namespace {

std::string JoinLines(const TLogLines& lines) {
  size_t size = 0;
  // The extra one per line makes room for the line breaks, so the text need not grow while it is
  // put together.
  for (int i = 0; i < lines.Count(); ++i) size += lines.Line(i).size() + 1;
  std::string text;
  text.reserve(size);
  for (int i = 0; i < lines.Count(); ++i) {
    if (i > 0) text += '\n';
    text += lines.Line(i);
  }
  return text;
}

// Identity and choices, as they stand when the run button is clicked.
TRunRecord NewRecord(TEngine& s, bool single) {
  TRunRecord r;
  r.RunId = NewUuid();
  r.StationId = s.Identity.StationId;
  r.Version = s.Identity.Version;
  r.Operator = s.Identity.Operator;
  r.Badge = s.Identity.Badge;
  r.Role = s.Identity.Role;
  r.SignedIn = s.Identity.SignedIn;
  r.Engineering = s.Identity.Engineering;
  r.PlanName = s.Identity.PlanName;
  r.PlanDigest = s.Identity.PlanDigest;
  r.PlanVersion = s.Identity.PlanVersion;
  r.Serial = s.View.SerialNumber();
  r.StartedAtMs = UtcNowMs();
  r.RefIndex = s.Detection.RefIndex;
  r.UutIndex = s.Detection.UutIndex;
  // Without a board under test, as in a run refused for that reason, the PID and the FIFO size
  // derived from it are not filled in.
  if (r.UutIndex >= 0) {
    r.UutPid = s.Detection.UutPid;
    r.ExpectedFifoBytes = FifoSizeOfPid(r.UutPid);
  }
  r.ClockMhz = s.View.ClockMhz();
  r.CheckDioConfig = s.View.CheckDioConfig();
  r.CheckSlowDio = s.View.CheckSlowDio();
  r.CheckFifoSize = s.View.CheckFifoSize();
  r.VerboseLog = s.Workers->VerboseLog;
  if (single)
    r.SingleTest = s.View.TestNumber();
  else
    for (const std::string& item : s.View.RunListItems()) r.ListedTests.push_back(RunListTestNumber(item));
  return r;
}

// Asks whether a single test is set, not for its number, so test 0 counts as well.
std::vector<int> TestsOf(const TRunRecord& r) { return r.SingleTest ? std::vector<int>{*r.SingleTest} : r.ListedTests; }

}  // namespace

void BeginRunRecord(TEngine& s, bool single) {
  TRecordBuilder& b = s.Record;
  b.Begin(NewRecord(s, single));
  const TRunRecord& r = b.Record();
  if (r.CheckDioConfig) b.Plan(sections::kBasicConfiguration);
  b.Plan(sections::kStreamOpenClose);
  if (r.CheckSlowDio)
    for (const char* subTest : kSlowDioSubTests) b.Plan(sections::kSlowDio, subTest);
  // The rows are planned in the order the run reaches them. A test listed twice gets one row,
  // since Plan finds the one already there.
  for (int n : TestsOf(r)) b.Plan(sections::kFastDio, FastTestName(n));
  b.Plan(sections::kFastDio);
  if (r.CheckFifoSize) b.Plan(sections::kFifoCheck);
  if (r.CheckDioConfig) b.Plan(sections::kFinalConfiguration);
  if (s.Identity.Sink) s.Identity.Sink->RunStarted(r);
}

void EndRunRecord(TEngine& s, TRunVerdict verdict) {
  TRunRecord& r = s.Record.Record();
  // The end time and verdict go in first, because Observe is handed this record.
  r.EndedAtMs = UtcNowMs();
  r.Verdict = verdict;
  // Kept on the failed runs it was raised or held by.
  const std::string& notice = s.Fixture.Observe(r);
  if (verdict == TRunVerdict::rvFail) r.FixtureNotice = notice;
  std::string detail = s.DetailLog.TakeTranscript();  // ended whether recorded or not
  if (!s.Identity.Sink) return;
  // The logs go to the sink alone; the station keeps them in its own.
  TRunRecord whole = r;
  whole.ResultLog = JoinLines(s.ResultLog.Lines());
  whole.DetailLog = std::move(detail);
  s.Identity.Sink->RunEnded(std::move(whole));
}

void RecordRefusedRun(TEngine& s, bool single, const std::string& reason) {
  s.Record.Begin(NewRecord(s, single));
  TRunRecord& r = s.Record.Record();
  r.NotRunReason = reason;
  EndRunRecord(s, TRunVerdict::rvNotRun);
}

void SkipFastDioInRecord(TEngine& s) {
  // Compares the section alone, so the rows of the separate tests and the section's own row are
  // marked together.
  for (TSectionResult& row : s.Record.Record().Sections)
    if (row.Section == sections::kFastDio) row.Verdict = TVerdict::vSkipped;
}

}  // namespace station
