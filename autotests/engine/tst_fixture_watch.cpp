// The station's watch on its own fixture: streaks of boards that fail the
// same way, told apart from one bad board retested, a good board between,
// and failures that differ; and when the streak points at the reference
// board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FixtureWatch.h"

namespace {

using station::TRunRecord;
using station::TRunVerdict;
using station::TVerdict;

// Where a failing record fails when a case names no other place. Sharing this default is what
// makes Fail("A") and Fail("B") count as the same failure.
constexpr const char* kSlowDio = "Slow DIO";
constexpr const char* kWriteAbc = "Write ABC, Read D";

// Only a failing verdict fills in the place and line of the first failure. For the other verdicts
// the last three arguments are ignored and those fields keep their defaults, so a passed or
// refused record carries no failure to compare.
TRunRecord Run(TRunVerdict verdict, const std::string& serial, const std::string& section = kSlowDio,
               const std::string& test = kWriteAbc, const std::string& line = "Mismatch: 00000000 XOR 00000100") {
  // The counter outlives the call, so each record gets a RunId of its own ("run-1", "run-2").
  // Retests of one board thus differ in RunId and share only the serial.
  static int next = 0;
  TRunRecord r;
  r.RunId = "run-" + std::to_string(++next);
  r.Serial = serial;
  r.Verdict = verdict;
  if (verdict == TRunVerdict::rvFail) {
    r.FirstFailureSection = section;
    r.FirstFailureTest = test;
    r.FirstFailureLine = line;
  }
  return r;
}
TRunRecord Fail(const std::string& serial) { return Run(TRunVerdict::rvFail, serial); }
TRunRecord Pass(const std::string& serial) { return Run(TRunVerdict::rvPass, serial); }

// A run whose every reference-sending stream (tests 2 and 3) failed while
// the board under test's own streams passed.
TRunRecord FailOnlyWhereTheReferenceSends(const std::string& serial) {
  TRunRecord r = Run(TRunVerdict::rvFail, serial, "Fast DIO", "Test 2", "\tMismatch @ 4000: 0001 <> 0000");
  // The sections are pushed in test order, so Sections[n] is test n: 0 and 1 passed, 2 and 3
  // failed. The last test in this file edits the record by index and relies on that order.
  for (int n = 0; n < 4; ++n)
    r.Sections.push_back({"Fast DIO", "Test " + std::to_string(n), n >= 2 ? TVerdict::vFail : TVerdict::vPass, ""});
  return r;
}

enum class TSays { sNothing, sFixture, sReference };

struct TStreakCase {
  const char* Name;
  std::vector<TRunRecord> Runs;
  TSays Says;
  // Read only when a notice is expected; the cases that expect silence leave it at 0.
  int Boards = 0;  // the count the notice gives
};
// GoogleTest finds this by overload and prints the case's name in its messages.
void PrintTo(const TStreakCase& c, std::ostream* os) { *os << c.Name; }

class FixtureWatchTest : public testing::TestWithParam<TStreakCase> {};

// One watch sees the whole sequence, and only the notice after the last run is judged. A case
// about a notice being withdrawn therefore has to end with the run that withdraws it.
TEST_P(FixtureWatchTest, SaysWhatTheStreakShows) {
  const TStreakCase& c = GetParam();
  station::TFixtureWatch watch;
  std::string notice;
  for (const TRunRecord& run : c.Runs) notice = watch.Observe(run);
  // What Observe returned for the last run must also be what Notice() gives afterwards.
  EXPECT_EQ(notice, watch.Notice());
  if (c.Says == TSays::sNothing) {
    EXPECT_EQ(notice, "");
    return;
  }
  const TRunRecord& last = c.Runs.back();
  // The expected place comes from the last run, so a case that expects a notice must end with a
  // failing run. The comma is left out when there is no test name; with the defaults the place
  // reads "Slow DIO, Write ABC, Read D".
  const std::string place =
      last.FirstFailureSection + (last.FirstFailureTest.empty() ? "" : ", " + last.FirstFailureTest);
  EXPECT_EQ(notice, "Check the fixture: the last " + std::to_string(c.Boards) + " boards tested all failed first at " +
                        place + ". " +
                        (c.Says == TSays::sReference
                             ? "The failures point at the reference board: check it, then the cable, before testing "
                               "more boards."
                             : "The reference board or the cable may be at fault: check them before testing more "
                               "boards.") +
                        " This notice stays until a board passes.");
}

// The record lists no sections, so only the wording of the failure line can point at the reference
// board. The serial is empty, and three such runs still count as three boards.
TRunRecord LockUpOnReference() {
  return Run(TRunVerdict::rvFail, "", "Fast DIO", "Test 0", "DIO read thread locked up on REFERENCE board.");
}

// The threshold lies between two boards and three. A, A, A, B is four runs but two boards, so it
// stays silent, while refused and interrupted runs neither count nor break a streak. In the last
// case the middle run fails at the same place but lists no sections: the streak still reaches
// three, yet one run that doesn't point at the reference is enough to bring back the general
// wording.
INSTANTIATE_TEST_SUITE_P(
    Streaks, FixtureWatchTest,
    testing::Values(
        TStreakCase{"ThreeBoardsFailAlike", {Fail("A"), Fail("B"), Fail("C")}, TSays::sFixture, 3},
        TStreakCase{"TwoAreNotYetAStreak", {Fail("A"), Fail("B")}, TSays::sNothing},
        TStreakCase{"TheCountGrowsWithTheStreak", {Fail("A"), Fail("B"), Fail("C"), Fail("D")}, TSays::sFixture, 4},
        TStreakCase{"OneBadBoardRetestedIsOneBoard", {Fail("A"), Fail("A"), Fail("A"), Fail("B")}, TSays::sNothing},
        TStreakCase{"RunsWithoutASerialAreABoardEach", {Fail(""), Fail(""), Fail("")}, TSays::sFixture, 3},
        TStreakCase{"AGoodBoardBetweenBreaksIt", {Fail("A"), Fail("B"), Pass("C"), Fail("D")}, TSays::sNothing},
        TStreakCase{"APassEndsTheNotice", {Fail("A"), Fail("B"), Fail("C"), Pass("D")}, TSays::sNothing},
        TStreakCase{"ADifferentFailureStartsAnew",
                    {Fail("A"), Fail("B"), Run(TRunVerdict::rvFail, "C", "Stream open/close", "")},
                    TSays::sNothing},
        TStreakCase{
            "RefusedAndInterruptedRunsChangeNothing",
            {Fail("A"), Fail("B"), Run(TRunVerdict::rvNotRun, "X"), Run(TRunVerdict::rvInterrupted, "Y"), Fail("C")},
            TSays::sFixture,
            3},
        TStreakCase{"TheReferenceBoardNamedInTheFailure",
                    {LockUpOnReference(), LockUpOnReference(), LockUpOnReference()},
                    TSays::sReference,
                    3},
        TStreakCase{"OnlyTheReferenceSendingStreamsFailed",
                    {FailOnlyWhereTheReferenceSends("A"), FailOnlyWhereTheReferenceSends("B"),
                     FailOnlyWhereTheReferenceSends("C")},
                    TSays::sReference,
                    3},
        TStreakCase{"OneRunThatDoesNotPointAtTheReference",
                    {FailOnlyWhereTheReferenceSends("A"),
                     Run(TRunVerdict::rvFail, "B", "Fast DIO", "Test 2", "\tMismatch @ 4000: 0001 <> 0000"),
                     FailOnlyWhereTheReferenceSends("C")},
                    TSays::sFixture,
                    3}),
    [](const auto& info) { return info.param.Name; });

// A board under test that cannot send fails where it sends: that is the
// board, not the reference.
TEST(FixtureWatchTest, FailuresWhereTheBoardUnderTestSendsDoNotPointAtTheReference) {
  TRunRecord r = FailOnlyWhereTheReferenceSends("A");
  // Test 0 is a stream the board under test sends; with it failed as well, the failures no longer
  // single out the reference.
  r.Sections[0].Verdict = TVerdict::vFail;
  EXPECT_FALSE(station::PointsAtReferenceBoard(r));
  r = FailOnlyWhereTheReferenceSends("A");
  // Both remaining sections failed, but no passed stream of the board under test is left to
  // contrast them with, so the record proves nothing about the reference.
  r.Sections.erase(r.Sections.begin(), r.Sections.begin() + 2);  // only tests 2 and 3 listed
  EXPECT_FALSE(station::PointsAtReferenceBoard(r));
}

}  // namespace
