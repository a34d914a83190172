// The slow DIO section on simulated benches: patterns, mismatch reports,
// stuck-bit summaries and removals, compared with the whole result log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "StationFixture.h"
#include "engine/SlowDio.h"

namespace {

using Lines = std::vector<std::string>;
using sim::TOp;

// Bench positions as the simulator numbers them; the faults below are aimed at one of the two.
constexpr int kRef = 0;
constexpr int kUut = 1;

// The points checked sit at the seams of the three families. Indexes 0 to 255 repeat the index in
// all four bytes, so 1 gives 01010101. From 256 ones fill up from the bottom: 257 has one, 287 has
// 31. From 288 zeros do the same: 289 is FFFFFFFE, and 319 leaves only the top bit, 80000000.
TEST(SlowPatternTest, ThreeFamiliesOf320) {
  EXPECT_EQ(station::SlowPattern(0), 0x00000000u);
  EXPECT_EQ(station::SlowPattern(1), 0x01010101u);
  EXPECT_EQ(station::SlowPattern(255), 0xFFFFFFFFu);
  EXPECT_EQ(station::SlowPattern(256), 0x00000000u);
  EXPECT_EQ(station::SlowPattern(257), 0x00000001u);
  EXPECT_EQ(station::SlowPattern(287), 0x7FFFFFFFu);
  EXPECT_EQ(station::SlowPattern(288), 0xFFFFFFFFu);
  EXPECT_EQ(station::SlowPattern(289), 0xFFFFFFFEu);
  EXPECT_EQ(station::SlowPattern(319), 0x80000000u);
}

// Fault runs after detection and before the click, so it may count calls from the start of the
// run.
struct TSlowCase {
  const char* Name;
  std::function<void()> Fault;
  Lines Result;  // after "Overall: ..." and the two empty lines
};
void PrintTo(const TSlowCase& c, std::ostream* os) { *os << c.Name; }

class SlowDioTest : public testing::TestWithParam<TSlowCase> {};

// The log is compared whole. The case supplies the middle, and the test adds the overall verdict
// in front and two empty lines at the end.
TEST_P(SlowDioTest, ResultLog) {
  sim::ResetToDefault();
  support::TStationRig rig;
  rig.View.SlowDio = true;
  rig.Station->CheckTimeTimer();
  GetParam().Fault();
  rig.Station->TestButtonClick(false);

  const Lines& expected = GetParam().Result;
  // The expected verdict is derived from the case's own lines: only a log with "Fast DIO: PASS"
  // belongs to a passed run. A case that ends in the skip line or in an abort is therefore
  // expected to fail, in the first line and on the banner alike.
  const bool passed = std::find(expected.begin(), expected.end(), "Fast DIO: PASS") != expected.end();
  Lines whole{passed ? "Overall: PASS" : "Overall: FAIL", "", ""};
  whole.insert(whole.end(), expected.begin(), expected.end());
  whole.insert(whole.end(), {"", ""});
  EXPECT_EQ(rig.ResultLines(), whole);
  EXPECT_EQ(rig.Station->Banner.BannerState(), passed ? station::tsPassed : station::tsFailed);
}

// Takes the place of the fast DIO verdict when slow DIO failed but both boards could still be used
// for the rest of the sequence.
const char* const kSkip = "Skipping fast DIO because of previous failures.";

// In a mismatch the left value is what the receiving side read, port by port, and the right value
// what the driving side read back. A bit set only on the left counts as high, one set only on the
// right as low. That is why a port D line the reference reads high is reported low in the first
// sub-test, where the reference drives D, and high in the second. The third write carries pattern
// 2, hence the 02 in the removal case.
INSTANTIATE_TEST_SUITE_P(
    Benches, SlowDioTest,
    testing::Values(
        TSlowCase{
            "Clean", [] {}, {"Slow DIO:", "Write ABC, Read D: PASS", "Write D, Read ABC: PASS", "", "Fast DIO: PASS"}},
        TSlowCase{"ReferenceReadsLineZeroLow",
                  [] { sim::SetReadStuck(kRef, 0, 0x1); },
                  {"Slow DIO:", "Write ABC, Read D: FAIL", "Mismatch: 01010100 XOR 01010101 = 00000001",
                   "More mismatches...", "Bits that may be stuck low: 00000001", "Write D, Read ABC: FAIL",
                   "Mismatch: 01010101 XOR 01010100 = 00000001", "More mismatches...",
                   "Bits that may be stuck high: 00000001", kSkip}},
        TSlowCase{"BoardUnderTestReadsLineEightHigh",
                  [] { sim::SetReadStuck(kUut, 0x100, 0); },
                  {"Slow DIO:", "Write ABC, Read D: FAIL", "Mismatch: 00000000 XOR 00000100 = 00000100",
                   "More mismatches...", "Bits that may be stuck low: 00000100", "Write D, Read ABC: FAIL",
                   "Mismatch: 00000100 XOR 00000000 = 00000100", "More mismatches...",
                   "Bits that may be stuck high: 00000100", kSkip}},
        TSlowCase{"PortDLineReadHighByReferenceOnly",
                  [] { sim::SetReadStuck(kRef, 0x80000000, 0); },
                  {"Slow DIO:", "Write ABC, Read D: FAIL", "Mismatch: 00000000 XOR 80000000 = 80000000",
                   "More mismatches...", "Bits that may be stuck low: 80000000", "Write D, Read ABC: FAIL",
                   "Mismatch: 80000000 XOR 00000000 = 80000000", "More mismatches...",
                   "Bits that may be stuck high: 80000000", kSkip}},
        TSlowCase{"BothWaysOnOneLine",
                  [] {
                    // Pattern 0 reads 1 against 0, so bit 0 goes high. On pattern 1 the
                    // reference's read fails and counts as zero: the left becomes 01000000 and the
                    // right 00010101, so bit 24 goes high and bits 0, 8 and 16 low. Bit 0 has now
                    // gone both ways and moves to the complex errors, which leaves 00010100 as
                    // low. The second sub-test starts with a clean record, so it lists bit 0 as
                    // low only.
                    sim::SetReadStuck(kRef, 0x1, 0);
                    sim::FailCall(kRef, TOp::opReadAll, 31, 1, 1);  // its second read fails
                  },
                  {"Slow DIO:", "Write ABC, Read D: FAIL", "Mismatch: 00000001 XOR 00000000 = 00000001",
                   "Error 31 while reading DIO on REFERENCE board.", "More mismatches...",
                   "Bits that may be stuck high: 01000000", "Bits that may be stuck low: 00010100",
                   "Bits with more complex errors: 00000001", "Write D, Read ABC: FAIL",
                   "Mismatch: 00000000 XOR 00000001 = 00000001", "More mismatches...",
                   "Bits that may be stuck low: 00000001", kSkip}},
        TSlowCase{"DeadDriverBothBoardsAgreeOn",
                  [] { sim::SetDriveStuck(kUut, 0, 0x4); },
                  {"Slow DIO:", "Write ABC, Read D: FAIL", "Mismatch: 04040400 XOR 04040404 = 00000004",
                   "More mismatches...", "Bits that may be stuck low: 00000004", "Write D, Read ABC: PASS", kSkip}},
        TSlowCase{"CableLineShortedHighAtBothEnds",
                  [] {
                    // Both boards read the line high and so agree with each other; the fault shows
                    // only against the pattern written, which is then the right-hand value.
                    // Pattern 0 already reveals it. The dead driver is found the same way, but not
                    // before pattern 4, the first with bit 2 set.
                    sim::SetReadStuck(kRef, 0x00800000, 0);
                    sim::SetReadStuck(kUut, 0x00800000, 0);
                  },
                  {"Slow DIO:", "Write ABC, Read D: FAIL", "Mismatch: 00800000 XOR 00000000 = 00800000",
                   "More mismatches...", "Bits that may be stuck high: 00800000", "Write D, Read ABC: FAIL",
                   "Mismatch: 00800000 XOR 00000000 = 00800000", "More mismatches...",
                   "Bits that may be stuck high: 00800000", kSkip}},
        TSlowCase{"BoardUnderTestRemovedDuringFirstSubTest",
                  [] { sim::UnplugOnCall(kUut, TOp::opWriteAll, 3); },
                  {"Slow DIO:", "Write ABC, Read D: FAIL", "Error 1617 while writing DIO on board under test.",
                   "Disconnected during writing DIO on board under test.",
                   "Error 1617 while reading DIO on board under test.",
                   "Disconnected during reading DIO on board under test.", "Mismatch: 00FFFFFF XOR 02000000 = 02FFFFFF",
                   "", "DISCONNECTION:", "Board under test disconnected.", "Aborting test."}},
        TSlowCase{
            "ReferenceRemovedDuringFirstTearDown",
            [] { sim::UnplugOnCall(kRef, TOp::opConfigureEx, 2); },
            {"Slow DIO:", "Write ABC, Read D: FAIL",
             "Error 1617 while configuring DIO (OutMask=4, TriMask=FF) on REFERENCE board.",
             "Disconnected during configuring DIO (OutMask=4, TriMask=FF) on REFERENCE board.",
             "Write D, Read ABC: FAIL", "Error 1617 while configuring DIO (OutMask=7, TriMask=0) on REFERENCE board.",
             "Disconnected during configuring DIO (OutMask=7, TriMask=0) on REFERENCE board.",
             "Error 1617 while writing DIO on REFERENCE board.", "Disconnected during writing DIO on REFERENCE board.",
             "Error 1617 while reading DIO on REFERENCE board.", "Disconnected during reading DIO on REFERENCE board.",
             "Mismatch: 00FFFFFF XOR 00000000 = 00FFFFFF", "", "DISCONNECTION:", "Reference board disconnected.",
             "Aborting test."}},
        TSlowCase{"ReferenceRemovedDuringSecondTearDown",
                  [] { sim::UnplugOnCall(kRef, TOp::opConfigureEx, 4); },
                  {"Slow DIO:", "Write ABC, Read D: PASS", "Write D, Read ABC: FAIL",
                   "Error 1617 while configuring DIO (OutMask=4, TriMask=FF) on REFERENCE board.",
                   "Disconnected during configuring DIO (OutMask=4, TriMask=FF) on REFERENCE board.", kSkip}}),
    [](const auto& info) { return info.param.Name; });

// Equal values return false and leave no trace. Of the mismatches the first is logged in full, the
// second only as "More mismatches...", and the third adds no line but still counts.
TEST(RecordMismatchTest, FirstAndSecondOnlyAndStuckSummary) {
  station::TResultLog log;
  station::TMismatchRecord record;
  EXPECT_FALSE(record.RecordMismatch(log, 5, 5));
  EXPECT_TRUE(record.RecordMismatch(log, 0x01010100, 0x01010101));
  EXPECT_TRUE(record.RecordMismatch(log, 0x03030302, 0x03030303));
  // Sets bits on the left only, so F0000000 is reported as high; the two calls before it both
  // missed bit 0 on the left, which gives 00000001 as low.
  EXPECT_TRUE(record.RecordMismatch(log, 0xF0000000, 0x00000000));
  record.ReportStuckBits(log);
  EXPECT_EQ(support::LinesOf(log.Lines()),
            (Lines{"Mismatch: 01010100 XOR 01010101 = 00000001", "More mismatches...",
                   "Bits that may be stuck high: F0000000", "Bits that may be stuck low: 00000001"}));
  // The equal pair is not counted, so four calls make three mismatches.
  EXPECT_EQ(record.MismatchCount, 3);
  // Reporting empties both bit masks but leaves the count as it was.
  EXPECT_EQ(record.HighBits | record.LowBits, 0u);
}

}  // namespace
