// History, yield and the failure Pareto asked of a records file, and the
// export read back: on runs written straight into the file, with the times,
// serials and failures each case needs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>

#include "TempDir.h"
#include "records/Export.h"
#include "records/History.h"
#include "records/RecordStore.h"
#include "records/RunRows.h"

namespace {

using station::TRunRecord;
using station::TRunVerdict;
using station::TVerdict;
using support::TTempDir;

// A day in milliseconds, the unit of the start and end times. The LL on the last factor makes that
// multiplication 64-bit, so the product cannot overflow an int.
constexpr int64_t kDay = 24 * 3600 * 1000LL;
// Midnight UTC, so whole hours added to it show up directly in the exported times: kMonday + 1 *
// 3600000 is written as 2025-12-15T01:00:00.000Z.
constexpr int64_t kMonday = 1'765'756'800'000LL;  // 2025-12-15T00:00:00Z

// Builds a finished run that lasts 400 ms and is made on no plan, with nothing ticked and no test
// listed. The failure line is derived from the section, so "Fast DIO" gives "Error 31 while Fast
// DIO."; with no section it stays empty. The exact texts in the export tests depend on these
// values, so a change here must be carried over there.
TRunRecord MakeRun(const std::string& id, int64_t at, const std::string& serial, TRunVerdict verdict,
                   const std::string& failedSection = {}, const std::string& failedTest = {}) {
  TRunRecord r;
  r.RunId = id;
  r.StationId = "station-1";
  r.Version = "1.0.0.1";
  r.Serial = serial;
  r.StartedAtMs = at;
  r.EndedAtMs = at + 400;
  r.RefIndex = 0;
  r.UutIndex = 1;
  r.UutPid = 0x800C;
  r.ExpectedFifoBytes = 131072;
  r.Verdict = verdict;
  r.FirstFailureSection = failedSection;
  r.FirstFailureTest = failedTest;
  if (!failedSection.empty()) r.FirstFailureLine = "Error 31 while " + failedSection + ".";
  r.ResultLog = "Overall: " + std::string(station::RunVerdictText(verdict));
  return r;
}

// The run as made on a plan that asks for the whole job.
TRunRecord OnPlan(TRunRecord r, const std::string& plan) {
  // The run is taken by value, so the caller's record is untouched. All three checks and all four
  // tests are chosen, which keeps a run on a plan from being marked as having chosen nothing. The
  // 64-character digest is repeated in the expected CSV.
  r.PlanName = plan;
  r.PlanDigest = std::string(64, 'f');
  r.CheckDioConfig = r.CheckSlowDio = r.CheckFifoSize = true;
  r.ListedTests = {0, 1, 2, 3};
  return r;
}

// Reads in binary mode so that the CSV's \r\n line ends reach the comparison unchanged on every
// platform. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test its own file holding the eleven runs below. GoogleTest makes a new fixture for
// every test, so runs that one test adds are not there in the next.
class HistoryTest : public testing::Test {
 protected:
  // Writes through a store that lives only as long as this method, then keeps a separate
  // connection opened for reading. A test that needs more runs therefore opens a TRecordStore of
  // its own on the same path and still queries through Db().
  void SetUp() override {
    station::TRecordStore store(Path());
    for (const TRunRecord& r : Runs()) station::WriteWholeRun(store.Db(), r, "s");
    Db_ = station::OpenRecordsForReading(Path());
  }
  std::string Path() const { return Dir_.File("records.sqlite"); }
  station::TDatabase& Db() { return *Db_; }

