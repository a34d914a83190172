// Static levels across the cable, as the slow pattern test sees them.
#include <gtest/gtest.h>

#include <functional>

#include "SimBench.h"
#include "devices/TorvelApi.h"

namespace {

// Checks which levels two cabled boards read when each drives some of the four ports. A case
// resets the bench, applies its fault, then lets WriteAndRead configure both boards, write one
// pattern from both and read both back. Bit n of the out and tristate masks selects port A, B, C
// or D, which is byte n of the 32-bit word. A line that nobody drives reads as one, and the
// expected values build on that.
constexpr int kRef = 0;
constexpr int kUut = 1;

struct TLevels {
  uint32_t Ref;
  uint32_t Uut;
  bool operator==(const TLevels&) const = default;
};

void PrintTo(const TLevels& l, std::ostream* os) {
  *os << std::hex << "{Ref 0x" << l.Ref << ", Uut 0x" << l.Uut << "}";
}

// Both boards configured as in one direction of the slow test, both write
// `pattern`, both read back.
TLevels WriteAndRead(uint8_t uutOut, uint8_t refOut, uint32_t pattern) {
  uint32_t data = 0xFFFFFFFF;
  uint8_t tri = 0x00;
  // Both boards are configured before either writes, and both are written before either is read,
  // so the levels belong to the final state. EXPECT is used because ASSERT needs a function
  // returning void.
  EXPECT_EQ(DIO_ConfigureEx(kUut, &uutOut, &data, &tri), 0u);
  EXPECT_EQ(DIO_ConfigureEx(kRef, &refOut, &data, &tri), 0u);
  EXPECT_EQ(DIO_WriteAll(kUut, &pattern), 0u);
  EXPECT_EQ(DIO_WriteAll(kRef, &pattern), 0u);
  TLevels levels{0, 0};
  EXPECT_EQ(DIO_ReadAll(kRef, &levels.Ref), 0u);
  EXPECT_EQ(DIO_ReadAll(kUut, &levels.Uut), 0u);
  return levels;
}

struct TDioCase {
  const char* Name;
  std::function<void()> Fault;
  uint8_t UutOut, RefOut;
  uint32_t Pattern;
  TLevels Expected;
};
void PrintTo(const TDioCase& c, std::ostream* os) { *os << c.Name; }

class StaticPatternTest : public testing::TestWithParam<TDioCase> {};

TEST_P(StaticPatternTest, ReadsTheLevelsOfTheLines) {
  sim::ResetToDefault();
  GetParam().Fault();
  EXPECT_EQ(WriteAndRead(GetParam().UutOut, GetParam().RefOut, GetParam().Pattern), GetParam().Expected);
}

// Calling an empty std::function would throw, so cases without a fault need a callable that does
// nothing.
const auto kNoFault = [] {};

// The fault masks are given as high bits, then low bits. A stuck reader changes only its own
// board's result, a stuck driver changes both. Without the cable and with pattern 0, the reference
// sees its own D low and the rest as ones, 0x00FFFFFF, and the board under test the reverse,
// 0xFF000000.
INSTANTIATE_TEST_SUITE_P(
    Benches, StaticPatternTest,
    testing::Values(
        // Board under test drives A-C, reference drives D.
        TDioCase{"UutToRefClean", kNoFault, 0x07, 0x08, 0x5A3C0F81, {0x5A3C0F81, 0x5A3C0F81}},
        TDioCase{"RefToUutClean", kNoFault, 0x08, 0x07, 0xA5C3F07E, {0xA5C3F07E, 0xA5C3F07E}},
        TDioCase{"RefReadsLineZeroLow",
                 [] { sim::SetReadStuck(kRef, 0, 0x1); },
                 0x07,
                 0x08,
                 0x01010101,
                 {0x01010100, 0x01010101}},
        TDioCase{"UutReadsLineHigh",
                 [] { sim::SetReadStuck(kUut, 0x80000000, 0); },
                 0x07,
                 0x08,
                 0,
                 {0x00000000, 0x80000000}},
        TDioCase{
            "UutDriverStuckHigh", [] { sim::SetDriveStuck(kUut, 0x20, 0); }, 0x07, 0x08, 0, {0x00000020, 0x00000020}},
        TDioCase{"RefDriverStuckLowOnD",
                 [] { sim::SetDriveStuck(kRef, 0, 0x01000000); },
                 0x07,
                 0x08,
                 0xFFFFFFFF,
                 {0xFEFFFFFF, 0xFEFFFFFF}},
        TDioCase{"StuckDriverOnUndrivenLineDoesNothing",
                 [] { sim::SetDriveStuck(kUut, 0, 0x01000000); },
                 0x07,
                 0x08,
                 0xFFFFFFFF,
                 {0xFFFFFFFF, 0xFFFFFFFF}},
        TDioCase{"NoCableEachBoardSeesOnlyItself",
                 [] { sim::Disconnect(); },
                 0x07,
                 0x08,
                 0x00000000,
                 {0x00FFFFFF, 0xFF000000}},
        TDioCase{"BothDrivingAPortReadTheAnd", kNoFault, 0x01, 0x01, 0x0000000F, {0xFFFFFF0F, 0xFFFFFF0F}},
        TDioCase{"NobodyDrivingReadsOnes", kNoFault, 0x00, 0x00, 0x00000000, {0xFFFFFFFF, 0xFFFFFFFF}}),
    [](const auto& info) { return info.param.Name; });

// There is no DIO_WriteAll here: the data given to DIO_ConfigureEx reaches the lines by itself. A
// set tristate bit wins over the out bit of the same port, so clearing bit 0 pulls only port A
// low, giving 0xFFFFFF00.
TEST(StaticPatternTest, TristatedOutputDoesNotDrive) {
  sim::ResetToDefault();
  uint8_t out = 0x0F, tri = 0x0F;
  uint32_t data = 0;
  ASSERT_EQ(DIO_ConfigureEx(kUut, &out, &data, &tri), 0u);
  uint32_t level = 0;
  ASSERT_EQ(DIO_ReadAll(kRef, &level), 0u);
  EXPECT_EQ(level, 0xFFFFFFFFu);
  tri = 0x0E;  // port A driven again
  ASSERT_EQ(DIO_ConfigureEx(kUut, &out, &data, &tri), 0u);
  ASSERT_EQ(DIO_ReadAll(kRef, &level), 0u);
  EXPECT_EQ(level, 0xFFFFFF00u);
}

}  // namespace
