// A run as data: who ran it on which boards with which choices, each
// section's verdict, the overall verdict and the first failure, and both
// logs. The engine fills it in as it runs, from the same steps that write the
// result log; nothing is read back out of the log's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace station {

// A section's (or a test's) outcome. The FIFO check only reports: it is a
// match or a mismatch, never a failure of the run.
enum class TVerdict { vPass, vFail, vSkipped, vNotRun, vMatch, vMismatch };

// The run's outcome. A run is "running" from its start until it ends; one
// whose station stopped before its end (a crash, a kill, a power cut) is
// "interrupted"; one that was refused before it started is "not run".
enum class TRunVerdict { rvRunning, rvPass, rvFail, rvNotRun, rvInterrupted };

const char* VerdictText(TVerdict verdict);
const char* RunVerdictText(TRunVerdict verdict);
std::optional<TVerdict> VerdictFromText(const std::string& text);
std::optional<TRunVerdict> RunVerdictFromText(const std::string& text);

// Section names as records and reports give them.
namespace sections {
inline constexpr const char* kBasicConfiguration = "Basic configuration";
inline constexpr const char* kStreamOpenClose = "Stream open/close";
inline constexpr const char* kSlowDio = "Slow DIO";
inline constexpr const char* kFastDio = "Fast DIO";
inline constexpr const char* kFifoCheck = "FIFO check";
inline constexpr const char* kFinalConfiguration = "Final configuration";
}  // namespace sections

struct TSectionResult {
  std::string Section;
  std::string Test;  // a slow DIO sub-test or "Test n"; empty for the section itself
  TVerdict Verdict = TVerdict::vNotRun;
  std::string FailureLine;  // the first result-log line that told of a failure in it
  bool operator==(const TSectionResult&) const = default;
};

struct TFifoResult {
  int64_t MeasuredBytes = 0;
  int64_t ExpectedBytes = 0;
  int32_t Frames = 0;  // frames of 512 bytes that went in
  bool operator==(const TFifoResult&) const = default;
};

struct TRunRecord {
  // Identity
  std::string RunId;  // a UUID
  std::string StationId;
  std::string Version;
  std::string Operator;  // may be empty; the signed-in person's name where people sign in
  // Who ran it, where people sign in: their badge and role, taken at the
  // run's start; empty, and SignedIn false, on a station where nobody does.
  std::string Badge;
  std::string Role;
  bool SignedIn = false;
  std::string Serial;  // may be empty; recorded as typed, never checked
  // When, in milliseconds since 1970-01-01 UTC
  int64_t StartedAtMs = 0;
  std::optional<int64_t> EndedAtMs;
  // The boards; a PID the run did not read is 0
  int32_t RefIndex = -1;
  int32_t UutIndex = -1;
  uint32_t RefPid = 0;
  uint32_t UutPid = 0;
  int64_t ExpectedFifoBytes = 0;  // from the board under test's PID
  // The choices
  int ClockMhz = 1;  // the streams' clock
  bool CheckDioConfig = false;
  bool CheckSlowDio = false;
  bool CheckFifoSize = false;
  bool VerboseLog = false;
  std::optional<int> SingleTest;  // RunSingleTest; otherwise ListedTests ran
  std::vector<int> ListedTests;
  // The plan the choices came from: its name and the SHA-256 of its file,
  // in hex; "none" and empty when the operator chose them by hand.
  std::string PlanName = "none";
  std::string PlanDigest;
  int PlanVersion = 0;  // the line's version of the plan; 0 for a plan from a file
  // The choices differed from the plan the station was started on: an
  // engineering run, which the yield leaves out unless asked.
  bool Engineering = false;
  // The outcome
  std::vector<TSectionResult> Sections;  // in the order their verdicts fell
  std::optional<TFifoResult> Fifo;
  TRunVerdict Verdict = TRunVerdict::rvRunning;
  std::string NotRunReason;
  std::string FirstFailureSection;
  std::string FirstFailureTest;
  std::string FirstFailureLine;
  // What the station said of its own fixture when the run ended, if anything:
  // several boards in a row failed the same way.
  std::string FixtureNotice;
  // Both logs, lines joined by "\n": the result log as it stood at the end,
  // the detail log's lines from the run's start on. Only the record handed
  // to the sink holds them.
  std::string ResultLog;
  std::string DetailLog;

  bool operator==(const TRunRecord&) const = default;
};

// True when the run was asked to do nothing of substance: no check box
// ticked and no test listed or chosen.
bool NothingChosen(const TRunRecord& record);

// The wall clock, in milliseconds since 1970-01-01 UTC.
int64_t UtcNowMs();

}  // namespace station
