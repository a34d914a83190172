// How long a device call may take before the station takes it for frozen in
// the driver. Through the device host, a call past its limit ends the host,
// which frees every call; in the station's own process nothing can free it,
// and the station says which call it is stuck in.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace station {

struct TCallLimits {
  // A call that crosses USB once: a DIO read or write, a configuration, a
  // stream's open, close or clocks, a FIFO clear, a device's close or its
  // product id, and detection's calls. Each takes a few milliseconds on a
  // board; a thousand times that is no slow board but a frozen driver.
  std::chrono::milliseconds UsbCall{5000};

  // A frame call moves its words at the stream's clock, and the station's
  // own rules wait for a frame a long time: a streaming test 32 s before it
  // declares a lock-up (its closes then free the frame, or end the host a
  // second later), the FIFO check's fill 32 s, and 4 s each frame read back
  // while the fill's last frame waits for room. A frame may therefore stay
  // in the library for the longest of those rules...
  std::chrono::milliseconds StreamRules{36000};
  // ...or for as long as its words take at the slowest clock the station
  // sets: the track bar's 1, passed to the library as 1024.
  double SlowestWordsPerSecond = 1024;
  // Whichever is longer, and then this much more.
  std::chrono::milliseconds FrameMargin{10000};

  // The limit of a frame call of `words` words.
  std::chrono::milliseconds Frame(uint32_t words) const {
    const auto atTheSlowestClock =
        std::chrono::milliseconds(static_cast<int64_t>(1000.0 * static_cast<double>(words) / SlowestWordsPerSecond));
    return std::max(atTheSlowestClock, StreamRules) + FrameMargin;
  }
};

// A limit as a message gives it: "5 s", "1.5 s", "200 ms".
inline std::string LimitText(std::chrono::milliseconds limit) {
  const int64_t ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  if (ms < 1000) return std::to_string(ms) + " ms";
  const int64_t tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace station
