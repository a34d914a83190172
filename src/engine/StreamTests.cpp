/*
 * Keeps the table of streaming tests in step with the detected boards and the chosen clock, and
 * puts it into words for the result log. The table starts with zeros as board indexes, so the
 * devices must be assigned before a stream uses an entry.
 */
#include "StreamTests.h"

#include "devices/Detection.h"
#include "shell/Logs.h"

namespace station {

void AssignDevices(TStreamTests& plan, int n, int32_t refIndex, int32_t uutIndex) {
  TTestEntry& e = plan.TestTable[static_cast<size_t>(n)];
  e.Reader = StreamsFromReference(n) ? uutIndex : refIndex;
  e.Writer = StreamsFromReference(n) ? refIndex : uutIndex;
}

void AssignAllDevices(TStreamTests& plan, int32_t refIndex, int32_t uutIndex) {
  for (int n = 0; n < kTestCount; ++n) AssignDevices(plan, n, refIndex, uutIndex);
}

void SetTestClocks(TStreamTests& plan, int32_t mhz) {
  // mhz must not be 0: that would wipe the mark of which board clocks, and later calls would pass
  // the entry by.
  for (auto& e : plan.TestTable) {
    if (e.ReaderClock != 0) e.ReaderClock = mhz;
    if (e.WriterClock != 0) e.WriterClock = mhz;
  }
}

std::string ClockSourceText(int32_t clock) {
  return clock == 0 ? "" : " (" + std::to_string(clock) + "MHz clock source)";
}

// Test 2 at 12 MHz reads "Test 2 => Reference board writing to test board (12MHz clock source)."
std::string DescribeTest(const TTestEntry& e, int n, bool fromReference) {
  return "Test " + std::to_string(n) + (fromReference ? " => Reference board" : " => Test board") +
         ClockSourceText(e.WriterClock) + (fromReference ? " writing to test board" : " writing to reference board") +
         ClockSourceText(e.ReaderClock) + ".";
}

void ShowTestDescriptions(TStreamTests& plan, const TDetection& detection, TResultLog& log) {
  plan.DescriptionsShown = true;
  for (int n = 0; n < kTestCount; ++n) {
    AssignDevices(plan, n, detection.RefIndex, detection.UutIndex);
    log.AddResultLine(DescribeTest(plan.TestTable[static_cast<size_t>(n)], n, StreamsFromReference(n)));
  }
  log.AddResultLine("Streaming Size: " + std::to_string(kStreamWords) + " words");
}

int RunListTestNumber(const std::string& item) {
  // Shorter items and other characters give 0. One digit is read, so "Test 12" gives 1.
  return item.size() >= 6 && item[5] >= '0' && item[5] <= '9' ? item[5] - '0' : 0;
}

}  // namespace station
