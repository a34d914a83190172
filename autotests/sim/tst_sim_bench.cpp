// The simulated bench through the library's C functions: enumeration, the
// reference marker, fault plans, bad input and the trace.
#include <gtest/gtest.h>

#include "SimBench.h"
#include "SimStreams.h"
#include "devices/TorvelApi.h"

namespace {

// Drives the simulated bench from a single thread and compares what the library's C functions
// return with fixed expectations. A test first puts the bench into a known state, through
// support::PlugBench or sim::ResetToDefault, then adds faults or changes boards, then calls the
// functions. Boards, fault plans and trace are reached through free functions without a handle, so
// tests share them and rely on that first step rather than on what ran before. The parameterised
// tests take their bench, plan or call from a table; the trace tests compare the recorded text of
// the calls.
uint8_t kMarker[4] = {0x01, 0xD0, 0x01, 0x61};

using support::TSlot;

struct TEnumerationCase {
  const char* Name;
  std::vector<TSlot> Slots;
  // Bit n stands for slot n: boards in slots 2 and 31 give 0x4 + 0x80000000 = 0x80000004.
  uint32_t Mask;
  // Slot of the board that carries kMarker at EEPROM address 0, or -1 when no board does.
  int32_t MarkerIndex;
};
// GoogleTest finds PrintTo by argument-dependent lookup and then shows a failing case by its name
// instead of dumping its bytes.
void PrintTo(const TEnumerationCase& c, std::ostream* os) { *os << c.Name; }

class EnumerationTest : public testing::TestWithParam<TEnumerationCase> {};

TEST_P(EnumerationTest, FindsBoardsAndMarker) {
  support::PlugBench(GetParam().Slots);
  // The mask must match exactly, so PlugBench may leave no board plugged beyond the given slots.
  EXPECT_EQ(GetDevices(), GetParam().Mask);
  EXPECT_EQ(GetDeviceByEEPROMData(0, 4, kMarker), GetParam().MarkerIndex);
  for (const auto& slot : GetParam().Slots) {
    uint32_t pid = 0;
    // Null is accepted for outputs the caller does not want; only the PID is asked for here.
    EXPECT_EQ(QueryDeviceInfo(slot.Index, &pid, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(pid, slot.Board.Pid);
  }
}

// In the last case slot 3 holds the four marker bytes and one more, slot 7 only the first two. The
// expected index 3 shows that bytes after the marker do no harm and that half a marker is no
// match; 0x88 is bits 3 and 7.
INSTANTIATE_TEST_SUITE_P(
    Benches, EnumerationTest,
    testing::Values(TEnumerationCase{"Empty", {}, 0u, -1},
                    TEnumerationCase{"ReferenceAlone", {{0, sim::ReferenceBoard()}}, 0x1u, 0},
                    TEnumerationCase{"Default", {{0, sim::ReferenceBoard()}, {1, sim::TestBoard()}}, 0x3u, 0},
                    TEnumerationCase{
                        "ReferenceLast", {{2, sim::TestBoard(0x800D)}, {31, sim::ReferenceBoard()}}, 0x80000004u, 31},
                    TEnumerationCase{"NoMarker", {{4, sim::TestBoard()}, {5, sim::TestBoard(0x1234)}}, 0x30u, -1},
                    TEnumerationCase{"MarkerAfterOtherBytes",
                                     {{3, {0x800F, {0x01, 0xD0, 0x01, 0x61, 0xAA}, 0}}, {7, {0x800F, {0x01, 0xD0}, 0}}},
                                     0x88u,
                                     3}),
    [](const auto& info) { return info.param.Name; });

TEST(BenchTest, DefaultBenchIsPluggedAtStartAndAfterReset) {
  sim::ResetToDefault();
  EXPECT_EQ(GetDevices(), 0x3u);
  EXPECT_EQ(GetDeviceByEEPROMData(0, 4, kMarker), 0);
  uint32_t pid = 0;
  QueryDeviceInfo(1, &pid, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(pid, 0x800Cu);
}

// A slot whose board was removed answers 1617, while slot 5, empty since the reset, answers
// kErrNotConnected. Plugging in a board, even one with another PID, ends the removed state.
TEST(BenchTest, UnpluggedSlotReportsRemovalUntilReplugged) {
  sim::ResetToDefault();
  sim::Unplug(1);
  uint32_t word = 0;
  EXPECT_EQ(GetDevices(), 0x1u);
  EXPECT_EQ(DIO_ReadAll(1, &word), 1617u);
  sim::Plug(1, sim::TestBoard(0x800E));
  EXPECT_EQ(DIO_ReadAll(1, &word), 0u);
  EXPECT_EQ(DIO_ReadAll(5, &word), sim::kErrNotConnected);
}

TEST(BenchTest, UnplugOnNthCallRemovesTheBoardAtThatCall) {
  sim::ResetToDefault();
  // The plan counts DIO_WriteAll calls on board 1: two succeed, the third takes the board out and
  // itself returns 1617. Calls of other kinds then find the board gone too.
  sim::UnplugOnCall(1, sim::TOp::opWriteAll, 3);
  uint32_t word = 0x12345678;
  EXPECT_EQ(DIO_WriteAll(1, &word), 0u);
  EXPECT_EQ(DIO_WriteAll(1, &word), 0u);
  EXPECT_EQ(DIO_WriteAll(1, &word), 1617u);
  EXPECT_EQ(DIO_ReadAll(1, &word), 1617u);
  EXPECT_EQ(GetDevices(), 0x1u);
}

struct TFailCase {
  const char* Name;
  // Number of calls that fail; -1 means the plan does not run out.
  int Times;
  // Number of calls let through first: Times 2 with After 1 gives 0, 31, 31, 0.
  int After;
  std::vector<uint32_t> Results;  // of consecutive calls
};
void PrintTo(const TFailCase& c, std::ostream* os) { *os << c.Name; }

class FailCallTest : public testing::TestWithParam<TFailCase> {};

TEST_P(FailCallTest, FailsTheChosenCalls) {
  sim::ResetToDefault();
  sim::FailCall(0, sim::TOp::opQueryDeviceInfo, 31, GetParam().Times, GetParam().After);
  std::vector<uint32_t> results;
  // The length of Results sets how many calls are made, so a finite plan needs an entry after its
  // last failure to show that it has run out.
  for (size_t i = 0; i < GetParam().Results.size(); ++i) {
    uint32_t pid = 0;
    results.push_back(QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(results, GetParam().Results);
}

INSTANTIATE_TEST_SUITE_P(Plans, FailCallTest,
                         testing::Values(TFailCase{"Once", 1, 0, {31, 0, 0}},
                                         TFailCase{"TwiceAfterOne", 2, 1, {0, 31, 31, 0}},
                                         TFailCase{"ForEver", -1, 0, {31, 31, 31, 31}}),
                         [](const auto& info) { return info.param.Name; });

struct TBadInputCase {
  const char* Name;
  // A plain function pointer takes only lambdas without captures, so those in the table use the
  // globals below or their own locals as buffers.
  uint32_t (*Call)();
  uint32_t Expected;
};
void PrintTo(const TBadInputCase& c, std::ostream* os) { *os << c.Name; }

uint16_t gFrame[16];
uint32_t gWord;
uint8_t gMask;
double gRate;

class BadInputTest : public testing::TestWithParam<TBadInputCase> {};

TEST_P(BadInputTest, ReturnsAnErrorCode) {
  sim::ResetToDefault();
  // With board 1 open, the bad argument is the only thing wrong in its DIO_StreamFrame cases.
  // Board 0 stays closed for FrameOnClosedStream.
  DIO_StreamOpen(1, torvel::kStreamReceive);
  EXPECT_EQ(GetParam().Call(), GetParam().Expected);
}

// Slot 9 is empty after the reset: opening a stream there fails, but closing the device returns 0.
// The two cases on slot 2 plug their own board inside Call, after the fixture's reset; PID 0x800D
// refuses to send and 0x800E refuses to receive.
INSTANTIATE_TEST_SUITE_P(
    Calls, BadInputTest,
    testing::Values(
        TBadInputCase{"NegativeIndex", [] { return DIO_ReadAll(-1, &gWord); }, sim::kErrInvalidParameter},
        TBadInputCase{"IndexAbove31", [] { return DIO_WriteAll(32, &gWord); }, sim::kErrInvalidParameter},
        TBadInputCase{"CloseIndexAbove31", [] { return TORVEL_CloseDevice(40); }, sim::kErrInvalidParameter},
        TBadInputCase{"EmptySlot", [] { return DIO_StreamOpen(9, 0); }, sim::kErrNotConnected},
        TBadInputCase{"CloseEmptySlot", [] { return TORVEL_CloseDevice(9); }, 0u},
        TBadInputCase{"NullRead", [] { return DIO_ReadAll(1, nullptr); }, sim::kErrInvalidParameter},
        TBadInputCase{"NullConfigure", [] { return DIO_ConfigureEx(1, &gMask, nullptr, &gMask); },
                      sim::kErrInvalidParameter},
        TBadInputCase{"NullClock", [] { return DIO_StreamSetClocks(1, nullptr, &gRate); }, sim::kErrInvalidParameter},
        TBadInputCase{"NegativeClock",
                      [] {
                        double bad = -1;
                        return DIO_StreamSetClocks(1, &bad, &gRate);
                      },
                      sim::kErrInvalidParameter},
        TBadInputCase{"NullFrameBuffer", [] { return DIO_StreamFrame(1, 16, nullptr, &gWord); },
                      sim::kErrInvalidParameter},
        TBadInputCase{"NullByteCount", [] { return DIO_StreamFrame(1, 16, gFrame, nullptr); },
                      sim::kErrInvalidParameter},
        TBadInputCase{"ZeroWords", [] { return DIO_StreamFrame(1, 0, gFrame, &gWord); }, sim::kErrInvalidParameter},
        TBadInputCase{"ImpossibleWordCount", [] { return DIO_StreamFrame(1, 0xFFFFFFFF, gFrame, &gWord); },
                      sim::kErrInvalidParameter},
        TBadInputCase{"FrameOnClosedStream", [] { return DIO_StreamFrame(0, 16, gFrame, &gWord); }, sim::kErrNotReady},
        TBadInputCase{"ClearFifoBadMode", [] { return TORVEL_ClearFIFO(1, 7); }, sim::kErrInvalidParameter},
        TBadInputCase{"SendOnBoardThatCannot",
                      [] {
                        sim::Plug(2, sim::TestBoard(0x800D));
                        return DIO_StreamOpen(2, torvel::kStreamSend);
                      },
                      50u},
        TBadInputCase{"ReceiveOnBoardThatCannot",
                      [] {
                        sim::Plug(2, sim::TestBoard(0x800E));
                        return DIO_StreamOpen(2, torvel::kStreamReceive);
                      },
                      50u}),
    [](const auto& info) { return info.param.Name; });

TEST(BadInputTest, NullMarkerFindsNothing) {
  sim::ResetToDefault();
  EXPECT_EQ(GetDeviceByEEPROMData(0, 4, nullptr), -1);
  // A length of zero matches no board, rather than every board.
  EXPECT_EQ(GetDeviceByEEPROMData(0, 0, kMarker), -1);
  EXPECT_EQ(GetDeviceByEEPROMData(2, 4, kMarker), -1);
}

TEST(TraceTest, RecordsEveryCallInOrder) {
  sim::ResetToDefault();
  uint8_t out = 0x07, tri = 0x00;
  uint32_t data = 0xFFFFFFFF, word = 0;
  double receive = 0, send = 2048;
  GetDevices();
  GetDeviceByEEPROMData(0, 4, kMarker);
  DIO_ConfigureEx(1, &out, &data, &tri);
  DIO_WriteAll(1, &data);
  // Board 1 drives ports A-C with ones and nobody drives D, which reads ones as well, hence
  // 0xFFFFFFFF in the trace.
  DIO_ReadAll(1, &word);
  DIO_ReadAll(7, &word);
  DIO_StreamOpen(1, torvel::kStreamSend);
  DIO_StreamSetClocks(1, &receive, &send);
  DIO_StreamClose(1);
  TORVEL_ClearFIFO(0, 0);
  TORVEL_CloseDevice(3);
  // Calls rejected on entry keep their arguments.
  sim::Unplug(1);
  TORVEL_ClearFIFO(1, 1);
  DIO_ConfigureEx(1, &out, &data, &tri);
  DIO_StreamOpen(1, torvel::kStreamReceive);
  uint16_t frame[4];
  // Starting from a value other than 0 shows that the rejected call writes the count itself.
  uint32_t bytes = 77;
  DIO_StreamFrame(1, 4, frame, &bytes);
  EXPECT_EQ(bytes, 0u);
  // The whole list is compared, so a missing, extra or reordered call fails. Inputs are printed
  // even for failed calls, but outputs are not: the failed read of slot 7 has no "->" value and
  // the failed frame no byte count.
  EXPECT_EQ(sim::TraceLines(), (std::vector<std::string>{
                                   "GetDevices() = 0x00000003",
                                   "GetDeviceByEEPROMData(0, 4, 01 D0 01 61) = 0",
                                   "DIO_ConfigureEx(1, 0x07, 0xFFFFFFFF, 0x00) = 0",
                                   "DIO_WriteAll(1, 0xFFFFFFFF) = 0",
                                   "DIO_ReadAll(1, -> 0xFFFFFFFF) = 0",
                                   "DIO_ReadAll(7) = 1167",
                                   "DIO_StreamOpen(1, send) = 0",
                                   "DIO_StreamSetClocks(1, 0.0, 2048.0) = 0",
                                   "DIO_StreamClose(1) = 0",
                                   "TORVEL_ClearFIFO(0, 0) = 0",
                                   "TORVEL_CloseDevice(3) = 0",
                                   "TORVEL_ClearFIFO(1, 1) = 1617",
                                   "DIO_ConfigureEx(1, 0x07, 0xFFFFFFFF, 0x00) = 1617",
                                   "DIO_StreamOpen(1, receive) = 1617",
                                   "DIO_StreamFrame(1, 4) = 1617",
                               }));
  sim::ClearTrace();
  EXPECT_TRUE(sim::Trace().empty());
}

TEST(TraceTest, CanBeSwitchedOff) {
  sim::ResetToDefault();
  sim::SetTracing(false);
  GetDevices();
  EXPECT_TRUE(sim::Trace().empty());
  // Exactly one entry afterwards shows that the call made while tracing was off is not added
  // later. It also leaves tracing on for the tests that follow.
  sim::SetTracing(true);
  GetDevices();
  EXPECT_EQ(sim::Trace().size(), 1u);
}

}  // namespace