  // A week from Monday, and a run the week before.
  static std::vector<TRunRecord> Runs() {
    // Ids run alphabetically with the start times, so newest first is simply the alphabet
    // backwards. The mix is deliberate for the counts: SN-1 fails and then passes, SN-4 has a run
    // in each week, two runs have no serial, one was interrupted and one was not run. Adding or
    // moving a run changes the expected values of most tests below.
    return {
        MakeRun("a", kMonday - 3 * kDay, "SN-4", TRunVerdict::rvFail, "Slow DIO", "Write ABC, Read D"),
        OnPlan(MakeRun("b", kMonday + 1 * 3600000, "SN-1", TRunVerdict::rvFail, "Fast DIO", "Test 2"), "full-test"),
        OnPlan(MakeRun("c", kMonday + 2 * 3600000, "SN-1", TRunVerdict::rvPass), "full-test"),
        OnPlan(MakeRun("d", kMonday + 3 * 3600000, "SN-2", TRunVerdict::rvPass), "full-test"),
        MakeRun("e", kMonday + 4 * 3600000, "sn-3", TRunVerdict::rvFail, "Fast DIO", "Test 2"),
        MakeRun("f", kMonday + 5 * 3600000, "", TRunVerdict::rvPass),
        MakeRun("g", kMonday + 6 * 3600000, "", TRunVerdict::rvFail, "Stream open/close"),
        MakeRun("h", kMonday + 7 * 3600000, "SN-4", TRunVerdict::rvPass),
        MakeRun("i", kMonday + 8 * 3600000, "SN-5", TRunVerdict::rvInterrupted),
        MakeRun("j", kMonday + 9 * 3600000, "SN-6", TRunVerdict::rvNotRun),
        MakeRun("k", kMonday + 10 * 3600000, "A%_B", TRunVerdict::rvPass),
    };
  }

  // Declared before Db_ because members are destroyed in reverse order: the connection closes
  // before the folder that holds its file goes.
  TTempDir Dir_;
  std::unique_ptr<station::TDatabase> Db_;
};

// Keeps the order of the rows, so comparing the result checks sorting as well as selection.
std::vector<std::string> Ids(const std::vector<station::THistoryRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.RunId);
  return ids;
}

// One filter and the runs it must select. Name also becomes the suffix of the test's name, so it
// has to be unique and made of letters and digits.
struct TFilterCase {
  const char* Name;
  station::THistoryFilter Filter;
  std::vector<std::string> Ids;  // newest first
};
// GoogleTest finds this by argument-dependent lookup and prints the case by name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const TFilterCase& c, std::ostream* os) { *os << c.Name; }

// Takes the parameter through WithParamInterface, since TestWithParam would bring in a second
// testing::Test base beside the one HistoryTest already has.
class HistoryFilterTest : public HistoryTest, public testing::WithParamInterface<TFilterCase> {};

// The limit of 100 is well above the eleven runs, so the list is never cut short and its length
// must agree with the separate count.
TEST_P(HistoryFilterTest, SelectsNewestFirst) {
  const auto& c = GetParam();
  EXPECT_EQ(Ids(station::QueryRuns(Db(), c.Filter, std::nullopt, 100)), c.Ids);
  EXPECT_EQ(station::CountRuns(Db(), c.Filter), static_cast<int64_t>(c.Ids.size()));
}

// Matches a part of the serial in any case: "-4" finds SN-4, and "Sn-" finds sn-3 as well as SN-1.
// Fields left unset in these helpers do not narrow the result.
station::THistoryFilter Serial(const std::string& text) {
  station::THistoryFilter f;
  f.SerialContains = text;
  return f;
}

station::THistoryFilter Verdict(TRunVerdict verdict) {
  station::THistoryFilter f;
  f.Verdict = verdict;
  return f;
}

// Matches the whole plan name, unlike the serial. Runs made on no plan are found under the name
// "none".
station::THistoryFilter Plan(const std::string& name) {
  station::THistoryFilter f;
  f.Plan = name;
  return f;
}

// The range includes its start and excludes its end: from hour 3 to hour 6 selects d, e and f but
// not g, which starts exactly at hour 6. Adjoining ranges thus share no run.
station::THistoryFilter Between(int64_t from, int64_t to) {
  station::THistoryFilter f;
  f.FromMs = from;
  f.ToMs = to;
  return f;
}

