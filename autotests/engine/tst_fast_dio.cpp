// Fast DIO tests on simulated benches: whole result logs, detail logs and
// library traces of single streaming tests, clean and with faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "RunLogs.h"
#include "StationFixture.h"
#include "devices/TorvelApi.h"
#include "engine/FastDio.h"
#include "engine/HexText.h"

namespace {

using sim::TOp;
using support::Cat;
using support::Lines;
using support::Loop;
using support::SplitWriterLines;
using support::TSplitLog;
using support::TStationRig;
using support::WholeFrame;
using testing::Contains;
using testing::Not;

// These names appear word for word in the log lines, so the expected texts below are built from
// them.
const std::string kRef = "REFERENCE board";
const std::string kUut = "board under test";
// The expected lines spell this code out as "Error 31", so the two have to change together. Unlike
// 1617, it is not reported as a removal.
constexpr uint32_t kFault = 31;

// Indexed by test number. In tests 0 and 1 the board under test sends; in tests 2 and 3 the
// reference board does.
const Lines kDescriptions{
    "Test 0 => Test board writing to reference board (1MHz clock source).",
    "Test 1 => Test board (1MHz clock source) writing to reference board.",
    "Test 2 => Reference board writing to test board (1MHz clock source).",
    "Test 3 => Reference board (1MHz clock source) writing to test board.",
};

// The read worker's lines for four clean frames.
Lines CleanFrames(const std::string& board) {
  Lines lines;
  // Four frames of 32768 bytes add up to the 131072 bytes the writer sends in one go. Each frame
  // has its loop heading followed by the lines of one whole read.
  for (int f = 0; f < 4; ++f) lines = Cat({lines, Loop(f), WholeFrame(board)});
  return lines;
}

// The result log of "RunSingleTest" with every box clear: the test's block
// (verdict line, description, worker lines) inside the run's own lines.
Lines SingleRunLog(bool failed, const Lines& testBlock) {
  const std::string verdict = failed ? "FAIL" : "PASS";
  // The fixed head puts the test's verdict at index 5 and its description at index 6, and the
  // set-up tests below read them there. A skipped test passes an empty block, which leaves only
  // the run's own lines.
  return Cat({{"Overall: " + verdict, "", "", "", "Fast DIO: " + verdict}, testBlock, {"", ""}});
}

// Runs test `n` on the bench as the caller left it, so the caller resets the simulator first.
// `setUp` changes the rig before the run starts; `fault` is handed to the run, which calls it
// after detection, so planted faults and cleared traces concern the test itself. The rig is
// returned so that its logs can be read afterwards.
std::unique_ptr<TStationRig> RunSingle(int n, const std::function<void()>& fault = {},
                                       const std::function<void(TStationRig&)>& setUp = {}) {
  auto rig = std::make_unique<TStationRig>();
  rig->View.Single = n;
  if (setUp) setUp(*rig);
  rig->Run(true, fault);
  return rig;
}

// --- Each test on each kind of board under test ---------------------------

struct TBoardCase {
  const char* Name;
  uint32_t Pid;
  int Test;
  bool Skipped;  // the board cannot stream that way
};
void PrintTo(const TBoardCase& c, std::ostream* os) { *os << c.Name; }

class BoardTypeTest : public testing::TestWithParam<TBoardCase> {};

TEST_P(BoardTypeTest, CleanTestPassesOrIsSkippedSilently) {
  const TBoardCase& c = GetParam();
  sim::ResetToDefault();
  // Takes the place of the default board at index 1, so only the PID differs from the default
  // bench.
  sim::Plug(1, sim::TestBoard(c.Pid));
  auto rig = RunSingle(c.Test);
  // When the reference board sends, the board under test is the reader, and it is the reader that
  // the frame lines name.
  const bool fromReference = c.Test >= 2;
  // The writer's line lands among the reader's at a moment of its own, so the two are compared
  // separately.
  const TSplitLog log = SplitWriterLines(rig->ResultLines());
  if (c.Skipped) {
    // A skipped test leaves no verdict or description of its own, and yet the run as a whole
    // passes.
    EXPECT_EQ(log.Rest, SingleRunLog(false, {}));
    EXPECT_TRUE(log.Writer.empty());
  } else {
    EXPECT_EQ(log.Rest,
              SingleRunLog(false, Cat({{"PASS", kDescriptions[c.Test]}, CleanFrames(fromReference ? kUut : kRef)})));
    // 65536 words of two bytes make 131072. The board named is the one whose stream was written
    // to, which is the sender and not the receiver.
    EXPECT_EQ(log.Writer, Lines{"    Successfully wrote 131072 to " + (fromReference ? kRef : kUut) + "."});
  }
  // The detail log does not tell a skipped test from a clean one: both have the heading and
  // "Passed".
  EXPECT_EQ(rig->DetailLines(),
            (Lines{"Memo1", "", "-------- Test " + std::to_string(c.Test) + " --------", "Passed"}));
  EXPECT_EQ(rig->Station->Banner.BannerState(), station::tsPassed);
}

// 0x800D cannot send, so tests 0 and 1 are skipped; 0x800E cannot receive, so tests 2 and 3 are.
// 0x800C runs all four.
INSTANTIATE_TEST_SUITE_P(
    Benches, BoardTypeTest,
    testing::Values(TBoardCase{"Test0On800C", 0x800C, 0, false}, TBoardCase{"Test1On800C", 0x800C, 1, false},
                    TBoardCase{"Test2On800C", 0x800C, 2, false}, TBoardCase{"Test3On800C", 0x800C, 3, false},
                    TBoardCase{"Test0On800DCannotSend", 0x800D, 0, true},
                    TBoardCase{"Test1On800DCannotSend", 0x800D, 1, true}, TBoardCase{"Test2On800D", 0x800D, 2, false},
                    TBoardCase{"Test3On800D", 0x800D, 3, false}, TBoardCase{"Test0On800E", 0x800E, 0, false},
                    TBoardCase{"Test1On800E", 0x800E, 1, false},
                    TBoardCase{"Test2On800ECannotReceive", 0x800E, 2, true},
                    TBoardCase{"Test3On800ECannotReceive", 0x800E, 3, true}),
    [](const auto& info) { return info.param.Name; });

// Test 3 is listed before test 0 and must run first, so the list is not sorted. Each test has its
// own verdict in the result log, and the detail log gains a "Running Test" line that a single run
// does not write.
TEST(FastDioTest, ListedTestsRunInListOrderWithTheirDetailHeadings) {
  sim::ResetToDefault();
  TStationRig rig;
  rig.View.RunList = {"Test 3", "Test 0"};
  rig.Run(false);
  const TSplitLog log = SplitWriterLines(rig.ResultLines());
  EXPECT_EQ(log.Rest, Cat({{"Overall: PASS", "", "", "", "Fast DIO: PASS", "PASS", kDescriptions[3]},
                           CleanFrames(kUut),
                           {"PASS", kDescriptions[0]},
                           CleanFrames(kRef),
                           {"", ""}}));
  EXPECT_EQ(rig.DetailLines(), (Lines{"Memo1", "Running Test 3.", "", "-------- Test 3 --------", "Running Test 0.", "",
                                      "-------- Test 0 --------", "Passed"}));
}

// --- Faults during one test -------------------------------------------------

struct TStreamCase {
  const char* Name;
  std::function<void()> Fault;
  // Ends with the summary of suspect bits, if there is one, and with any errors from putting the
  // boards back afterwards.
  Lines Block;  // the test's lines after its description, without the writer's
  bool Failed;
};
void PrintTo(const TStreamCase& c, std::ostream* os) { *os << c.Name; }

class StreamFaultTest : public testing::TestWithParam<TStreamCase> {};

// Runs test 0, where board 0 reads, so the faults planted on index 0 strike the receiving side.
// The expected verdict has to show in three places: the run, the test and the banner.
TEST_P(StreamFaultTest, ReportsAsTheReaderSawIt) {
  const TStreamCase& c = GetParam();
  sim::ResetToDefault();
  auto rig = RunSingle(0, c.Fault);
  const std::string verdict = c.Failed ? "FAIL" : "PASS";
  // The writer's own lines are left out, since their place in the log depends on timing.
  EXPECT_EQ(SplitWriterLines(rig->ResultLines()).Rest,
            SingleRunLog(c.Failed, Cat({{verdict, kDescriptions[0]}, c.Block})));
  EXPECT_EQ(rig->Station->Banner.BannerState(), c.Failed ? station::tsFailed : station::tsPassed);
}

// `even` and `odd` are the values received. The test pattern alternates, with 0000 at even word
// offsets and FFFF at odd ones, so the value after "<>" is the expected one. Twenty lines is also
// the limit of the report; after that a single "More mismatches..." stands for the rest.
Lines TwentyMismatches(const std::string& even, const std::string& odd) {
  Lines lines;
  for (int j = 0; j < 20; ++j)
    lines.push_back("\tMismatch @ " + station::Hex(static_cast<uint32_t>(j)) + ": " +
                    (j % 2 ? odd + " <> FFFF" : even + " <> 0000"));
  return lines;
}

// Frames are 16384 words, so word 0x4000 is the first of the second frame and its mismatch shows
// under loop 1. A short read of 8192 bytes leaves 24576, which a second read fetches within the
// same loop. The limit of twenty mismatches covers the whole test: with stuck bits the later
// frames are wrong too, but list nothing. A failed frame is not retried; the loops go on, and the
// test fails even if the others are clean.
INSTANTIATE_TEST_SUITE_P(
    Faults, StreamFaultTest,
    testing::Values(
        TStreamCase{"ShortReceiveIsCompletedAtItsOffset", [] { sim::SetShortReceive(0, 8192, 1); },
                    Cat({Loop(0),
                         {"    StreamFrame read 8192 from REFERENCE board", "    Bytes Remaining to transfer: 24576",
                          "    StreamFrame read 24576 from REFERENCE board",
                          "    All expected data read, breaking out of repeat."},
                         Loop(1),
                         WholeFrame(kRef),
                         Loop(2),
                         WholeFrame(kRef),
                         Loop(3),
                         WholeFrame(kRef)}),
                    false},
        // The reader ends the frame: it never asks for words past its end.
        TStreamCase{"LibraryReportsMoreBytesThanAsked", [] { sim::SetOverReportedBytes(0, 4); },
                    Cat({Loop(0),
                         {"    StreamFrame read 32772 from REFERENCE board",
                          "    All expected data read, breaking out of repeat."},
                         Loop(1),
                         {"    StreamFrame read 32772 from REFERENCE board",
                          "    All expected data read, breaking out of repeat."},
                         Loop(2),
                         {"    StreamFrame read 32772 from REFERENCE board",
                          "    All expected data read, breaking out of repeat."},
                         Loop(3),
                         {"    StreamFrame read 32772 from REFERENCE board",
                          "    All expected data read, breaking out of repeat."}}),
                    false},
        TStreamCase{"CorruptedWord", [] { sim::CorruptReceivedWord(0, 0x4000, 0x0001); },
                    Cat({Loop(0),
                         WholeFrame(kRef),
                         Loop(1),
                         WholeFrame(kRef),
                         {"\tMismatch @ 4000: 0001 <> 0000"},
                         Loop(2),
                         WholeFrame(kRef),
                         Loop(3),
                         WholeFrame(kRef),
                         {"\tBits that may be stuck high: 0001"}}),
                    true},
        TStreamCase{"TwentyFiveCorruptedWords",
                    [] {
                      // Flipping bit 0x0100 turns 0000 into 0100 and FFFF into FEFF. The bit is
                      // thus wrong in both directions, which fits neither stuck high nor stuck
                      // low, so it is reported as a more complex error. Bits that only ever go one
                      // way, as in the next case, are named as stuck: 0000 becomes 0100 and FFFF
                      // becomes FFFD.
                      for (uint32_t j = 0; j < 25; ++j) sim::CorruptReceivedWord(0, j, 0x0100);
                    },
                    Cat({Loop(0),
                         WholeFrame(kRef),
                         TwentyMismatches("0100", "FEFF"),
                         {"\tMore mismatches..."},
                         Loop(1),
                         WholeFrame(kRef),
                         Loop(2),
                         WholeFrame(kRef),
                         Loop(3),
                         WholeFrame(kRef),
                         {"\tBits with more complex errors: 0100"}}),
                    true},
        TStreamCase{"StreamBitsStuckBothWays", [] { sim::SetStreamStuckBits(0, 0x0100, 0x0002); },
                    Cat({Loop(0),
                         WholeFrame(kRef),
                         TwentyMismatches("0100", "FFFD"),
                         {"\tMore mismatches..."},
                         Loop(1),
                         WholeFrame(kRef),
                         Loop(2),
                         WholeFrame(kRef),
                         Loop(3),
                         WholeFrame(kRef),
                         {"\tBits that may be stuck high: 0100", "\tBits that may be stuck low: 0002"}}),
                    true},
        TStreamCase{"ReaderErrorSkipsThatFrame", [] { sim::FailCall(0, TOp::opStreamFrame, kFault); },
                    Cat({Loop(0),
                         {"  Error 31 reading frame from REFERENCE board."},
                         Loop(1),
                         WholeFrame(kRef),
                         Loop(2),
                         WholeFrame(kRef),
                         Loop(3),
                         WholeFrame(kRef)}),
                    true},
        TStreamCase{"ReaderRemovedMidStream", [] { sim::UnplugOnCall(0, TOp::opStreamFrame, 2); },
                    Cat({Loop(0),
                         WholeFrame(kRef),
                         Loop(1),
                         {"  Error 1617 reading frame from REFERENCE board."},
                         Loop(2),
                         {"  Error 1617 reading frame from REFERENCE board."},
                         Loop(3),
                         {"  Error 1617 reading frame from REFERENCE board.",
                          "Error 1617 while configuring DIO (OutMask=4, TriMask=FF) on REFERENCE board.",
                          "Disconnected during configuring DIO (OutMask=4, TriMask=FF) on REFERENCE board."}}),
                    true}),
    [](const auto& info) { return info.param.Name; });

TEST(FastDioTest, WriterErrorIsItsOneLine) {
  sim::ResetToDefault();
  // In test 1 board 1 sends. The writer makes one call for all its data, so one failure gives one
  // line and no success line after it.
  auto rig = RunSingle(1, [] { sim::FailCall(1, TOp::opStreamFrame, kFault); });
  EXPECT_EQ(SplitWriterLines(rig->ResultLines()).Writer, Lines{"  Error 31 writing frame to board under test."});
  EXPECT_EQ(rig->ResultLines()[0], "Overall: FAIL");
}

// --- Detail log ---------------------------------------------------------------

TEST(DetailLogTest, QuietRunShowsFramesFromTheFirstMismatchOn) {
  sim::ResetToDefault();
  // Word 0x4000 opens the second frame, so one clean frame goes by before the mismatch.
  auto rig = RunSingle(0, [] { sim::CorruptReceivedWord(0, 0x4000, 0x0001); });
  const std::string read = "    StreamFrame read 32768 from REFERENCE board";
  // Only three read lines appear for four frames. The first, clean frame is left out; the second
  // is shown because of its mismatch, and the two after it are shown although they are clean.
  EXPECT_EQ(rig->DetailLines(), (Lines{"Memo1", "", "-------- Test 0 --------", read,
                                       "@4000 got 0001 expected 0000 --- fail", "", read, "", read, "", "Failed"}));
}

TEST(DetailLogTest, VerboseRunShowsEveryWord) {
  sim::ResetToDefault();
  // The verbose flag belongs to the workers, so it is set on the rig before the run starts them.
  auto rig = RunSingle(
      0, [] { sim::CorruptReceivedWord(0, 0x4000, 0x0001); },
      [](TStationRig& r) { r.Station->Workers->VerboseLog = true; });
  const Lines detail = rig->DetailLines();
  // Per frame: its read line, a line per word, and the empty line the last
  // word's break leaves; a failing word adds one more break.
  ASSERT_EQ(detail.size(), 3u + 4 * (1 + 16384 + 1) + 1 + 1);
  // Index 3 is the first line after "Memo1", the empty line and the heading. The count checked
  // above comes to 65549 lines, so these indices exist.
  EXPECT_EQ(detail[3], "    StreamFrame read 32768 from REFERENCE board");
  EXPECT_EQ(detail[4], "@0000 got 0000 expected 0000");
  EXPECT_EQ(detail[5], "@0001 got FFFF expected FFFF");
  // Searched for rather than indexed, because its place depends on all the lines before it. The
  // empty line after it is the extra break of a failing word; the next word then follows as usual.
  const auto fail = std::find(detail.begin(), detail.end(), "@4000 got 0001 expected 0000 --- fail");
  ASSERT_NE(fail, detail.end());
  EXPECT_EQ(*(fail + 1), "");
  EXPECT_EQ(*(fail + 2), "@4001 got FFFF expected FFFF");
  EXPECT_EQ(detail.back(), "Failed");
}

// --- Set-up ---------------------------------------------------------------------

struct TSetUpCase {
  // `Failed` and `LocksUp` vary independently: a reader that cannot open fails the test without a
  // lock-up, while a writer that cannot open causes both.
  const char* Name;
  std::function<void()> Fault;
  std::string ErrorLine;
  bool Failed;
  bool LocksUp;  // the fault leaves the stream without data
};
void PrintTo(const TSetUpCase& c, std::ostream* os) { *os << c.Name; }

class SetUpFaultTest : public testing::TestWithParam<TSetUpCase> {};

// The last two arguments of `FailCall`, where given, are how many calls fail and how many are let
// through first. Each board is configured four times, with TriMask FF, 0, 1 and FF again, so
// skipping 1, 2 or 3 calls picks the later steps. Errors in the first two are only logged; errors
// in the last two, in opening a stream or in setting clocks fail the test.
TEST_P(SetUpFaultTest, OnlySomeStepsFailTheTest) {
  const TSetUpCase& c = GetParam();
  sim::ResetToDefault();
  auto rig = RunSingle(0, c.Fault);
  const Lines lines = rig->ResultLines();
  // Looked for anywhere in the log, because one fault can bring further lines with it, such as the
  // reader's errors.
  EXPECT_THAT(lines, Contains(c.ErrorLine));
  // The verdict and the description keep their places whatever the fault, since the error lines
  // come after them.
  EXPECT_EQ(lines[5], c.Failed ? "FAIL" : "PASS");
  EXPECT_EQ(lines[6], kDescriptions[0]);
  if (c.LocksUp)
    EXPECT_THAT(lines, Contains("PLEASE UNPLUG. The test can't continue."));
  else
    EXPECT_THAT(lines, Not(Contains("PLEASE UNPLUG. The test can't continue.")));
}

// Test 0: the board under test (1) sends, the reference board (0) receives
// and clocks. The open/close check has opened each stream once before.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetUpFaultTest,
    testing::Values(
        TSetUpCase{"ReferenceTristated", [] { sim::FailCall(0, TOp::opConfigureEx, kFault); },
                   "Error 31 while configuring DIO (OutMask=4, TriMask=FF) on REFERENCE board.", false, false},
        TSetUpCase{"BoardUnderTestTristated", [] { sim::FailCall(1, TOp::opConfigureEx, kFault); },
                   "Error 31 while configuring DIO (OutMask=8, TriMask=FF) on board under test.", false, false},
        TSetUpCase{"WriterOpen", [] { sim::FailCall(1, TOp::opStreamOpen, kFault, 1, 1); },
                   "Error 31 while opening stream on board under test.", true, true},
        TSetUpCase{"ReaderOpen", [] { sim::FailCall(0, TOp::opStreamOpen, kFault, 1, 1); },
                   "Error 31 while opening stream on REFERENCE board.", true, false},
        TSetUpCase{"ReferenceDriven", [] { sim::FailCall(0, TOp::opConfigureEx, kFault, 1, 1); },
                   "Error 31 while configuring DIO (OutMask=4, TriMask=0) on REFERENCE board.", false, false},
        TSetUpCase{"BoardUnderTestDriven", [] { sim::FailCall(1, TOp::opConfigureEx, kFault, 1, 1); },
                   "Error 31 while configuring DIO (OutMask=8, TriMask=0) on board under test.", false, false},
        TSetUpCase{"WriterClocks", [] { sim::FailCall(1, TOp::opStreamSetClocks, kFault); },
                   "Error 31 setting clocks on board under test.", true, false},
        TSetUpCase{"ReaderClocks", [] { sim::FailCall(0, TOp::opStreamSetClocks, kFault); },
                   "Error 31 setting clocks on REFERENCE board.", true, true},
        TSetUpCase{"ReferencePortA", [] { sim::FailCall(0, TOp::opConfigureEx, kFault, 1, 2); },
                   "Error 31 while configuring DIO (OutMask=4, TriMask=1) on REFERENCE board.", true, false},
        TSetUpCase{"BoardUnderTestPortA", [] { sim::FailCall(1, TOp::opConfigureEx, kFault, 1, 2); },
                   "Error 31 while configuring DIO (OutMask=8, TriMask=1) on board under test.", true, false},
        TSetUpCase{"ReferenceAfterStreaming", [] { sim::FailCall(0, TOp::opConfigureEx, kFault, 1, 3); },
                   "Error 31 while configuring DIO (OutMask=4, TriMask=FF) on REFERENCE board.", true, false},
        TSetUpCase{"BoardUnderTestAfterStreaming", [] { sim::FailCall(1, TOp::opConfigureEx, kFault, 1, 3); },
                   "Error 31 while configuring DIO (OutMask=8, TriMask=FF) on board under test.", true, false}),
    [](const auto& info) { return info.param.Name; });

