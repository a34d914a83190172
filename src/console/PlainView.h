// The station's view without a window: the whole job's choices (every check
// box, tests 0 to 3, the clock at 1 MHz) or a plan's, and what the station
// shows kept as plain fields. Its message pump brings the workers' lines in.
#pragma once

#include <functional>

#include "engine/StationView.h"
#include "plan/RunPlan.h"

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
  bool CheckDioConfig() const override { return Choices.CheckDioConfig; }
  bool CheckSlowDio() const override { return Choices.CheckSlowDio; }
  bool CheckFifoSize() const override { return Choices.CheckFifoSize; }
  int ClockMhz() const override { return Choices.ClockMhz; }
  int TestNumber() const override { return 0; }
  std::vector<std::string> RunListItems() const override {
    std::vector<std::string> items;
    for (int n : Choices.Tests) items.push_back("Test " + std::to_string(n));
    return items;
  }
  std::string SerialNumber() const override { return {}; }
  std::string DecimalSeparator() const override { return "."; }

  // The whole job, unless a plan says otherwise.
  TRunPlan Choices{"", true, true, true, false, 1, {0, 1, 2, 3}, ""};
  std::string DetRefLabel, DetTestLabel;
  bool RunAllEnabled = false;
  std::function<void()> Pump;  // set by the program
};

}  // namespace station
