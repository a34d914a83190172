// Bench and stream set-ups on the simulated bench, shared by the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "SimBench.h"

namespace support {

// A board in a slot: a bench is a list of them.
struct TSlot {
  int Index;
  sim::TBoardSpec Board;
};

// Empties the bench, then plugs these boards (no cable).
void PlugBench(const std::vector<TSlot>& slots);

enum class TClockEnd { ceSender, ceReceiver, ceNone, ceBoth };

// Opens `writer` to send and `reader` to receive, with the clock generated
// where `clock` says. Returns the first failing library code, or 0.
uint32_t OpenStreamPair(int writer, int reader, TClockEnd clock = TClockEnd::ceSender);

// The pattern the station streams: 0x0000 on even words, 0xFFFF on odd ones.
std::vector<uint16_t> AlternatingPattern(size_t words);

// Sends 256-word frames from its own thread until a call fails, counting the
// frames that went in whole.
class TFrameFiller {
 public:
  explicit TFrameFiller(int writer);
  ~TFrameFiller();
  int Frames() const { return Frames_.load(); }
  uint32_t LastError() const { return LastError_.load(); }
  void Join();

 private:
  std::atomic<int> Frames_{0};
  std::atomic<uint32_t> LastError_{0};
  std::thread Thread_;
};

}  // namespace support
