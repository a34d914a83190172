/*
 * Sets up boards and streams on the simulated bench through the device library's calls, and keeps
 * a stream fed from a background thread.
 */
#include "SimStreams.h"

#include "devices/TorvelApi.h"

namespace support {

void PlugBench(const std::vector<TSlot>& slots) {
  sim::Reset();
  for (const auto& slot : slots) sim::Plug(slot.Index, slot.Board);
}

uint32_t OpenStreamPair(int writer, int reader, TClockEnd clock) {
  double on = 1024.0, off = 0.0;
  double writerSend = (clock == TClockEnd::ceSender || clock == TClockEnd::ceBoth) ? on : off;
  double readerReceive = (clock == TClockEnd::ceReceiver || clock == TClockEnd::ceBoth) ? on : off;
  double zero = 0.0;
  // The braced list makes all four calls, in order, before the loop looks at a code. A failed open
  // therefore doesn't prevent the later calls; the first nonzero code is returned.
  for (uint32_t code :
       {DIO_StreamOpen(writer, torvel::kStreamSend), DIO_StreamOpen(reader, torvel::kStreamReceive),
        DIO_StreamSetClocks(writer, &zero, &writerSend), DIO_StreamSetClocks(reader, &readerReceive, &zero)})
    if (code != 0) return code;
  return 0;
}

std::vector<uint16_t> AlternatingPattern(size_t words) {
  std::vector<uint16_t> pattern(words);
  for (size_t i = 0; i < words; ++i) pattern[i] = (i % 2) ? 0xFFFF : 0x0000;
  return pattern;
}

TFrameFiller::TFrameFiller(int writer)
    : Thread_([this, writer] {
        std::vector<uint16_t> frame(256, 0);
        while (true) {
          uint32_t bytes = 0;
          const uint32_t code = DIO_StreamFrame(writer, 256, frame.data(), &bytes);
          if (code != 0) {
            LastError_ = code;
            return;
          }
          ++Frames_;
        }
      }) {}

// Blocks until the thread ends, which takes a failing frame call: the owner must see that the
// stream ends first.
TFrameFiller::~TFrameFiller() { Join(); }

void TFrameFiller::Join() {
  if (Thread_.joinable()) Thread_.join();
}

}  // namespace support