// As a LIKE pattern, "_" or "%_" would match every run that has a serial; taken as text, each
// finds only A%_B. The "Quote" case must match nothing and leave the table in place, as the count
// that follows the query reads it again.
INSTANTIATE_TEST_SUITE_P(
    Filters, HistoryFilterTest,
    testing::Values(TFilterCase{"Everything", {}, {"k", "j", "i", "h", "g", "f", "e", "d", "c", "b", "a"}},
                    TFilterCase{"SerialInAnyCase", Serial("Sn-"), {"j", "i", "h", "e", "d", "c", "b", "a"}},
                    TFilterCase{"SerialPart", Serial("-4"), {"h", "a"}},
                    // What the operator types is text, not a pattern.
                    TFilterCase{"PercentAndUnderscoreAreLiteral", Serial("%_"), {"k"}},
                    TFilterCase{"Underscore", Serial("_"), {"k"}},
                    TFilterCase{"Quote", Serial("'; DROP TABLE runs; --"), {}},
                    TFilterCase{"Failed", Verdict(TRunVerdict::rvFail), {"g", "e", "b", "a"}},
                    TFilterCase{"Interrupted", Verdict(TRunVerdict::rvInterrupted), {"i"}},
                    TFilterCase{"DateRange", Between(kMonday + 3 * 3600000, kMonday + 6 * 3600000), {"f", "e", "d"}},
                    TFilterCase{"BeforeTheWeek", Between(0, kMonday), {"a"}},
                    TFilterCase{"OnAPlan", Plan("full-test"), {"d", "c", "b"}},
                    TFilterCase{"OnNoPlan", Plan("none"), {"k", "j", "i", "h", "g", "f", "e", "a"}},
                    TFilterCase{"PlanNameIsNotAPattern", Plan("full%"), {}}),
    [](const auto& info) { return info.param.Name; });

TEST_F(HistoryTest, PagesFollowEachOtherWithoutGapsOrRepeats) {
  std::vector<std::string> seen;
  std::optional<station::THistoryCursor> after;
  while (true) {
    const auto page = station::QueryRuns(Db(), {}, after, 3);
    for (const auto& row : page) seen.push_back(row.RunId);
    // Eleven runs come as pages of 3, 3, 3 and 2, and the short page ends the loop. This check has
    // to precede the cursor: if the total were a multiple of three, the last page would be empty
    // and back() on it undefined.
    if (page.size() < 3) break;
    // The cursor carries the id beside the start time, so that two runs started in the same
    // millisecond can still be told apart.
    after = station::THistoryCursor{page.back().StartedAtMs, page.back().RunId};
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"k", "j", "i", "h", "g", "f", "e", "d", "c", "b", "a"}));
}

TEST_F(HistoryTest, AttemptsCountTheRunsThatTestedTheBoard) {
  std::map<std::string, int> attempts;
  // Attempts are counted per serial in order of start and across weeks: SN-4 ran on the Friday
  // before as a and again on Monday as h, which makes h its second attempt.
  for (const auto& row : station::QueryRuns(Db(), {}, std::nullopt, 100)) attempts[row.RunId] = row.Attempt;
  EXPECT_EQ(attempts["a"], 1);
  EXPECT_EQ(attempts["h"], 2);
  EXPECT_EQ(attempts["b"], 1);
  EXPECT_EQ(attempts["c"], 2);
  EXPECT_EQ(attempts["f"], 0);  // no serial
  EXPECT_EQ(attempts["j"], 0);  // refused: it tested nothing
  // Filtered out or not, earlier runs still count.
  const auto failedOnly = station::QueryRuns(Db(), Serial("SN-4"), std::nullopt, 100);
  ASSERT_EQ(failedOnly.size(), 2u);
  EXPECT_EQ(failedOnly[0].Attempt, 2);
}

