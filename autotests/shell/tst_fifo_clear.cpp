// The four FIFO-clear buttons: the detail line and the library call, only
// for a board that detection found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "StationFixture.h"

namespace {

using station::TFifoButton;
using support::TStationRig;

// The button, and the one detail line and one library call it must lead to.
struct TClearCase {
  const char* Name;
  TFifoButton Button;
  std::string Line;
  std::string Call;
};
void PrintTo(const TClearCase& c, std::ostream* os) { *os << c.Name; }

class FifoClearTest : public testing::TestWithParam<TClearCase> {};

// Boards sit at 2 and 3, so a number fixed in the code instead of taken from detection would show
// in the line and the call.
TEST_P(FifoClearTest, WritesDetailLineAndClears) {
  sim::Reset();
  sim::Plug(2, sim::ReferenceBoard());
  sim::Plug(3, sim::TestBoard());
  TStationRig rig;
  // Detection runs here; without it the station knows no boards and the click would do nothing.
  rig.Station->CheckTimeTimer();
  // Drops the calls detection made, so the trace holds only what the click caused.
  sim::ClearTrace();
  rig.Station->ClearFifoClick(GetParam().Button);
  EXPECT_THAT(rig.DetailLines(), testing::ElementsAre("Memo1", GetParam().Line));
  EXPECT_THAT(sim::TraceLines(), testing::ElementsAre(GetParam().Call));
}

// The plain buttons pass 1 as the second argument and the HARD ones pass 0.
INSTANTIATE_TEST_SUITE_P(
    Buttons, FifoClearTest,
    testing::Values(TClearCase{"ClearRefFifo", TFifoButton::fbClearRefFifo, "Clearing Reference Board (2) FIFO",
                               "TORVEL_ClearFIFO(2, 1) = 0"},
                    TClearCase{"ClearUutFifo", TFifoButton::fbClearUutFifo, "Clearing Board Under Test (3) FIFO",
                               "TORVEL_ClearFIFO(3, 1) = 0"},
                    TClearCase{"ClrRefHard", TFifoButton::fbClrRefHard, "Clearing Reference Board (2) FIFO HARD",
                               "TORVEL_ClearFIFO(2, 0) = 0"},
                    TClearCase{"ClrUutHard", TFifoButton::fbClrUutHard, "Clearing Board Under Test (3) FIFO HARD",
                               "TORVEL_ClearFIFO(3, 0) = 0"}),
    [](const auto& info) { return info.param.Name; });

// After `Reset` with nothing plugged in, detection finds no board, so all four clicks must leave
// both the detail log and the call trace untouched.
TEST(FifoClearTest, AbsentBoardDoesNothingAtAll) {
  sim::Reset();
  TStationRig rig;
  rig.Station->CheckTimeTimer();
  sim::ClearTrace();
  for (auto button :
       {TFifoButton::fbClearRefFifo, TFifoButton::fbClearUutFifo, TFifoButton::fbClrRefHard, TFifoButton::fbClrUutHard})
    rig.Station->ClearFifoClick(button);
  EXPECT_THAT(rig.DetailLines(), testing::ElementsAre("Memo1"));
  EXPECT_TRUE(sim::Trace().empty());
}

}  // namespace
