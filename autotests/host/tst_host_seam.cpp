// The device host is an exact seam: each call's bad inputs give the station
// the same results and outputs through the host as from the library in the
// station's own process, refusals included.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DeviceRoute.h"
#include "HostLoopback.h"
#include "SimBench.h"
#include "devices/DeviceTable.h"

namespace {

// A call, made through a table of the device functions: its result and
// every output, as text.
struct TSeamCase {
  // Must be unique and made of letters, digits and underscores, because the suite turns it into
  // the test's name: "ReadAllIndex32" runs as
  // Calls/SeamTest.BadInputGivesTheSameThroughTheHost/ReadAllIndex32.
  const char* Name;
  // Runs twice in a test, once for each table, so it has to set up its own inputs on each call.
  // Anything kept from the first run could make the two texts differ, or agree, for the wrong
  // reason.
  std::function<std::string(const torvel::TDeviceTable&)> Call;
};
// gtest finds this by its name and argument type. Without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const TSeamCase& c, std::ostream* os) { *os << c.Name; }

// Puts the result into the text, so that one string comparison covers the code and the outputs
// together.
std::string Code(uint32_t code) { return "code " + std::to_string(code); }

class SeamTest : public testing::TestWithParam<TSeamCase> {
 protected:
  // The bench outlives a single test, so it is reset on both sides: no case starts from what
  // another left, and nothing leaks into later suites.
  void SetUp() override { sim::ResetToDefault(); }
  void TearDown() override { sim::ResetToDefault(); }
};

// No expected codes are written down. The answer in this process is the reference, so a change in
// how the library refuses an input needs no change here as long as the host follows it.
TEST_P(SeamTest, BadInputGivesTheSameThroughTheHost) {
  const TSeamCase& c = GetParam();
  const std::string inProcess = c.Call(sim::BenchDevices());
  // The first call may have changed the bench, as a close or a clear can. Both calls must start
  // from the same state, or a difference would say nothing about the host.
  sim::ResetToDefault();
  std::string throughTheHost;
  {
    // The route through the host is wanted for the second call alone, so the loopback lives in a
    // block of its own, and the text is declared outside to outlast it.
    support::THostLoopback loopback;
    throughTheHost = c.Call(torvel::LinkedDevices());  // the exported names, routed through the host
  }
  EXPECT_EQ(throughTheHost, inProcess);
}

using D = const torvel::TDeviceTable&;

// Each case keeps the inputs it is not about usable, so that a refusal comes from the one thing
// its name tells. Outputs start at a value that shows whether they were written.
INSTANTIATE_TEST_SUITE_P(
    Calls, SeamTest,
    testing::Values(TSeamCase{"ReadAllIndexBelowZero",
                              [](D d) {
                                // Starts at 7 so that an untouched output can be told from one set
                                // to zero. If the library leaves it alone the text ends in "data
                                // 7"; a host that copied back a zero would give "data 0" and fail.
                                uint32_t data = 7;
                                return Code(d.ReadAll(-1, &data)) + " data " + std::to_string(data);
                              }},
                    TSeamCase{"ReadAllIndex32",
                              [](D d) {
                                uint32_t data = 7;
                                return Code(d.ReadAll(32, &data)) + " data " + std::to_string(data);
                              }},
                    TSeamCase{"ReadAllEmptySlot",
                              [](D d) {
                                uint32_t data = 7;
                                return Code(d.ReadAll(5, &data)) + " data " + std::to_string(data);
                              }},
                    TSeamCase{"ReadAllIntoNull", [](D d) { return Code(d.ReadAll(1, nullptr)); }},
                    TSeamCase{"WriteAllFromNull", [](D d) { return Code(d.WriteAll(1, nullptr)); }},
                    TSeamCase{"WriteAllIndex40",
                              [](D d) {
                                // A real value behind a real pointer, which leaves the index as
                                // the only bad input.
                                uint32_t data = 1;
                                return Code(d.WriteAll(40, &data));
                              }},
                    TSeamCase{"ConfigureExNullMasks",
                              [](D d) {
                                // Only the middle pointer is given. The two nulls around it have
                                // to lead to the same result through the host, where a pointer
                                // itself means nothing to the other side.
                                uint32_t data = 0xFFFFFFFF;
                                return Code(d.ConfigureEx(1, nullptr, &data, nullptr));
                              }},
                    TSeamCase{"QueryDeviceInfoIndex32",
                              [](D d) {
                                // Of the five outputs only this one is asked for. The nulls check
                                // that outputs nobody wants are treated alike both ways.
                                uint32_t pid = 9;
                                return Code(d.QueryDeviceInfo(32, &pid, nullptr, nullptr, nullptr, nullptr)) + " pid " +
                                       std::to_string(pid);
                              }},
                    TSeamCase{"QueryDeviceInfoNameCutToItsBuffer",
                              [](D d) {
                                // Four dots and the terminating zero fill the five bytes, and the
                                // size passed in is 5. The buffer is a valid string even if the
                                // call leaves it alone, so it can be put into the text in either
                                // case.
                                char name[5] = "....";
                                uint32_t size = sizeof name;
                                const uint32_t code = d.QueryDeviceInfo(1, nullptr, &size, name, nullptr, nullptr);
                                return Code(code) + " name " + name + " size " + std::to_string(size);
                              }},
                    TSeamCase{"EepromLookupOfAHugeSize",
                              [](D d) {
                                // The buffer is truly as long as the size passed, so the library
                                // may read all 100000 bytes in this process without running past
                                // it.
                                std::vector<uint8_t> bytes(100000, 0);
                                return "index " + std::to_string(d.GetDeviceByEEPROMData(0, 100000, bytes.data()));
                              }},
                    TSeamCase{"EepromLookupOfNull",
                              [](D d) { return "index " + std::to_string(d.GetDeviceByEEPROMData(0, 4, nullptr)); }},
                    TSeamCase{"EepromLookupPastTheEnd",
                              [](D d) {
                                static uint8_t marker[4] = {0x01, 0xD0, 0x01, 0x61};
                                return "index " + std::to_string(d.GetDeviceByEEPROMData(250, 4, marker));
                              }},
                    TSeamCase{"FrameOfNoWords",
                              [](D d) {
                                // The buffer is real though no words are asked for, so the zero
                                // count is what is tested. The 5 shows whether the byte count is
                                // written in that case.
                                uint16_t word = 0;
                                uint32_t bytes = 5;
                                return Code(d.StreamFrame(1, 0, &word, &bytes)) + " bytes " + std::to_string(bytes);
                              }},
                    TSeamCase{"FrameIntoNull",
                              [](D d) {
                                // The opposite of a missing count: 16 words are asked for with
                                // nowhere to put them, while the byte count can still be reported
                                // and compared.
                                uint32_t bytes = 5;
                                return Code(d.StreamFrame(1, 16, nullptr, &bytes)) + " bytes " + std::to_string(bytes);
                              }},
                    TSeamCase{"FrameWithoutItsCount",
                              [](D d) {
                                // With no place for the byte count, the code is all there is to
                                // compare.
                                uint16_t words[16] = {};
                                return Code(d.StreamFrame(1, 16, words, nullptr));
                              }},
                    TSeamCase{"FrameOnAClosedStream",
                              [](D d) {
                                // Buffer and count are both good, and nothing opens the stream
                                // after the reset, so the stream's state is what the call has to
                                // answer for.
                                uint16_t words[16] = {};
                                uint32_t bytes = 5;
                                return Code(d.StreamFrame(1, 16, words, &bytes)) + " bytes " + std::to_string(bytes);
                              }},
                    TSeamCase{"ClocksFromNull", [](D d) { return Code(d.StreamSetClocks(1, nullptr, nullptr)); }},
                    TSeamCase{"ClocksNotANumber",
                              [](D d) {
                                // NaN fails every ordered comparison, so a check such as "below
                                // the lowest or above the highest" does not catch it. Whatever the
                                // library makes of it, the host must make the same.
                                double receive = std::nan(""), send = 0;
                                return Code(d.StreamSetClocks(1, &receive, &send));
                              }},
                    TSeamCase{"ClearFifoInMode7", [](D d) { return Code(d.ClearFIFO(1, 7)); }},
                    TSeamCase{"ClearFifoIndexBelowZero", [](D d) { return Code(d.ClearFIFO(-3, 1)); }},
                    TSeamCase{"StreamOpenIndex99", [](D d) { return Code(d.StreamOpen(99, 0)); }},
                    TSeamCase{"CloseIndex32", [](D d) { return Code(d.CloseDevice(32)); }},
                    TSeamCase{"CloseEmptySlot", [](D d) { return Code(d.CloseDevice(9)); }}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