TEST_F(HistoryTest, FirstPassYieldOfTheWeek) {
  const station::TYield yield = station::QueryYield(Db(), Between(kMonday, kMonday + 7 * kDay));
  // b c d e f g h i k: nine runs that tested a board (not j, refused).
  EXPECT_EQ(yield.Runs, 9);
  // SN-1, SN-2, sn-3, SN-4, SN-5 (interrupted), A%_B, and the two runs
  // without a serial.
  EXPECT_EQ(yield.Boards, 8);
  // New this week, with a finished run: SN-1, SN-2, sn-3, A%_B, f and g
  // (SN-4 came the week before, SN-5 never finished).
  EXPECT_EQ(yield.NewBoards, 6);
  // SN-2, A%_B and run f passed first time; SN-1, sn-3 and g failed.
  EXPECT_EQ(yield.FirstPass, 3);
  // The yield divides by the new boards, 3 of 6. Dividing by all 8 boards would give 0.375, and by
  // the 9 runs a third.
  EXPECT_DOUBLE_EQ(yield.FirstPassYield(), 0.5);
}

// The yield and the Pareto of the runs on one plan.
TEST_F(HistoryTest, YieldAndParetoFollowThePlan) {
  // The plan leaves b, c and d. SN-1 is not a first pass although c passed, because its earlier
  // run b failed. Run e failed in the same test as b but was made on no plan, so the bar counts 1
  // here and 2 for the whole week.
  station::THistoryFilter filter = Plan("full-test");
  const station::TYield yield = station::QueryYield(Db(), filter);
  EXPECT_EQ(yield.Runs, 3);
  EXPECT_EQ(yield.NewBoards, 2);  // SN-1 and SN-2
  EXPECT_EQ(yield.FirstPass, 1);  // SN-2
  const auto bars = station::QueryPareto(Db(), filter);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].Test, "Test 2");
  EXPECT_EQ(bars[0].Runs, 1);
}

// A run that ticked nothing and listed no test is marked; one on a plan
// that asks for the whole job is not, nor one that ran a single test.
TEST_F(HistoryTest, RunsThatTestedNothingAreMarked) {
  station::TRecordStore store(Path());
  TRunRecord single = MakeRun("single", kMonday + 11 * 3600000, "SN-7", TRunVerdict::rvPass);
  // Index 0 is a real test, so the mark must tell it from no single test at all; a check for a
  // nonzero value would wrongly mark this run.
  single.SingleTest = 0;
  station::WriteWholeRun(store.Db(), single, "s");
  std::map<std::string, bool> marked;
  for (const auto& row : station::QueryRuns(Db(), {}, std::nullopt, 100)) marked[row.RunId] = row.NothingChosen;
  EXPECT_TRUE(marked["f"]);
  EXPECT_FALSE(marked["c"]);
  EXPECT_FALSE(marked["single"]);
}

// Runs written in any order mark the same first run for each board.
TEST_F(HistoryTest, FirstRunOfABoardWhateverOrderItsRunsArriveIn) {
  // The later run is written first and passed, the earlier one is written second and failed. If
  // the first run written counted as the board's first, FirstPass would be 1; going by start time,
  // it is 0.
  station::TRecordStore store(Path());
  station::WriteWholeRun(store.Db(), MakeRun("late", kMonday + 2 * kDay, "SN-9", TRunVerdict::rvPass), "s");
  station::WriteWholeRun(store.Db(), MakeRun("early", kMonday + kDay, "SN-9", TRunVerdict::rvFail, "Fast DIO"), "s");
  station::THistoryFilter filter = Serial("SN-9");
  const station::TYield yield = station::QueryYield(Db(), filter);
  EXPECT_EQ(yield.NewBoards, 1);
  EXPECT_EQ(yield.FirstPass, 0);
}

TEST_F(HistoryTest, ParetoOfFirstFailuresLargestFirst) {
  // Runs b and e share one bar, and g has its own with no test name. Run a also failed, but before
  // the week, so its Slow DIO failure adds no third bar.
  const auto bars = station::QueryPareto(Db(), Between(kMonday, kMonday + 7 * kDay));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].Section, "Fast DIO");
  EXPECT_EQ(bars[0].Test, "Test 2");
  EXPECT_EQ(bars[0].Runs, 2);
  EXPECT_EQ(bars[1].Section, "Stream open/close");
  EXPECT_EQ(bars[1].Runs, 1);
}

