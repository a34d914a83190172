// Whole records: a run on the simulated bench, recorded into a file, read
// back as it was handed over, with the verdicts and the first failure it
// should hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "RecordingRig.h"
#include "records/History.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"

namespace {

using station::TRunVerdict;
using station::TVerdict;
using support::TRecordingRig;
using support::TTempDir;

// One run on the bench and what its record must say. The three failure texts stay empty for a run
// that passed or never began.
struct TRoundTripCase {
  const char* Name;
  std::function<void(TRecordingRig&)> SetUp;  // the choices and the bench; a full run by default
  TRunVerdict Verdict;
  std::string FailureSection;
  std::string FailureTest;
  std::string FailureLine;
  // Rows that must stand in the record: "Section/Test=verdict".
  std::vector<std::string> Rows;
};
void PrintTo(const TRoundTripCase& c, std::ostream* os) { *os << c.Name; }

// A row for a section as a whole has no test name, so it reads "Fast DIO/=PASS", with nothing
// between the slash and the equals sign.
std::vector<std::string> RowsOf(const station::TRunRecord& r) {
  std::vector<std::string> rows;
  for (const auto& row : r.Sections)
    rows.push_back(row.Section + "/" + row.Test + "=" + station::VerdictText(row.Verdict));
  return rows;
}

class RoundTripTest : public testing::TestWithParam<TRoundTripCase> {};

// Runs the station against the simulator, then compares three things: the record handed to the
// sink with the case, its logs with what the rig shows, and the record loaded from the file with
// the one handed over.
TEST_P(RoundTripTest, RecordReadsBackWholeWithItsVerdicts) {
  const TRoundTripCase& c = GetParam();
  TTempDir dir;
  // The simulated bench is shared by the tests, so a fault left by an earlier case has to be
  // cleared before the rig is built on it.
  sim::ResetToDefault();
  TRecordingRig recording(dir.File("records.sqlite"));
  recording.Rig.SetUpFullRun();
  recording.Rig.View.Serial = "SN-0001";
  recording.Rig.Station->Identity.PlanName = "full-test";
  recording.Rig.Station->Identity.PlanDigest = std::string(64, 'a');
  // Comes after the defaults and before the run, so a case can change any of them. An empty
  // `std::function` throws when called, hence the test for `CleanPass`, which sets up nothing.
  if (c.SetUp) c.SetUp(recording);
  recording.Run(false);
  // A stalled worker can outlast its run, as in `LockUp`. It has to end before this case does,
  // since the next one resets the bench it works on.
  ASSERT_TRUE(support::WaitForWorkersToEnd());
  for (const auto& outcome : recording.Outcomes()) EXPECT_TRUE(outcome.Recorded) << outcome.Reason;

  // The loop above also passes when there are no outcomes at all; this makes sure that a record
  // was handed over before it is dereferenced.
  ASSERT_TRUE(recording.Sink.Last);
  const station::TRunRecord& handed = *recording.Sink.Last;
  EXPECT_EQ(handed.Verdict, c.Verdict);
  EXPECT_EQ(handed.FirstFailureSection, c.FailureSection);
  EXPECT_EQ(handed.FirstFailureTest, c.FailureTest);
  EXPECT_EQ(handed.FirstFailureLine, c.FailureLine);
  // Only the rows a case names have to be present; further rows and their order are not looked at.
  // An empty list, as for the refused run, therefore checks nothing here.
  EXPECT_THAT(RowsOf(handed), testing::IsSupersetOf(c.Rows));
  EXPECT_EQ(handed.Serial, "SN-0001");
  EXPECT_EQ(handed.StationId, "station-1");
  EXPECT_EQ(handed.Operator, "Ann");
  EXPECT_EQ(handed.PlanName, "full-test");
  // The board under test as detection found it, even when it left mid-run.
  EXPECT_EQ(handed.UutPid, c.Verdict == TRunVerdict::rvNotRun ? 0u : 0x800Cu);
  // The end time is optional, so the test stops here if it is missing instead of dereferencing
  // nothing below.
  ASSERT_TRUE(handed.EndedAtMs);
  EXPECT_GE(*handed.EndedAtMs, handed.StartedAtMs);

  // The result log as the operator saw it at the end, the detail log of the
  // run alone.
  std::string shown;
  // Puts line breaks between the lines and none after the last, the form in which the record holds
  // the log.
  for (const auto& line : recording.Rig.ResultLines()) shown += (shown.empty() ? "" : "\n") + line;
  EXPECT_EQ(handed.ResultLog, shown);

  // Reads through a connection of its own, so the comparison rests on what reached the file and
  // not on anything the recorder still holds.
  const auto db = station::OpenRecordsForReading(dir.File("records.sqlite"));
  const auto loaded = station::LoadRun(*db, handed.RunId);
  ASSERT_TRUE(loaded);
  // Compares the records as a whole, so a value that is written but not read back, or the reverse,
  // shows here without a line of its own.
  EXPECT_EQ(*loaded, handed);
}

const std::vector<std::string> kCleanRows{"Basic configuration/=PASS",
                                          "Stream open/close/=PASS",
                                          "Slow DIO/Write ABC, Read D=PASS",
                                          "Slow DIO/Write D, Read ABC=PASS",
                                          "Fast DIO/Test 0=PASS",
                                          "Fast DIO/Test 3=PASS",
                                          "Fast DIO/=PASS",
                                          "FIFO check/=match",
                                          "Final configuration/=PASS"};

// The cases tell three ways of not being tested or passed apart. After a Slow DIO mismatch the
// fast tests are "skipped"; after a lock-up or an unplugged board the remaining ones are "not
// run". A FIFO mismatch alone leaves the verdict at PASS.
INSTANTIATE_TEST_SUITE_P(
    Runs, RoundTripTest,
    testing::Values(TRoundTripCase{"CleanPass", {}, TRunVerdict::rvPass, "", "", "", kCleanRows},
                    TRoundTripCase{"SlowDioMismatch",
                                   [](TRecordingRig&) { sim::SetReadStuck(1, 0x00000100, 0); },
                                   TRunVerdict::rvFail,
                                   "Slow DIO",
                                   "Write ABC, Read D",
                                   "Mismatch: 00000000 XOR 00000100 = 00000100",
                                   {"Slow DIO/Write ABC, Read D=FAIL", "Fast DIO/Test 0=skipped", "Fast DIO/=skipped"}},
                    TRoundTripCase{
                        "LockUp",
                        [](TRecordingRig&) { sim::SetStalled(0, true); },
                        TRunVerdict::rvFail,
                        "Fast DIO",
                        "Test 0",
                        "DIO read thread locked up on REFERENCE board.",
                        {"Fast DIO/Test 0=FAIL", "Fast DIO/Test 1=not run", "Fast DIO/=FAIL", "FIFO check/=mismatch"}},
                    TRoundTripCase{"UnpluggedMidRun",
                                   [](TRecordingRig&) { sim::UnplugOnCall(1, sim::TOp::opWriteAll, 100); },
                                   TRunVerdict::rvFail,
                                   "Slow DIO",
                                   "Write ABC, Read D",
                                   "Error 1617 while writing DIO on board under test.",
                                   {"Slow DIO/Write ABC, Read D=FAIL", "Slow DIO/Write D, Read ABC=not run",
                                    "Fast DIO/=not run", "Final configuration/=FAIL"}},
                    TRoundTripCase{"FifoMismatch",
                                   [](TRecordingRig&) {
                                     // Replaces the board under test by one with the same id,
                                     // 0x800C, so detection still finds it; the FIFO check then
                                     // reads "mismatch" while the Fast DIO tests pass.
                                     sim::Plug(1, {0x800C, {}, 8 * 1024});
                                   },
                                   TRunVerdict::rvPass,
                                   "",
                                   "",
                                   "",
                                   {"FIFO check/=mismatch", "Fast DIO/=PASS"}},
                    TRoundTripCase{"RefusedWithoutABoardUnderTest",
                                   [](TRecordingRig&) { sim::Unplug(1); },
                                   TRunVerdict::rvNotRun,
                                   "",
                                   "",
                                   "",
                                   {}},
                    TRoundTripCase{"Verbose", [](TRecordingRig& r) { r.Rig.Station->Workers->VerboseLog = true; },
                                   TRunVerdict::rvPass, "", "", "", kCleanRows}),
    [](const auto& info) { return info.param.Name; });

// A plain `TEST` takes no case, so this one and those below run once each, apart from the
// parameterized `Runs/RoundTripTest`.
TEST(RoundTripTest, RefusedRunSaysWhy) {
  TTempDir dir;
  sim::ResetToDefault();
  sim::Unplug(1);
  TRecordingRig recording(dir.File("records.sqlite"));
  recording.Run(false);
  ASSERT_TRUE(recording.Sink.Last);
  EXPECT_EQ(recording.Sink.Last->NotRunReason, "No board under test found.");
  // The run was refused before its first test, so there are no rows, yet a record with the reason
  // is still handed over.
  EXPECT_TRUE(recording.Sink.Last->Sections.empty());
}

TEST(RoundTripTest, VerboseRunKeepsEveryDetailLine) {
  TTempDir dir;
  sim::ResetToDefault();
  TRecordingRig recording(dir.File("records.sqlite"));
  // One test is enough to produce the detail lines and keeps the verbose run short.
  recording.Rig.View.RunList = {"Test 0"};
  recording.Rig.Station->Workers->VerboseLog = true;
  recording.Run(false);
  const auto& detail = recording.Sink.Last->DetailLog;
  // The log's first line, "Memo1", is there before the run and not part of it, and n lines joined
  // hold n - 1 breaks. So a log of 10 lines gives 9 for the run and 8 breaks, which is the count
  // less 2.
  EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), recording.Rig.Station->DetailLog.Lines().Count() - 2);
  // Read and expected value agree in this line: a verbose run records the good words too, not just
  // the mismatches.
  EXPECT_NE(detail.find("@3FFF got FFFF expected FFFF"), std::string::npos);
}

