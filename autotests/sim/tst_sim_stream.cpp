// Streams between two threads, as the station's workers drive them.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "SimBench.h"
#include "SimStreams.h"
#include "devices/TorvelApi.h"

namespace {

using support::TClockEnd;

// Moves words from one board's stream to the other's and checks the data, the code and byte count
// of the calls, and how blocked calls end. The bench is reset, the pair opened and the fault set
// before the frames start, except where the fault itself is the release. One end usually runs in
// std::async while the test thread works the other end or waits for the call to block. Word counts
// go into DIO_StreamFrame, but byte counts come out, so results are twice or half of each other.
constexpr int kRef = 0;
constexpr int kUut = 1;
constexpr uint32_t kStreamWords = 65536;
constexpr uint32_t kFrameWords = 16384;

struct TCall {
  uint32_t Code;
  uint32_t Bytes;
  bool operator==(const TCall&) const = default;
};

void PrintTo(const TCall& c, std::ostream* os) { *os << "{code " << c.Code << ", bytes " << c.Bytes << "}"; }

// The task keeps a reference to words, so the vector must outlive the call. Callers declare it
// before the future, whose destructor waits for the task. The const_cast is needed because
// DIO_StreamFrame takes one non-const buffer for both directions.
std::future<TCall> SendAsync(int writer, const std::vector<uint16_t>& words) {
  return std::async(std::launch::async, [writer, &words] {
    uint32_t bytes = 0;
    const uint32_t code =
        DIO_StreamFrame(writer, static_cast<uint32_t>(words.size()), const_cast<uint16_t*>(words.data()), &bytes);
    return TCall{code, bytes};
  });
}

// Receives the stream as four frames, asking again for what a short call left.
std::vector<TCall> ReceiveFrames(int reader, std::vector<uint16_t>& into) {
  // Needs room for 65536 words. The write position is the end of the frame minus what remains: if
  // the first call of frame 1 returns 8192 bytes, 4096 words are done, 12288 remain, and the next
  // call writes at 32768 - 12288 = 20480.
  std::vector<TCall> calls;
  for (uint32_t frame = 0; frame < 4; ++frame) {
    uint32_t remaining = kFrameWords;
    while (remaining > 0) {
      uint32_t bytes = 0;
      const uint32_t code =
          DIO_StreamFrame(reader, remaining, &into[frame * kFrameWords + kFrameWords - remaining], &bytes);
      // Recorded before the code is checked, so a failing call is the last entry, with its partial
      // byte count.
      calls.push_back({code, bytes});
      if (code != 0) return calls;
      remaining -= bytes / 2;
    }
  }
  return calls;
}

struct TStreamCase {
  const char* Name;
  int Writer, Reader;
  TClockEnd Clock;
  std::function<void()> Fault;
  std::vector<TCall> ReceiveCalls;
  // Listed in rising word order, as the comparison loop finds them; empty means the stream arrived
  // unchanged.
  std::vector<std::pair<uint32_t, uint16_t>> Differences;  // word, value received
};
void PrintTo(const TStreamCase& c, std::ostream* os) { *os << c.Name; }

const std::vector<TCall> kFourWholeFrames(4, TCall{0, 32768});

class StreamTest : public testing::TestWithParam<TStreamCase> {};

TEST_P(StreamTest, ReceivesWhatWasSent) {
  const auto& c = GetParam();
  sim::ResetToDefault();
  c.Fault();
  ASSERT_EQ(support::OpenStreamPair(c.Writer, c.Reader, c.Clock), 0u);
  const auto pattern = support::AlternatingPattern(kStreamWords);
  // The filler differs from the pattern at even and odd positions alike, so a word that was never
  // written shows up as a difference.
  std::vector<uint16_t> received(kStreamWords, 0x5555);

  // The send needs its own thread, since it can block until the receiver makes room.
  auto send = SendAsync(c.Writer, pattern);
  EXPECT_EQ(ReceiveFrames(c.Reader, received), c.ReceiveCalls);
  // The sender makes one call for all 131072 bytes and sees them accepted, however the receiver's
  // calls were cut up.
  EXPECT_EQ(send.get(), (TCall{0, 2 * kStreamWords}));

  std::vector<std::pair<uint32_t, uint16_t>> differences;
  for (uint32_t i = 0; i < kStreamWords; ++i)
    if (received[i] != pattern[i]) differences.emplace_back(i, received[i]);
  EXPECT_EQ(differences, c.Differences);
}

const auto kNoFault = [] {};

// The first frame takes two calls, 8192 + 24576 = 32768 bytes, and the other three frames one
// each.
std::vector<TCall> ShortOnceCalls() {
  std::vector<TCall> calls{{0, 8192}, {0, 24576}};
  calls.insert(calls.end(), 3, TCall{0, 32768});
  return calls;
}

// ShortReceiveAlways needs four calls of 8192 bytes for each of four frames, hence 16. A stuck bit
// 15 alters only the even words, which are sent as 0; the odd words already have that bit set.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamTest,
    testing::Values(
        TStreamCase{"UutToRefSenderClock", kUut, kRef, TClockEnd::ceSender, kNoFault, kFourWholeFrames, {}},
        TStreamCase{"UutToRefReceiverClock", kUut, kRef, TClockEnd::ceReceiver, kNoFault, kFourWholeFrames, {}},
        TStreamCase{"RefToUutSenderClock", kRef, kUut, TClockEnd::ceSender, kNoFault, kFourWholeFrames, {}},
        TStreamCase{"RefToUutReceiverClock", kRef, kUut, TClockEnd::ceReceiver, kNoFault, kFourWholeFrames, {}},
        TStreamCase{"OneCorruptedWord",
                    kUut,
                    kRef,
                    TClockEnd::ceSender,
                    [] { sim::CorruptReceivedWord(kRef, 0x4000, 0x0001); },
                    kFourWholeFrames,
                    {{0x4000, 0x0001}}},
        TStreamCase{"ShortReceiveOnce",
                    kUut,
                    kRef,
                    TClockEnd::ceSender,
                    [] { sim::SetShortReceive(kRef, 8192, 1); },
                    ShortOnceCalls(),
                    {}},
        TStreamCase{"ShortReceiveAlways",
                    kRef,
                    kUut,
                    TClockEnd::ceSender,
                    [] { sim::SetShortReceive(kUut, 8192); },
                    std::vector<TCall>(16, TCall{0, 8192}),
                    {}},
        TStreamCase{"StreamBitStuckHigh", kUut, kRef, TClockEnd::ceSender,
                    [] { sim::SetStreamStuckBits(kRef, 0x8000, 0); }, kFourWholeFrames,
                    [] {
                      std::vector<std::pair<uint32_t, uint16_t>> d;
                      for (uint32_t i = 0; i < kStreamWords; i += 2) d.emplace_back(i, 0x8000);
                      return d;
                    }()}),
    [](const auto& info) { return info.param.Name; });