// --- Library trace and clocks ------------------------------------------------------

struct TTraceCase {
  const char* Name;
  int Test;
  // The track bar's value, not a rate; the expected calls show it multiplied by 1024.
  int Clock;
  Lines SetUp;  // the main thread's calls before the workers start
  Lines Reader;
  Lines Writer;
};
void PrintTo(const TTraceCase& c, std::ostream* os) { *os << c.Name; }

class TraceTest : public testing::TestWithParam<TTraceCase> {};

// The order of calls is fixed before and after the workers run, but between the workers it is not.
// The trace is therefore cut into parts, and the middle one is split by board before it is
// compared.
TEST_P(TraceTest, CallsInOrderOnEachThread) {
  const TTraceCase& c = GetParam();
  sim::ResetToDefault();
  // The trace is cleared in the fault hook, after detection, so it begins with the open/close
  // check.
  auto rig = RunSingle(
      c.Test, [] { sim::ClearTrace(); }, [&](TStationRig& r) { r.View.Clock = c.Clock; });
  Lines trace = sim::TraceLines();
  // The open/close check, then the set-up; the two workers' calls interleave,
  // each in its own order; then the boards are tristated again.
  const Lines openClose(trace.begin(), trace.begin() + 4);
  // Four calls of the open/close check come first, so the ten of the set-up are at 4 to 13 and the
  // workers' calls start at 14.
  const Lines setUp(trace.begin() + 4, trace.begin() + 14);
  // The last two calls can be cut off from the end because the main thread makes them only once
  // both workers have made theirs.
  const Lines after(trace.end() - 2, trace.end());
  // The board index is the first argument of each worker call, so "(0" or "(1" right after the
  // function name tells whose call it is. This holds as long as both indices have one digit.
  const std::string readerCall = "(" + std::to_string(c.Test < 2 ? 0 : 1);
  Lines reader, writer;
  for (auto line = trace.begin() + 14; line != trace.end() - 2; ++line)
    (line->find(readerCall) != std::string::npos ? reader : writer).push_back(*line);
  // The check is the same for all four tests: the reference board opens to send and the board
  // under test to receive, whatever direction the test itself uses.
  EXPECT_EQ(openClose, (Lines{"DIO_StreamOpen(0, send) = 0", "DIO_StreamClose(0) = 0", "DIO_StreamOpen(1, receive) = 0",
                              "DIO_StreamClose(1) = 0"}));
  EXPECT_EQ(setUp, c.SetUp);
  EXPECT_EQ(reader, c.Reader);
  EXPECT_EQ(writer, c.Writer);
  // TriMask FF releases the lines of both boards again, so neither is left driving the other after
  // the test.
  EXPECT_EQ(after, (Lines{"DIO_ConfigureEx(0, 0x04, 0xFFFFFFFF, 0xFF) = 0",
                          "DIO_ConfigureEx(1, 0x08, 0xFFFFFFFF, 0xFF) = 0"}));
}