// --- Export -------------------------------------------------------------------

TEST_F(HistoryTest, CsvExportReadsBackAsWritten) {
  const std::string file = Dir_.File("week.csv");
  station::THistoryFilter filter = Serial("SN-1");
  ASSERT_EQ(station::ExportRuns(Db(), filter, file, station::TExportFormat::efCsv), 2);
  // Section names that hold a comma are quoted, the others are not. The plan and person columns
  // stand after the section columns.
  const std::string header =
      "run_id,started_at,ended_at,serial,attempt,verdict,not_run_reason,first_failure_section,first_failure_test,"
      "first_failure_line,station,operator,version,ref_pid,uut_pid,fifo_measured_bytes,fifo_expected_bytes,"
      "Basic configuration,Stream open/close,\"Slow DIO: Write ABC, Read D\",\"Slow DIO: Write D, Read ABC\","
      "Fast DIO: Test 0,Fast DIO: Test 1,Fast DIO: Test 2,Fast DIO: Test 3,Fast DIO,FIFO check,Final configuration,"
      "plan_name,plan_digest,fixture_notice,badge,person_role,signed_in,engineering,plan_version\r\n";
  // Rows go oldest first, the reverse of the history list. These runs have no section results and
  // no FIFO result, so those thirteen columns are empty, the expected FIFO bytes included, even
  // though MakeRun sets ExpectedFifoBytes.
  EXPECT_EQ(
      ReadAll(file),
      header +
          "b,2025-12-15T01:00:00.000Z,2025-12-15T01:00:00.400Z,SN-1,1,FAIL,,Fast DIO,Test 2,"
          "Error 31 while Fast DIO.,station-1,,1.0.0.1,,0x800C,,,,,,,,,,,,,,full-test," +
          std::string(64, 'f') +
          ",,,,false,false,0\r\n"
          "c,2025-12-15T02:00:00.000Z,2025-12-15T02:00:00.400Z,SN-1,2,PASS,,,,,station-1,,1.0.0.1,,0x800C,,,,,,,,,,,,,"
          ",full-test," +
          std::string(64, 'f') + ",,,,false,false,0\r\n");
}