// Attempts are counted for each serial: SN-7 fails, is repaired and passes as attempt 2, while
// SN-8 starts again at 1.
TEST(RoundTripTest, RetestOfOneSerialCountsItsAttempts) {
  TTempDir dir;
  sim::ResetToDefault();
  TRecordingRig recording(dir.File("records.sqlite"));
  recording.Rig.SetUpFullRun();
  recording.Rig.View.Serial = "SN-7";
  recording.Run(false, [] { sim::SetReadStuck(1, 0x100, 0); });
  // Without this the stuck line would fail the second run as well, and the retest could not pass.
  sim::ClearFaults(1);
  recording.Run(false);
  recording.Rig.View.Serial = "SN-8";
  recording.Run(false);

  const auto db = station::OpenRecordsForReading(dir.File("records.sqlite"));
  const auto rows = station::QueryRuns(*db, {}, std::nullopt, 10);
  ASSERT_EQ(rows.size(), 3u);
  // Rows come newest first, so index 0 is the last run made and index 2 the first.
  EXPECT_EQ(rows[0].Serial, "SN-8");
  EXPECT_EQ(rows[0].Attempt, 1);
  EXPECT_EQ(rows[1].Serial, "SN-7");
  EXPECT_EQ(rows[1].Attempt, 2);
  EXPECT_EQ(rows[1].Verdict, TRunVerdict::rvPass);
  // The later pass does not alter the earlier record: the failed run remains attempt 1 with its
  // own verdict.
  EXPECT_EQ(rows[2].Attempt, 1);
  EXPECT_EQ(rows[2].Verdict, TRunVerdict::rvFail);
}