TEST(StreamTest, SlowCallsStillDeliver) {
  sim::ResetToDefault();
  // A delay of 200 microseconds on the reader may change the timing but not the calls, their sizes
  // or the data.
  sim::SetSlowCalls(kRef, std::chrono::microseconds(200));
  ASSERT_EQ(support::OpenStreamPair(kUut, kRef), 0u);
  const auto pattern = support::AlternatingPattern(kStreamWords);
  std::vector<uint16_t> received(kStreamWords);
  auto send = SendAsync(kUut, pattern);
  EXPECT_EQ(ReceiveFrames(kRef, received), kFourWholeFrames);
  EXPECT_EQ(send.get().Code, 0u);
  EXPECT_EQ(received, pattern);
}

// --- Streams that do not move, and what releases them ----------------------

struct TReleaseCase {
  const char* Name;
  std::function<void()> Setup;  // after the streams are open
  int Blocked;                  // the board whose call must block
  std::function<void()> Release;
  uint32_t Code;
};
void PrintTo(const TReleaseCase& c, std::ostream* os) { *os << c.Name; }

class ReleaseTest : public testing::TestWithParam<TReleaseCase> {};

// The release must wait until the call is seen to block. Released earlier, the call could find a
// stream already closed and fail on entry, which is not what is tested here.
TEST_P(ReleaseTest, BlockedCallReturnsOnRelease) {
  const auto& c = GetParam();
  sim::ResetToDefault();
  // The reference board sends: its 8 KiB FIFO cannot take a whole stream.
  ASSERT_EQ(support::OpenStreamPair(kRef, kUut), 0u);
  c.Setup();
  std::vector<uint16_t> words(kStreamWords, 0);
  // SendAsync also serves the receiving cases: the direction comes from how the board's stream was
  // opened, not from the call. The words are then overwritten, which is allowed because the vector
  // itself is not const.
  auto call = SendAsync(c.Blocked, words);
  ASSERT_TRUE(sim::WaitForBlockedCalls(c.Blocked, 1));
  c.Release();
  EXPECT_EQ(call.get().Code, c.Code);
  // Every later call on a released stream fails too, at once.
  uint32_t bytes = 0;
  EXPECT_NE(DIO_StreamFrame(c.Blocked, 16, words.data(), &bytes), 0u);
}

void SetClocks(int index, double receive, double send) { DIO_StreamSetClocks(index, &receive, &send); }