TEST_F(HistoryTest, JsonExportHoldsSectionsAndLogs) {
  station::TRecordStore store(Path());
  // The quotes in the serial, and the line break and tab in the result log below, are there to be
  // escaped in the JSON.
  TRunRecord r = MakeRun("z", kMonday + kDay, "SN-\"9\"", TRunVerdict::rvFail, "Fast DIO", "Test 1");
  r.Sections = {{"Stream open/close", "", TVerdict::vPass, ""},
                {"Fast DIO", "Test 1", TVerdict::vFail, "  Error 31 writing frame to board under test."},
                {"FIFO check", "", TVerdict::vMismatch, ""}};
  // In the order the export shows them: measured bytes, expected bytes and frames. As 8192 differs
  // from 131072, "match" comes out false.
  r.Fifo = station::TFifoResult{8192, 131072, 39};
  r.ListedTests = {1};
  r.ResultLog = "Overall: FAIL\n\tMismatch @ 4000: 0001 <> 0000";
  r.DetailLog = "Memo1";
  r.PlanName = "full-test";
  r.PlanDigest = "ab12";
  r.PlanVersion = 4;
  r.FixtureNotice = "3 boards in a row";
  r.Operator = "Ann Lee";
  r.Badge = "B-17";
  r.Role = "technician";
  r.SignedIn = true;
  station::WriteWholeRun(store.Db(), r, "s");
  station::THistoryFilter only;
  // Selects by id, so the eleven runs of the fixture stay out of the file.
  only.RunIds = {"z"};
  const std::string file = Dir_.File("one.json");
  ASSERT_EQ(station::ExportRuns(Db(), only, file, station::TExportFormat::efJson), 1);
  EXPECT_EQ(ReadAll(file),
            "[\n"
            "{\"run_id\": \"z\", \"station\": \"station-1\", \"version\": \"1.0.0.1\", \"operator\": \"Ann Lee\", "
            "\"person\": {\"badge\": \"B-17\", \"role\": \"technician\", \"signed_in\": true}, \"engineering\": "
            "false, \"serial\": \"SN-\\\"9\\\"\", \"attempt\": 1, \"started_at\": \"2025-12-16T00:00:00.000Z\", "
            "\"ended_at\": \"2025-12-16T00:00:00.400Z\", \"verdict\": \"FAIL\", \"not_run_reason\": \"\",\n"
            "  \"boards\": {\"ref_index\": 0, \"uut_index\": 1, \"ref_pid\": \"\", \"uut_pid\": \"0x800C\", "
            "\"expected_fifo_bytes\": 131072},\n"
            "  \"choices\": {\"clock_mhz\": 1, \"check_dio_config\": false, \"check_slow_dio\": false, "
            "\"check_fifo_size\": false, \"verbose_log\": false, \"single_test\": null, \"listed_tests\": [1], "
            "\"plan\": {\"name\": \"full-test\", \"digest\": \"ab12\", \"version\": 4}, \"nothing_chosen\": false},\n"
            "  \"sections\": [\n"
            "    {\"section\": \"Stream open/close\", \"test\": \"\", \"verdict\": \"PASS\", \"failure_line\": \"\"},\n"
            "    {\"section\": \"Fast DIO\", \"test\": \"Test 1\", \"verdict\": \"FAIL\", \"failure_line\": "
            "\"  Error 31 writing frame to board under test.\"},\n"
            "    {\"section\": \"FIFO check\", \"test\": \"\", \"verdict\": \"mismatch\", \"failure_line\": \"\"}],\n"
            "  \"fifo\": {\"measured_bytes\": 8192, \"expected_bytes\": 131072, \"frames\": 39, \"match\": false},\n"
            "  \"first_failure\": {\"section\": \"Fast DIO\", \"test\": \"Test 1\", \"line\": "
            "\"Error 31 while Fast DIO.\"},\n"
            "  \"fixture_notice\": \"3 boards in a row\",\n"
            "  \"result_log\": \"Overall: FAIL\\n\\tMismatch @ 4000: 0001 <> 0000\",\n"
            "  \"detail_log\": \"Memo1\"}\n"
            "]\n");
}

TEST_F(HistoryTest, ExportIntoAFolderThatCannotBeWrittenLeavesNothing) {
  const std::string file = Dir_.File("missing-folder/week.csv");
  // The export reports the failure as a TExportError and does not create the missing folder.
  EXPECT_THROW(station::ExportRuns(Db(), {}, file, station::TExportFormat::efCsv), station::TExportError);
  EXPECT_FALSE(std::filesystem::exists(Dir_.File("missing-folder")));
}

TEST_F(HistoryTest, ExportReplacesAnOldFileOnlyWhenWhole) {
  const std::string file = Dir_.File("week.json");
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the export starts.
  std::ofstream(file) << "old";
  station::ExportRuns(Db(), Verdict(TRunVerdict::rvPass), file, station::TExportFormat::efJson);
  // Run c is the oldest that passed, and the export starts with the oldest. No ".part" file may
  // stay beside the finished one.
  EXPECT_THAT(ReadAll(file), testing::StartsWith("[\n{\"run_id\": \"c\""));
  EXPECT_FALSE(std::filesystem::exists(file + ".part"));
}

// The extension counts in any case and needs its dot: "b.JSON" is JSON, while a file called just
// "csv" has no format, nor has an extension that is not known.
TEST(ExportFormatTest, ByExtension) {
  EXPECT_EQ(station::ExportFormatOf("a/b.csv"), station::TExportFormat::efCsv);
  EXPECT_EQ(station::ExportFormatOf("b.JSON"), station::TExportFormat::efJson);
  EXPECT_EQ(station::ExportFormatOf("b.xlsx"), std::nullopt);
  EXPECT_EQ(station::ExportFormatOf("csv"), std::nullopt);
}

}  // namespace