// A stuck line on the bench fails every board the same way: the third
// board's record carries the station's notice, the verdicts stay FAIL, and
// the next board that passes is recorded without one.
TEST(RoundTripTest, FixtureNoticeIsKeptWithTheRunsThatRaisedIt) {
  TTempDir dir;
  sim::ResetToDefault();
  TRecordingRig recording(dir.File("records.sqlite"));
  recording.Rig.SetUpFullRun();
  std::vector<std::string> notices;
  // Three different serials, since the notice speaks of boards that all failed first at the same
  // place.
  for (const char* serial : {"SN-1", "SN-2", "SN-3"}) {
    recording.Rig.View.Serial = serial;
    recording.Run(false, [] { sim::SetReadStuck(1, 0x100, 0); });
    ASSERT_EQ(recording.Sink.Last->Verdict, TRunVerdict::rvFail);
    // Kept as a copy, because `Last` is replaced by the next run.
    notices.push_back(recording.Sink.Last->FixtureNotice);
  }
  EXPECT_EQ(notices[0], "");
  EXPECT_EQ(notices[1], "");
  EXPECT_NE(notices[2].find("the last 3 boards tested all failed first at Slow DIO, Write ABC, Read D"),
            std::string::npos)
      << notices[2];
  // Taken before SN-4 runs, after which `Last` no longer is the failed run.
  const std::string failedRun = recording.Sink.Last->RunId;
  sim::ClearFaults(1);
  recording.Rig.View.Serial = "SN-4";
  recording.Run(false);
  EXPECT_EQ(recording.Sink.Last->Verdict, TRunVerdict::rvPass);
  EXPECT_EQ(recording.Sink.Last->FixtureNotice, "");
  // The pass clears the notice at the station itself, not just in the new record.
  EXPECT_EQ(recording.Rig.Station->Fixture.Notice(), "");

  const auto db = station::OpenRecordsForReading(dir.File("records.sqlite"));
  // The notice belongs to the stored run, so clearing it at the station leaves the older record as
  // it was.
  EXPECT_EQ(station::LoadRun(*db, failedRun)->FixtureNotice, notices[2]);
  const auto rows = station::QueryRuns(*db, {}, std::nullopt, 10);
  ASSERT_EQ(rows.size(), 4u);
  // Newest first again: SN-4 is at 0, and SN-3, which raised the notice, at 1.
  EXPECT_EQ(rows[1].FixtureNotice, notices[2]);
}

}  // namespace

