// The device host's cost, turn about with the calls made in this process:
// - one short call (DIO_ReadAll), in process, through the host in this
//   process, and through the host as a process of its own;
// - frames of 65536 words received through the host process, in MB/s;
// - a whole run (every box ticked, tests 0 to 3, the FIFO check, on the real
//   clock) in process and through the host in this process, as a ratio;
// - the time from the host's death to a pending call's 1617, and to the
//   boards' being detected again;
// - the time from a call's limit to its 1617 (the client ends the host), and
//   to the boards' being detected again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>

#include "client/HostClient.h"
#include "client/HostProcess.h"
#include "HostLoopback.h"
#include "SimBench.h"
#include "StationFixture.h"
#include "devices/TorvelApi.h"

namespace {

using Clock = std::chrono::steady_clock;

host::THostClient::TStart HostProcess() {
  return [](std::string& why) { return host::StartHostProcess(STATION_DEVICE_HOST_PROGRAM, {}, why); };
}

void BM_ReadAll(benchmark::State& state) {
  sim::ResetToDefault();
  std::unique_ptr<support::THostLoopback> loopback;
  std::unique_ptr<host::THostClient> process;
  if (state.range(0) == 1) loopback = std::make_unique<support::THostLoopback>();
  if (state.range(0) == 2) {
    process = std::make_unique<host::THostClient>(HostProcess());
    support::RouteBenchThrough(process.get());
  }
  uint32_t data = 0;
  for (auto _ : state) benchmark::DoNotOptimize(DIO_ReadAll(1, &data));
  if (process) support::RouteBenchThrough(nullptr);
  state.SetLabel(state.range(0) == 0 ? "in process" : state.range(0) == 1 ? "host in this process" : "host process");
}
BENCHMARK(BM_ReadAll)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The board under test sends 65536-word frames on its own clock; the
// reference board receives them through the host process.
void BM_FramesThroughTheHostProcess(benchmark::State& state) {
  host::THostClient client(HostProcess());
  double rate = 40e6, none = 0;
  client.StreamOpen(0, torvel::kStreamReceive);
  client.StreamOpen(1, torvel::kStreamSend);
  client.StreamSetClocks(0, &none, &none);
  client.StreamSetClocks(1, &none, &rate);
  std::vector<uint16_t> out(65536, 0x5A5A), in(65536);
  int64_t bytes = 0;
  for (auto _ : state) {
    auto sent = std::async(std::launch::async, [&] {
      uint32_t moved = 0;
      return client.StreamFrame(1, 65536, out.data(), &moved);
    });
    uint32_t moved = 0;
    client.StreamFrame(0, 65536, in.data(), &moved);
    sent.get();
    bytes += moved;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FramesThroughTheHostProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole runs, in process and through the host, turn about.
void BM_WholeRun(benchmark::State& state) {
  std::vector<double> plain, hosted;
  for (auto _ : state) {
    for (const bool throughTheHost : {false, true}) {
      sim::ResetToDefault();
      std::unique_ptr<support::THostLoopback> loopback;
      if (throughTheHost) loopback = std::make_unique<support::THostLoopback>();
      station::TSteadyClock clock;
      support::TStationRig rig(clock);
      rig.SetUpFullRun();
      const auto start = Clock::now();
      rig.Run(false);
      (throughTheHost ? hosted : plain)
          .push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      support::WaitForWorkersToEnd();
    }
  }
  std::sort(plain.begin(), plain.end());
  std::sort(hosted.begin(), hosted.end());
  state.counters["in_process_median_ms"] = plain[plain.size() / 2];
  state.counters["host_median_ms"] = hosted[hosted.size() / 2];
  state.counters["ratio"] = hosted[hosted.size() / 2] / plain[plain.size() / 2];
}
BENCHMARK(BM_WholeRun)->Iterations(7)->Unit(benchmark::kMillisecond);

// The host process killed with a frame call pending: until the call returns
// 1617, and until a detection's GetDevices sees the boards through a new host.
void BM_HostDeath(benchmark::State& state) {
  host::THostClientOptions options;
  options.FirstBackOff = std::chrono::milliseconds(1);
  host::THostClient client(HostProcess(), options);
  std::vector<double> failed, back;
  for (auto _ : state) {
    while (client.GetDevices() != 0b11u) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client.StreamOpen(0, torvel::kStreamReceive);
    std::vector<uint16_t> frame(256);
    auto pending = std::async(std::launch::async, [&] {
      uint32_t moved = 0;
      return client.StreamFrame(0, 256, frame.data(), &moved);  // no sender: it waits
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto died = Clock::now();
    client.EndHost();
    pending.get();
    failed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - died).count());
    while (client.GetDevices() != 0b11u) std::this_thread::sleep_for(std::chrono::microseconds(200));
    back.push_back(std::chrono::duration<double, std::milli>(Clock::now() - died).count());
  }
  std::sort(failed.begin(), failed.end());
  std::sort(back.begin(), back.end());
  state.counters["to_1617_median_ms"] = failed[failed.size() / 2];
  state.counters["to_boards_again_median_ms"] = back[back.size() / 2];
}
BENCHMARK(BM_HostDeath)->Iterations(9)->Unit(benchmark::kMillisecond);

// A frame call that waits past its limit (200 ms here; no sender, so it
// never moves): the client ends the host. From the limit to the call's
// 1617, and to a detection's GetDevices seeing the boards through a new host.
void BM_CallPastItsLimit(benchmark::State& state) {
  host::THostClientOptions options;
  options.FirstBackOff = std::chrono::milliseconds(1);
  options.Limits.StreamRules = std::chrono::milliseconds(200);
  options.Limits.FrameMargin = std::chrono::milliseconds(0);
  options.Limits.SlowestWordsPerSecond = 1e12;
  host::THostClient client(HostProcess(), options);
  std::vector<double> failed, back;
  for (auto _ : state) {
    while (client.GetDevices() != 0b11u) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client.StreamOpen(0, torvel::kStreamReceive);
    std::vector<uint16_t> frame(256);
    uint32_t moved = 0;
    const auto called = Clock::now();
    client.StreamFrame(0, 256, frame.data(), &moved);
    const auto limit = called + options.Limits.Frame(256);
    failed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - limit).count());
    while (client.GetDevices() != 0b11u) std::this_thread::sleep_for(std::chrono::microseconds(200));
    back.push_back(std::chrono::duration<double, std::milli>(Clock::now() - limit).count());
  }
  std::sort(failed.begin(), failed.end());
  std::sort(back.begin(), back.end());
  state.counters["limit_to_1617_median_ms"] = failed[failed.size() / 2];
  state.counters["limit_to_1617_max_ms"] = failed.back();
  state.counters["limit_to_boards_again_median_ms"] = back[back.size() / 2];
}
BENCHMARK(BM_CallPastItsLimit)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