// The configuration calls go to board 0 and then board 1 whichever of them sends, each with its
// own mask, 0x04 or 0x08. Streams and clocks go by role instead, writer before reader. Both boards
// are tristated before the streams open and driven only afterwards.
Lines SetUpCalls(int writer, int reader, const std::string& writerClocks, const std::string& readerClocks) {
  const std::string w = std::to_string(writer), r = std::to_string(reader);
  return {"DIO_ConfigureEx(0, 0x04, 0xFFFFFFFF, 0xFF) = 0",
          "DIO_ConfigureEx(1, 0x08, 0xFFFFFFFF, 0xFF) = 0",
          "DIO_StreamOpen(" + w + ", send) = 0",
          "DIO_StreamOpen(" + r + ", receive) = 0",
          "DIO_ConfigureEx(0, 0x04, 0xFFFFFFFF, 0x00) = 0",
          "DIO_ConfigureEx(1, 0x08, 0xFFFFFFFF, 0x00) = 0",
          "DIO_StreamSetClocks(" + w + ", " + writerClocks + ") = 0",
          "DIO_StreamSetClocks(" + r + ", " + readerClocks + ") = 0",
          "DIO_ConfigureEx(0, 0x04, 0xFFFFFFFF, 0x01) = 0",
          "DIO_ConfigureEx(1, 0x08, 0xFFFFFFFF, 0x01) = 0"};
}

