// The simulator's stream path: how fast words cross from a sending thread
// to a receiving thread, and how fast 256-word frames fill the path.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "SimBench.h"
#include "devices/TorvelApi.h"

namespace {

constexpr int kRef = 0;
constexpr int kUut = 1;

void OpenPair(int writer, int reader) {
  double clock = 1024.0, none = 0.0;
  DIO_StreamOpen(writer, torvel::kStreamSend);
  DIO_StreamOpen(reader, torvel::kStreamReceive);
  DIO_StreamSetClocks(writer, &none, &clock);
  DIO_StreamSetClocks(reader, &none, &none);
}

// One station-sized stream per iteration: 65536 words sent in one call,
// received as four 16384-word frames on another thread.
void BM_StreamWordsBetweenThreads(benchmark::State& state) {
  sim::ResetToDefault();
  sim::SetTracing(false);
  const bool bigSender = state.range(0) != 0;
  const int writer = bigSender ? kUut : kRef;
  const int reader = bigSender ? kRef : kUut;
  OpenPair(writer, reader);
  std::vector<uint16_t> out(65536, 0xA5A5), in(65536);
  for (auto _ : state) {
    std::thread sender([&] {
      uint32_t bytes = 0;
      DIO_StreamFrame(writer, 65536, out.data(), &bytes);
    });
    for (int frame = 0; frame < 4; ++frame) {
      uint32_t bytes = 0;
      DIO_StreamFrame(reader, 16384, in.data() + frame * 16384, &bytes);
    }
    sender.join();
  }
  state.SetItemsProcessed(state.iterations() * 65536);
  state.SetLabel(bigSender ? "128 KiB sender" : "8 KiB sender");
}
BENCHMARK(BM_StreamWordsBetweenThreads)->Arg(1)->Arg(0)->UseRealTime();

// The FIFO check's fill: 256-word frames into a receiver that does not read,
// until the path of two 8 KiB boards is full (39 frames); then emptied.
void BM_FillFrames(benchmark::State& state) {
  sim::Reset();
  sim::Plug(kRef, sim::ReferenceBoard());
  sim::Plug(kUut, sim::TestBoard(0x800F));
  sim::Connect(kRef, kUut);
  sim::SetTracing(state.range(0) != 0);
  OpenPair(kUut, kRef);
  DIO_StreamClose(kRef);
  std::vector<uint16_t> frame(256, 0);
  for (auto _ : state) {
    for (int i = 0; i < 39; ++i) {
      uint32_t bytes = 0;
      DIO_StreamFrame(kUut, 256, frame.data(), &bytes);
    }
    state.PauseTiming();
    // The sender first: emptying the receiver would let the sender refill it.
    TORVEL_ClearFIFO(kUut, 1);
    TORVEL_ClearFIFO(kRef, 1);
    sim::ClearTrace();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 39);
  state.SetLabel(state.range(0) ? "traced" : "untraced");
}
BENCHMARK(BM_FillFrames)->Arg(1)->Arg(0);

}  // namespace
