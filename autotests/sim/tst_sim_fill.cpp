// The stream path's size: 256-word frames into a receiver that does not read.
#include <gtest/gtest.h>

#include "SimBench.h"
#include "SimStreams.h"
#include "devices/TorvelApi.h"

namespace {

constexpr int kWriter = 1;
constexpr int kReader = 0;

struct TFillCase {
  const char* Name;
  sim::TBoardSpec Writer, Reader;
  int Frames;
};
void PrintTo(const TFillCase& c, std::ostream* os) { *os << c.Name; }

class FillTest : public testing::TestWithParam<TFillCase> {};

// Sets up as the FIFO check does: the writer clocks, the reader's host
// stream is opened and closed again, so its FIFO fills unread.
TEST_P(FillTest, PathHoldsBothFifosAndTheEndpointBuffers) {
  const auto& c = GetParam();
  sim::Reset();
  sim::Plug(kReader, c.Reader);
  sim::Plug(kWriter, c.Writer);
  sim::Connect(kReader, kWriter);
  double fast = 2'000'000.0, none = 0.0;
  ASSERT_EQ(DIO_StreamSetClocks(kWriter, &fast, &fast), 0u);
  ASSERT_EQ(DIO_StreamSetClocks(kReader, &none, &none), 0u);
  ASSERT_EQ(DIO_StreamOpen(kReader, torvel::kStreamReceive), 0u);
  ASSERT_EQ(DIO_StreamClose(kReader), 0u);
  ASSERT_EQ(DIO_StreamOpen(kWriter, torvel::kStreamSend), 0u);

  support::TFrameFiller filler(kWriter);
  ASSERT_TRUE(sim::WaitForBlockedCalls(kWriter, 1));
  EXPECT_EQ(filler.Frames(), c.Frames);

  // Opening the reader's stream keeps what its FIFO holds.
  const size_t held = sim::FifoWords(kReader);
  ASSERT_EQ(DIO_StreamOpen(kReader, torvel::kStreamReceive), 0u);
  EXPECT_EQ(sim::FifoWords(kReader), held);

  // Drain: reading makes room, so the filler goes on; stop it, then read
  // what is left in the path.
  std::vector<uint16_t> frame(256);
  uint32_t bytes = 0;
  ASSERT_EQ(DIO_StreamFrame(kReader, 256, frame.data(), &bytes), 0u);
  ASSERT_TRUE(sim::WaitForBlockedCalls(kWriter, 1));
  EXPECT_EQ(filler.Frames(), c.Frames + 1);
  ASSERT_EQ(DIO_StreamClose(kWriter), 0u);
  filler.Join();
  EXPECT_EQ(filler.LastError(), sim::kErrOperationAborted);
  for (int read = 1; read < filler.Frames(); ++read)
    ASSERT_EQ(DIO_StreamFrame(kReader, 256, frame.data(), &bytes), 0u) << "frame " << read;
  EXPECT_EQ(sim::FifoWords(kWriter) + sim::FifoWords(kReader), 0u);
}

sim::TBoardSpec Stamped(uint32_t pid, uint32_t fifoBytes) { return {pid, {}, fifoBytes}; }

INSTANTIATE_TEST_SUITE_P(
    Boards, FillTest,
    testing::Values(TFillCase{"TwoEightKiB", sim::TestBoard(0x800F), sim::ReferenceBoard(), 39},
                    TFillCase{"BigSenderEightKiBReceiver", sim::TestBoard(0x800C), sim::ReferenceBoard(), 279},
                    TFillCase{
                        "EightKiBSenderBigReceiver", sim::TestBoard(0x800F), {0x800C, sim::kReferenceMarker, 0}, 279},
                    TFillCase{"BigPidStampedWithEightKiB", Stamped(0x800C, 8192), sim::ReferenceBoard(), 39},
                    TFillCase{"SmallPidWith64KiB", Stamped(0x800E, 65536), sim::ReferenceBoard(), 151},
                    TFillCase{"SevenAndAHalfKiB", Stamped(0x800F, 7680), sim::ReferenceBoard(), 38}),
    [](const auto& info) { return info.param.Name; });

TEST(FifoTest, ClearFifoAndUnplugEmptyIt) {
  sim::ResetToDefault();
  double clock = 1024.0, none = 0.0;
  ASSERT_EQ(DIO_StreamSetClocks(kWriter, &none, &clock), 0u);
  ASSERT_EQ(DIO_StreamOpen(kWriter, torvel::kStreamSend), 0u);
  std::vector<uint16_t> words(100, 1);
  uint32_t bytes = 0;
  ASSERT_EQ(DIO_StreamFrame(kWriter, 100, words.data(), &bytes), 0u);
  EXPECT_EQ(sim::FifoWords(kReader), 100u);
  ASSERT_EQ(TORVEL_ClearFIFO(kReader, torvel::kClearFifoPlain), 0u);
  EXPECT_EQ(sim::FifoWords(kReader), 0u);
  ASSERT_EQ(DIO_StreamFrame(kWriter, 100, words.data(), &bytes), 0u);
  sim::Unplug(kReader);
  sim::Plug(kReader, sim::ReferenceBoard());
  EXPECT_EQ(sim::FifoWords(kReader), 0u);
}

}  // namespace