Lines ReaderCalls(int reader) {
  // 16384 words of two bytes give 32768 bytes; four such frames cover everything the writer sends.
  const std::string frame = "DIO_StreamFrame(" + std::to_string(reader) + ", 16384, bytes=32768) = 0";
  // The worker closes its own stream after the last frame, so the close belongs to its part of the
  // trace.
  return {frame, frame, frame, frame, "DIO_StreamClose(" + std::to_string(reader) + ") = 0"};
}

Lines WriterCalls(int writer) {
  const std::string w = std::to_string(writer);
  // The writer hands over all 65536 words in a single call, against the reader's four.
  return {"DIO_StreamFrame(" + w + ", 65536, bytes=131072) = 0", "DIO_StreamClose(" + w + ") = 0"};
}

// The first rate is for receiving and the second for sending, and only one board has a rate other
// than zero. In test 0 the reader clocks with "1024.0, 0.0"; in test 1 the writer does, and a
// track bar at 40 gives "0.0, 40960.0". At 12 the rate is 12 * 1024 = 12288.
INSTANTIATE_TEST_SUITE_P(
    Clean, TraceTest,
    testing::Values(TTraceCase{"Test0ReceiverClocks", 0, 1, SetUpCalls(1, 0, "0.0, 0.0", "1024.0, 0.0"), ReaderCalls(0),
                               WriterCalls(1)},
                    TTraceCase{"Test1SenderClocksAt40MHz", 1, 40, SetUpCalls(1, 0, "0.0, 40960.0", "0.0, 0.0"),
                               ReaderCalls(0), WriterCalls(1)},
                    TTraceCase{"Test2ReceiverClocksAt12MHz", 2, 12, SetUpCalls(0, 1, "0.0, 0.0", "12288.0, 0.0"),
                               ReaderCalls(1), WriterCalls(0)},
                    TTraceCase{"Test3SenderClocks", 3, 1, SetUpCalls(0, 1, "0.0, 1024.0", "0.0, 0.0"), ReaderCalls(1),
                               WriterCalls(0)}),
    [](const auto& info) { return info.param.Name; });

// A value of 0 gives a rate of 0.0, the same that a board is given when the other one clocks.
TEST(ClockRateTest, IsTheTrackBarValueShiftedByTenBits) {
  EXPECT_EQ(station::ClockRate(0), 0.0);
  EXPECT_EQ(station::ClockRate(1), 1024.0);
  EXPECT_EQ(station::ClockRate(40), 40960.0);
}

}  // namespace
