/*
 * Groups failed runs into a streak that shares the section and test of the first failure, and
 * words a notice once enough different boards are in it. Observe carries the streak from call to
 * call, so runs must arrive in the order they were tested. PointsAtReferenceBoard judges one run
 * alone, and its answers choose the notice's advice.
 */
#include "FixtureWatch.h"

#include <algorithm>

#include "FastDio.h"

namespace station {

namespace {

// Tests 2 and 3 stream from the reference board to the board under test;
// tests 0 and 1 the other way.
constexpr int kReferenceSends[] = {2, 3};
constexpr int kBoardUnderTestSends[] = {0, 1};

// Empty when the run has no row for test n; that equals neither vFail nor vPass.
std::optional<TVerdict> FastTestVerdict(const TRunRecord& run, int n) {
  for (const TSectionResult& row : run.Sections)
    if (row.Section == sections::kFastDio && row.Test == FastTestName(n)) return row.Verdict;
  return std::nullopt;
}

std::string Place(const std::string& section, const std::string& test) {
  return test.empty() ? section : section + ", " + test;
}

}  // namespace

bool PointsAtReferenceBoard(const TRunRecord& run) {
  if (run.FirstFailureLine.find("REFERENCE board") != std::string::npos) return true;
  for (int n : kReferenceSends)
    if (FastTestVerdict(run, n) != TVerdict::vFail) return false;
  // With tests 2 and 3 failed, test 0 skipped and test 1 passed give true; both skipped give
  // false.
  bool otherPassed = false;
  for (int n : kBoardUnderTestSends) {
    const auto verdict = FastTestVerdict(run, n);
    if (verdict == TVerdict::vFail) return false;
    otherPassed |= verdict == TVerdict::vPass;
  }
  return otherPassed;
}

const std::string& TFixtureWatch::Observe(const TRunRecord& run) {
  if (run.Verdict == TRunVerdict::rvPass) {
    Boards_.clear();
    Notice_.clear();
    return Notice_;
  }
  if (run.Verdict != TRunVerdict::rvFail) return Notice_;
  // A pass leaves the old Section_ and Test_ in place, so only the empty list makes the next
  // failure start afresh.
  if (Boards_.empty() || run.FirstFailureSection != Section_ || run.FirstFailureTest != Test_) {
    Section_ = run.FirstFailureSection;
    Test_ = run.FirstFailureTest;
    Boards_.clear();
    PointsAtReference_ = true;
    Notice_.clear();
  }
  const std::string board = run.Serial.empty() ? "run " + run.RunId : "serial " + run.Serial;
  if (std::find(Boards_.begin(), Boards_.end(), board) == Boards_.end()) Boards_.push_back(board);
  // One run that points elsewhere settles this for the whole streak, even a retest of a board
  // already counted.
  PointsAtReference_ = PointsAtReference_ && PointsAtReferenceBoard(run);
  if (static_cast<int>(Boards_.size()) < kBoardsInARow) return Notice_;

  Notice_ = "Check the fixture: the last " + std::to_string(Boards_.size()) + " boards tested all failed first at " +
            Place(Section_, Test_) + ". ";
  Notice_ += PointsAtReference_
                 ? "The failures point at the reference board: check it, then the cable, before testing more boards."
                 : "The reference board or the cable may be at fault: check them before testing more boards.";
  Notice_ += " This notice stays until a board passes.";
  return Notice_;
}

}  // namespace station