// A row is read column by column: one column short or one over is a
// damaged row, named, never a value taken from the wrong column.
TEST(RowReaderTest, AColumnShortOrOverIsNoticed) {
  const station::TDbRow row{std::string("SN-1"), int64_t{7}, station::TDbValue{}};
  struct TCase {
    const char* Name;
    int Reads;
    const char* Says;  // empty: read whole
  };
  for (const TCase& c : {TCase{"Whole", 3, ""}, TCase{"Short", 2, "and its reader took 2"},
                         TCase{"Over", 4, "fewer than its reader takes"}}) {
    SCOPED_TRACE(c.Name);
    station::TRowReader read(row, "boards");
    try {
      for (int i = 0; i < c.Reads; ++i) read.Skip();
      read.End();
      // Reached only if nothing was thrown, which is right for the whole row alone. Its
      // counterpart in the handler demands a non-empty text, so a case cannot pass by taking the
      // wrong path.
      EXPECT_STREQ(c.Says, "");
    } catch (const station::TDbError& error) {
      EXPECT_EQ(error.Fault, station::TDbFault::dfCorrupt);
      EXPECT_THAT(error.what(), testing::HasSubstr("a row of boards has 3 columns"));
      EXPECT_THAT(error.what(), testing::HasSubstr(c.Says));
      EXPECT_STRNE(c.Says, "");
    }
  }
  // Reads the same row by type and in order; the empty third value comes back as no value instead
  // of a zero. `End` then accepts it, as all three columns were taken.
  station::TRowReader typed(row, "boards");
  EXPECT_EQ(typed.Text(), "SN-1");
  EXPECT_EQ(typed.Int(), 7);
  EXPECT_EQ(typed.OptionalInt(), std::nullopt);
  typed.End();
}
