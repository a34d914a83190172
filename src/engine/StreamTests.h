// The four streaming tests: who sends, who receives, who clocks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace station {

class TResultLog;
struct TDetection;

struct TTestEntry {
  int32_t Reader;       // board that receives the stream
  int32_t ReaderClock;  // 0: the receiver does not clock; else its clock in MHz
  int32_t Writer;       // board that sends the stream
  int32_t WriterClock;  // 0: the sender does not clock; else its clock in MHz
};

constexpr int kTestCount = 4;
constexpr int kStreamWords = 65536;

// The clock fields start as flags; a non-zero one later holds the clock, a
// zero one never changes, so which board clocks is fixed per test.
struct TStreamTests {
  std::array<TTestEntry, kTestCount> TestTable{{
      {0, 1, 0, 0},  // 0: board under test -> reference, receiver clocks
      {0, 0, 0, 1},  // 1: board under test -> reference, sender clocks
      {0, 1, 0, 0},  // 2: reference -> board under test, receiver clocks
      {0, 0, 0, 1},  // 3: reference -> board under test, sender clocks
  }};
  bool DescriptionsShown = false;
};

// Tests 2 and 3 (bit 1 of the number) stream from the reference board.
constexpr bool StreamsFromReference(int n) { return (n & 2) != 0; }

void AssignDevices(TStreamTests& plan, int n, int32_t refIndex, int32_t uutIndex);
void AssignAllDevices(TStreamTests& plan, int32_t refIndex, int32_t uutIndex);
// Every non-zero clock field becomes `mhz`.
void SetTestClocks(TStreamTests& plan, int32_t mhz);

std::string ClockSourceText(int32_t clock);
std::string DescribeTest(const TTestEntry& entry, int n, bool fromReference);

// Writes the four descriptions and the streaming size, once after start or
// after a clock change.
void ShowTestDescriptions(TStreamTests& plan, const TDetection& detection, TResultLog& log);

// "Test 2" -> 2: the sixth character read as a digit.
int RunListTestNumber(const std::string& item);

}  // namespace station
