// The result and detail logs, the line queue and the banner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "StationFixture.h"
#include "shell/Banner.h"
#include "shell/LogQueue.h"
#include "shell/Logs.h"

namespace {

using support::LinesOf;
using testing::ElementsAre;

// `Index` is what `AddResultLine` returns for `Text` once the lines of `Before` are in the log.
struct TAddCase {
  const char* Name;
  std::vector<std::string> Before;
  std::string Text;
  int Index;
  std::vector<std::string> After;
};
void PrintTo(const TAddCase& c, std::ostream* os) { *os << c.Name; }

class AddResultLineTest : public testing::TestWithParam<TAddCase> {};

// One text can become several lines; the index returned is that of the first of them, even if it
// is empty, and callers use it later to append a verdict.
TEST_P(AddResultLineTest, SplitsAtLineBreaksAndReturnsFirstIndex) {
  station::TResultLog log;
  for (const auto& line : GetParam().Before) log.AddResultLine(line);
  EXPECT_EQ(log.AddResultLine(GetParam().Text), GetParam().Index);
  EXPECT_EQ(LinesOf(log.Lines()), GetParam().After);
}

// Five lines take indexes 0 to 4, so the next text begins at 5.
const std::vector<std::string> kFive{"a", "b", "c", "d", "e"};

INSTANTIATE_TEST_SUITE_P(
    Texts, AddResultLineTest,
    testing::Values(TAddCase{"PlainLine", {}, "Overall: ", 0, {"Overall: "}},
                    TAddCase{"EmptyTextAddsEmptyLine", {"x"}, "", 1, {"x", ""}},
                    TAddCase{"LeadingBreakIndexesTheEmptyLine",
                             kFive,
                             "\r\nTest 1 => x",
                             5,
                             {"a", "b", "c", "d", "e", "", "Test 1 => x"}},
                    TAddCase{"InnerBreaks", {}, "one\r\ntwo\r\nthree", 0, {"one", "two", "three"}},
                    TAddCase{"TrailingBreakEndsWithEmptyLine", {"x"}, "y\r\n", 1, {"x", "y", ""}},
                    TAddCase{
                        "TabsStay", {}, "\tMismatch @ 4000: 0001 <> 0000", 0, {"\tMismatch @ 4000: 0001 <> 0000"}}),
    [](const auto& info) { return info.param.Name; });

TEST(ResultLogTest, AppendVerdictOnLeadingBreakLine) {
  station::TResultLog log;
  for (const auto& line : kFive) log.AddResultLine(line);
  const int index = log.AddResultLine("\r\nTest 0 => Test board writing to reference board.");
  // The flag says whether the test failed: false appends PASS, true appends FAIL.
  log.AppendVerdict(index, false);
  EXPECT_EQ(log.Lines().Line(5), "PASS");
  EXPECT_EQ(log.Lines().Line(6), "Test 0 => Test board writing to reference board.");
}

TEST(ResultLogTest, AppendVerdictOutOfRangeChangesNothing) {
  station::TResultLog log;
  const int overall = log.AddResultLine("Overall: ");
  log.AppendVerdict(overall, true);
  // One below the first line, one past the last and far outside: with a single line in the log
  // only index 0 is valid.
  for (int bad : {-1, 1, 1000}) log.AppendVerdict(bad, false);
  EXPECT_THAT(LinesOf(log.Lines()), ElementsAre("Overall: FAIL"));
  log.Clear();
  // Index 0 was good before `Clear`, but an index kept from then must do nothing on the emptied
  // log.
  log.AppendVerdict(0, false);
  EXPECT_EQ(log.Lines().Count(), 0);
}

TEST(DetailLogTest, StartsWithDesignLineAndOnlyGrows) {
  station::TDetailLog log;
  log.Add("\r\n-------- Test 2 --------");
  log.Add("Passed");
  EXPECT_THAT(LinesOf(log.Lines()), ElementsAre("Memo1", "", "-------- Test 2 --------", "Passed"));
}

// A run's transcript is the lines it added, as the log holds them, joined.
TEST(DetailLogTest, TranscriptHoldsTheRunsLinesAsTheLogSplitsThem) {
  station::TDetailLog log;
  log.Add("before the run");
  EXPECT_EQ(log.TakeTranscript(), "");  // none started
  log.StartTranscript();
  for (const char* text : {"", "\r\n-------- Test 2 --------", "a\r\nb", "last"}) log.Add(text);
  const std::vector<std::string> lines = LinesOf(log.Lines());
  std::string joined;
  // Starts at 2 to leave out "Memo1" and "before the run", which came before the transcript was
  // started.
  for (size_t i = 2; i < lines.size(); ++i) joined += (i > 2 ? "\n" : "") + lines[i];
  EXPECT_EQ(log.TakeTranscript(), joined);
  // The two breaks in front come from two empty lines: the empty text, and the one made by the
  // break that leads the heading.
  EXPECT_EQ(joined, "\n\n-------- Test 2 --------\na\nb\nlast");
  log.Add("after the run");
  // Taking the transcript also ends it, so lines added later belong to no run.
  EXPECT_EQ(log.TakeTranscript(), "");
}

// Four threads queue while this one flushes. Only this thread touches the log, so the queue is the
// one place where they meet.
TEST(LineQueueTest, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  station::TLineQueue queue;
  station::TResultLog log;
  // Atomic because several threads queue lines, and a wake-up may run on any of them.
  std::atomic<int> wakes{0};
  queue.SetWake([&] { ++wakes; });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < kLines; ++i) queue.Queue("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  // Flush meanwhile, as the window does when woken.
  while (log.Lines().Count() < kThreads * kLines)
    queue.Flush([&](const std::string& line) { log.AddResultLine(line); });
  // By now all 4 x 2000 = 8000 lines have arrived, so the threads have nothing left to queue.
  for (auto& thread : threads) thread.join();

  std::vector<int> next(kThreads, 0);
  for (const auto& line : LinesOf(log.Lines())) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    // Lines of different threads may mix freely; within one thread each number must follow the
    // last, so a lost, doubled or swapped line fails here.
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
  // How many wake-ups there are depends on how queueing and flushing fall together, so only the
  // least number is certain.
  EXPECT_GE(wakes.load(), 1);
}

TEST(LineQueueTest, OneWakeServesLinesQueuedBeforeTheFlush) {
  station::TLineQueue queue;
  station::TResultLog log;
  int wakes = 0;
  queue.SetWake([&] { ++wakes; });
  for (const char* line : {"one", "two", "three"}) queue.Queue(line);
  // The first line finds the queue empty and wakes; the next two find one already due. After the
  // flush "four" meets an empty queue and wakes again, which makes 2.
  EXPECT_EQ(wakes, 1);
  queue.Flush([&](const std::string& line) { log.AddResultLine(line); });
  queue.Flush([&](const std::string& line) { log.AddResultLine(line); });  // finds it empty
  EXPECT_THAT(LinesOf(log.Lines()), ElementsAre("one", "two", "three"));
  queue.Queue("four");
  EXPECT_EQ(wakes, 2);
}

// The window clears its wake-up before it goes: from then on no wake-up may
// reach it, not even one a worker had started before the clearing.
TEST(LineQueueTest, NoWakeUpRunsOnceClearingItHasReturned) {
  station::TLineQueue queue;
  std::atomic<int> cleared{-1};  // the last wake-up cleared
  std::atomic<int> late{0};
  std::atomic<bool> stop{false};
  // Posting to the window takes a moment; so does a worker taking up a new
  // wake-up.
  auto moment = [] {
    // The counter is atomic so that the compiler keeps the loop, which otherwise does nothing and
    // could be removed.
    for (std::atomic<int> spin{0}; spin.load(std::memory_order_relaxed) < 200;)
      spin.fetch_add(1, std::memory_order_relaxed);
  };
  std::thread worker([&] {
    while (!stop) {
      queue.Queue("line");
      queue.Flush([](const std::string&) {});  // empty again, so the next line wakes
    }
  });
  for (int i = 0; i < 200'000; ++i) {
    queue.SetWake([&, i] {
      moment();
      if (cleared >= i) ++late;  // still running once clearing it returned
    });
    // Gives the worker time to start this round's wake-up, so that the clearing often meets one
    // under way.
    moment();
    queue.SetWake(nullptr);
    cleared = i;
  }
  stop = true;
  worker.join();
  EXPECT_EQ(late, 0);
}

// The banner starts out idle, so the first call paints nothing and the list begins with PASS; the
// empty caption after it is the return to idle.
TEST(BannerTest, RepeatedStateRepaintsNothing) {
  station::TBanner banner;
  std::vector<std::string> painted;
  banner.Show = [&](const station::TBannerLook& look) { painted.push_back(look.Caption); };
  banner.SetStatus(station::tsIdle);
  banner.SetStatus(station::tsPassed);
  banner.SetStatus(station::tsPassed);
  banner.SetStatus(station::tsIdle);
  banner.SetStatus(station::tsTesting);
  banner.SetStatus(station::tsFailed);
  EXPECT_THAT(painted, ElementsAre("PASS", "", "Testing...", "FAIL"));
  EXPECT_EQ(banner.BannerState(), station::tsFailed);
}

// Idle takes the system's colours, so only the other three looks have fixed ones to compare.
TEST(BannerTest, FourLooks) {
  using station::BannerLook;
  using station::TRgb;
  EXPECT_TRUE(BannerLook(station::tsIdle).SystemColours);
  EXPECT_EQ(BannerLook(station::tsTesting).Background, (TRgb{0, 0, 255}));
  EXPECT_EQ(BannerLook(station::tsTesting).Text, (TRgb{255, 255, 255}));
  EXPECT_EQ(BannerLook(station::tsPassed).Background, (TRgb{0, 255, 0}));
  EXPECT_EQ(BannerLook(station::tsPassed).Text, (TRgb{0, 0, 0}));
  EXPECT_EQ(BannerLook(station::tsFailed).Background, (TRgb{255, 0, 0}));
  EXPECT_EQ(BannerLook(station::tsFailed).Text, (TRgb{255, 255, 255}));
  EXPECT_STREQ(BannerLook(station::tsFailed).Caption, "FAIL");
}

}  // namespace