// The pair opens with the sender clocking, so zeroing the clocks of kRef leaves none, and giving
// kUut a receive clock makes two; either way nothing moves. Closing the stream or the device ends
// the blocked call with kErrOperationAborted, unplugging with kErrDeviceRemoved. The 600-second
// delay shows that a close cuts a slow call short instead of waiting for it.
INSTANTIATE_TEST_SUITE_P(
    Stalls, ReleaseTest,
    testing::Values(TReleaseCase{"NoClockSendClosed", [] { SetClocks(kRef, 0, 0); }, kRef,
                                 [] { DIO_StreamClose(kRef); }, sim::kErrOperationAborted},
                    TReleaseCase{"TwoClocksSendClosed", [] { SetClocks(kUut, 1024, 0); }, kRef,
                                 [] { DIO_StreamClose(kRef); }, sim::kErrOperationAborted},
                    TReleaseCase{"NoCableSendClosedByCloseDevice", [] { sim::Disconnect(); }, kRef,
                                 [] { TORVEL_CloseDevice(kRef); }, sim::kErrOperationAborted},
                    TReleaseCase{"NothingSentReceiveClosed", [] {}, kUut, [] { DIO_StreamClose(kUut); },
                                 sim::kErrOperationAborted},
                    TReleaseCase{"StalledReceiveClosedByCloseDevice", [] { sim::SetStalled(kUut, true); }, kUut,
                                 [] { TORVEL_CloseDevice(kUut); }, sim::kErrOperationAborted},
                    TReleaseCase{"StalledSendClosed", [] { sim::SetStalled(kRef, true); }, kRef,
                                 [] { DIO_StreamClose(kRef); }, sim::kErrOperationAborted},
                    TReleaseCase{"SlowSendClosed", [] { sim::SetSlowCalls(kRef, std::chrono::seconds(600)); }, kRef,
                                 [] { DIO_StreamClose(kRef); }, sim::kErrOperationAborted},
                    TReleaseCase{"ReceiverUnplugged", [] {}, kUut, [] { sim::Unplug(kUut); }, sim::kErrDeviceRemoved},
                    TReleaseCase{"StalledSenderUnplugged", [] { sim::SetStalled(kRef, true); }, kRef,
                                 [] { sim::Unplug(kRef); }, sim::kErrDeviceRemoved}),
    [](const auto& info) { return info.param.Name; });

// The send still succeeds, because 100 words fit into the sender's own FIFO; they stay there and
// none reach the receiver.
TEST(StreamTest, NoClockMovesNothingTwoClocksMoveNothing) {
  for (auto clock : {TClockEnd::ceNone, TClockEnd::ceBoth}) {
    sim::ResetToDefault();
    ASSERT_EQ(support::OpenStreamPair(kUut, kRef, clock), 0u);
    std::vector<uint16_t> words(100, 7);
    uint32_t bytes = 0;
    ASSERT_EQ(DIO_StreamFrame(kUut, 100, words.data(), &bytes), 0u);
    EXPECT_EQ(sim::FifoWords(kUut), 100u);
    EXPECT_EQ(sim::FifoWords(kRef), 0u);
  }
}

TEST(StreamTest, RemovalMidStreamFailsTheWaitingCallAndEveryLaterOne) {
  sim::ResetToDefault();
  ASSERT_EQ(support::OpenStreamPair(kUut, kRef), 0u);
  std::vector<uint16_t> received(kStreamWords);
  auto receive = std::async(std::launch::async, [&] { return ReceiveFrames(kRef, received); });
  // One whole frame and 100 words more: the first receive completes with 32768 bytes, the second
  // gets 200 bytes and then waits for words that do not come.
  std::vector<uint16_t> part(kFrameWords + 100, 0);
  uint32_t bytes = 0;
  ASSERT_EQ(DIO_StreamFrame(kUut, static_cast<uint32_t>(part.size()), part.data(), &bytes), 0u);
  ASSERT_TRUE(sim::WaitForBlockedCalls(kRef, 1));
  sim::Unplug(kRef);
  const auto calls = receive.get();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (TCall{0, 2 * kFrameWords}));
  // Removal during a call keeps the count of bytes already delivered, next to the error code.
  EXPECT_EQ(calls[1], (TCall{1617, 200}));
  uint32_t word = 0;
  EXPECT_EQ(DIO_StreamFrame(kRef, 16, received.data(), &bytes), 1617u);
  EXPECT_EQ(DIO_StreamClose(kRef), 1617u);
  EXPECT_EQ(DIO_ReadAll(kRef, &word), 1617u);
  EXPECT_EQ(TORVEL_CloseDevice(kRef), 0u);  // closing a gone board is harmless
}

TEST(StreamTest, UnplugOnNthFrameCallFailsThatCall) {
  sim::ResetToDefault();
  ASSERT_EQ(support::OpenStreamPair(kUut, kRef), 0u);
  // The first frame call passes, the second removes the board and fails. The plan is set after the
  // pair is open, on the sending board.
  sim::UnplugOnCall(kUut, sim::TOp::opStreamFrame, 2);
  std::vector<uint16_t> words(16, 0);
  uint32_t bytes = 0;
  EXPECT_EQ(DIO_StreamFrame(kUut, 16, words.data(), &bytes), 0u);
  EXPECT_EQ(DIO_StreamFrame(kUut, 16, words.data(), &bytes), 1617u);
  EXPECT_FALSE(sim::IsPresent(kUut));
}

}  // namespace
