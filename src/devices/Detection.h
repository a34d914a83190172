// Finding the reference board (by its EEPROM marker) and the board under
// test (by its product id) among the 32 device indices.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace station {

inline constexpr std::array<uint8_t, 4> RefMarker{0x01, 0xD0, 0x01, 0x61};

constexpr int32_t kTooManyBoards = -3;

struct TDetection {
  // No board until the first pass has looked: a run clicked before it must
  // not take index 0 for both boards and test a board against itself.
  int32_t RefIndex = -1;
  int32_t UutIndex = -1;
  bool UutCanRead = false;
  bool UutCanWrite = false;
  uint32_t UutPid = 0;  // as the pass read it, for the run's record
  // Starts outside 0..3 so that the first pass counts as a change.
  uint8_t LastDetectState = 4;
};

// What one pass shows on the window.
struct TDetectionPass {
  std::string DetRefLabel;
  std::string DetTestLabel;
  bool RunAllEnabled = false;
  bool StateChanged = false;
};

// One detection pass: closes all 32 indices, enumerates, and publishes the
// two indices and the board under test's capabilities in `detection`.
TDetectionPass DetectBoards(TDetection& detection);

}  // namespace station
