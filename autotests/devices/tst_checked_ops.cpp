// Checked device operations: the error lines, removal flags, board names and
// the FIFO size a PID promises.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "StationFixture.h"
#include "devices/CheckedOps.h"

namespace {

using support::TStationRig;
using testing::ElementsAre;

// One planted failure and everything it should leave behind. `Lines` is the whole result log, so
// an extra line fails the case too. Board 0 is the reference board and board 1 the one under test,
// as the default bench has them.
struct TCheckCase {
  const char* Name;
  int Board;
  sim::TOp Op;
  uint32_t Code;
  // Returns true when the operation failed. It is a plain function pointer, so the wrappers below
  // fix the arguments of each operation.
  bool (*Call)(station::TCheckedOps&, int);
  std::vector<std::string> Lines;
  bool RefGone, UutGone;
};
// GoogleTest finds this by argument type and prints the case name instead of the bytes of the
// struct.
void PrintTo(const TCheckCase& c, std::ostream* os) { *os << c.Name; }

class CheckedOpsTest : public testing::TestWithParam<TCheckCase> {};

TEST_P(CheckedOpsTest, ReportsFailureAndRemoval) {
  const auto& c = GetParam();
  sim::ResetToDefault();
  TStationRig rig;
  // The tick runs detection, which settles which index is the reference board; the names in the
  // error lines depend on it. It also writes the test descriptions, so the log is emptied before
  // the call under test.
  rig.Station->CheckTimeTimer();
  rig.Station->ResultLog.Clear();
  // Planted only after detection has run, so that the call below is the one to meet it.
  sim::FailCall(c.Board, c.Op, c.Code);
  EXPECT_TRUE(c.Call(rig.Station->Checks, c.Board));
  EXPECT_EQ(rig.ResultLines(), c.Lines);
  EXPECT_EQ(rig.Station->Checks.RefDisconnected, c.RefGone);
  EXPECT_EQ(rig.Station->Checks.UutDisconnected, c.UutGone);
}

// The masks reappear in the expected lines as hexadecimal without leading zeros: "OutMask=8,
// TriMask=FF".
bool Configure(station::TCheckedOps& ops, int board) { return ops.ConfigureDio(board, 0x08, 0xFFFFFFFF, 0xFF); }
bool Write(station::TCheckedOps& ops, int board) { return ops.WriteDio(board, 0x12345678); }
bool Read(station::TCheckedOps& ops, int board) {
  // Starts from a value that is not zero, so the check proves that a failed read sets the word to
  // 0 rather than leaving it alone.
  uint32_t word = 0xDEADBEEF;
  const bool failed = ops.ReadDio(board, word);
  EXPECT_EQ(word, 0u);
  return failed;
}
bool Open(station::TCheckedOps& ops, int board) { return ops.OpenStream(board, true); }

// Code 1617 counts as removal: it adds a "Disconnected" line and sets the flag of the board
// concerned, and only that one. Codes 5 and 0xFFFFFFFF give the error line alone, and the latter
// is printed signed, as -1.
INSTANTIATE_TEST_SUITE_P(
    Operations, CheckedOpsTest,
    testing::Values(TCheckCase{"OpenFailsOnReference",
                               0,
                               sim::TOp::opStreamOpen,
                               5,
                               Open,
                               {"Error 5 while opening stream on REFERENCE board."},
                               false,
                               false},
                    TCheckCase{"ReferenceRemovedDuringConfiguration",
                               0,
                               sim::TOp::opConfigureEx,
                               1617,
                               Configure,
                               {"Error 1617 while configuring DIO (OutMask=8, TriMask=FF) on REFERENCE board.",
                                "Disconnected during configuring DIO (OutMask=8, TriMask=FF) on REFERENCE board."},
                               true,
                               false},
                    TCheckCase{"BoardUnderTestRemovedWhileWriting",
                               1,
                               sim::TOp::opWriteAll,
                               1617,
                               Write,
                               {"Error 1617 while writing DIO on board under test.",
                                "Disconnected during writing DIO on board under test."},
                               false,
                               true},
                    TCheckCase{"ReadFailsWithLargeCodePrintedSigned",
                               1,
                               sim::TOp::opReadAll,
                               0xFFFFFFFF,
                               Read,
                               {"Error -1 while reading DIO on board under test."},
                               false,
                               false}),
    [](const auto& info) { return info.param.Name; });

// False means success here. The simulated boards are wired together, so what board 1 drives is
// read back on board 0.
TEST(CheckedOpsTest, SuccessLogsNothing) {
  sim::ResetToDefault();
  TStationRig rig;
  rig.Station->CheckTimeTimer();
  rig.Station->ResultLog.Clear();
  uint32_t word = 0;
  EXPECT_FALSE(rig.Station->Checks.ConfigureDio(1, 0x07, 0xFFFFFFFF, 0x00));
  EXPECT_FALSE(rig.Station->Checks.WriteDio(1, 0x0000FFFF));
  EXPECT_FALSE(rig.Station->Checks.ReadDio(0, word));
  // Mask 0x07 leaves the top byte of board 1 undriven and it reads as FF; the driven lower bytes
  // read 00FFFF, which makes 0xFF00FFFF.
  EXPECT_EQ(word, 0x0000FFFFu | 0xFF000000u);
  EXPECT_TRUE(rig.ResultLines().empty());
}

// The name depends only on whether the two indices are equal. Hence -1 against -1 gives the
// reference name, although no board has that index.
TEST(BoardNameTest, NamesTheReferenceByItsIndex) {
  EXPECT_EQ(station::BoardName(3, 3), "REFERENCE board");
  EXPECT_EQ(station::BoardName(0, 3), "board under test");
  EXPECT_EQ(station::BoardName(-1, -1), "REFERENCE board");
}

struct TFifoCase {
  const char* Name;
  sim::TBoardSpec Board;
  bool QueryFails;
  uint32_t Bytes;
};
void PrintTo(const TFifoCase& c, std::ostream* os) { *os << c.Name; }

class FifoSizeFromPidTest : public testing::TestWithParam<TFifoCase> {};

// The bench is emptied first, so index 2 holds the only board. A failing query must still give a
// size rather than an error.
TEST_P(FifoSizeFromPidTest, PromisedSize) {
  sim::Reset();
  sim::Plug(2, GetParam().Board);
  if (GetParam().QueryFails) sim::FailCall(2, sim::TOp::opQueryDeviceInfo, 31);
  EXPECT_EQ(station::FifoSizeFromPid(2), GetParam().Bytes);
}

// Only PID 0x800C promises 131072 bytes. "StampedNotMeasured" gives its board 8192 in the
// specification and still expects 131072, since the answer follows the PID alone. When the query
// fails, even a 0x800C board falls back to 8192.
INSTANTIATE_TEST_SUITE_P(Boards, FifoSizeFromPidTest,
                         testing::Values(TFifoCase{"Pid800C", sim::TestBoard(0x800C), false, 131072},
                                         TFifoCase{"Pid800D", sim::TestBoard(0x800D), false, 8192},
                                         TFifoCase{"Pid800F", sim::TestBoard(0x800F), false, 8192},
                                         TFifoCase{"StampedNotMeasured", {0x800C, {}, 8192}, false, 131072},
                                         TFifoCase{"QueryFails", sim::TestBoard(0x800C), true, 8192}),
                         [](const auto& info) { return info.param.Name; });

// Index -1, the value detection leaves when it finds nothing, gets the same fallback of 8192.
TEST(FifoSizeFromPidTest, NoBoard) {
  sim::Reset();
  EXPECT_EQ(station::FifoSizeFromPid(-1), 8192u);
}

}  // namespace
