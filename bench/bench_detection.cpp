// One idle detection pass on the default simulated bench. Ten passes a
// second cost this time ten times over each second.
#include <benchmark/benchmark.h>

#include "SimBench.h"
#include "devices/Detection.h"

namespace {

void BM_DetectionPass(benchmark::State& state) {
  sim::ResetToDefault();
  sim::SetTracing(false);
  station::TDetection detection;
  for (auto _ : state) benchmark::DoNotOptimize(station::DetectBoards(detection));
}
BENCHMARK(BM_DetectionPass);

}  // namespace
