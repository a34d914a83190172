// A fresh station per test, on a bench the test chooses, with its logs as
// plain lines for whole-text comparison.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeView.h"
#include "SimBench.h"
#include "VirtualClock.h"
#include "station/Station.h"

namespace support {

std::vector<std::string> LinesOf(const station::TLogLines& store);

// Waits (real time, bounded) until no stream worker is left in the process,
// for instance once closing the devices has released abandoned ones.
bool WaitForWorkersToEnd();

struct TStationRig {
  // Starts the station on whatever bench is plugged in, on the virtual clock
  // or on the one given.
  TStationRig();
  explicit TStationRig(station::TClock& clock);
  // Brings in what workers queued, as the window does once a handler returns.
  void Flush();
  // A detection pass, then `fault` on the bench, then a click on one of the
  // run buttons; then the queued lines are brought in.
  void Run(bool single, const std::function<void()>& fault = {});
  // Ticks every check box and lists tests 0 to 3: the whole job.
  void SetUpFullRun();
  std::vector<std::string> ResultLines() const { return LinesOf(Station->ResultLog.Lines()); }
  std::vector<std::string> DetailLines() const { return LinesOf(Station->DetailLog.Lines()); }

  TFakeView View;
  TVirtualClock Clock;
  std::unique_ptr<station::TStation> Station;

 private:
  void Start(station::TClock& clock);
};

}  // namespace support
