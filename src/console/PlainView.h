// The station's view without a window: the whole job's choices (every check
// box, tests 0 to 3, the clock at 1 MHz), and what the station shows kept as
// plain fields. Its message pump brings the workers' lines in.
#pragma once

#include <functional>

#include "engine/StationView.h"

namespace station {

class TPlainView final : public TStationView {
 public:
  void ShowDetection(const std::string& refLabel, const std::string& testLabel) override {
    DetRefLabel = refLabel;
    DetTestLabel = testLabel;
  }
  void SetRunAllEnabled(bool enabled) override { RunAllEnabled = enabled; }
  void ShowClockMhz(int) override {}
  void SetTimerEnabled(bool) override {}
  void SetRunning(bool) override {}
  void ProcessMessages() override {
    if (Pump) Pump();
  }
  bool CheckDioConfig() const override { return true; }
  bool CheckSlowDio() const override { return true; }
  bool CheckFifoSize() const override { return true; }
  int ClockMhz() const override { return 1; }
  int TestNumber() const override { return 0; }
  std::vector<std::string> RunListItems() const override { return {"Test 0", "Test 1", "Test 2", "Test 3"}; }
  std::string SerialNumber() const override { return {}; }
  std::string DecimalSeparator() const override { return "."; }

  std::string DetRefLabel, DetTestLabel;
  bool RunAllEnabled = false;
  std::function<void()> Pump;  // set by the program
};

}  // namespace station
