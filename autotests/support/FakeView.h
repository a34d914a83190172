// A plain stand-in for the station's window: records what the station
// shows and answers the operator's choices from its fields.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/StationView.h"

namespace support {

class TFakeView : public station::TStationView {
 public:
  void ShowDetection(const std::string& ref, const std::string& test) override {
    DetRefLabel = ref;
    DetTestLabel = test;
  }
  void SetRunAllEnabled(bool enabled) override { RunAllEnabled = enabled; }
  void ShowClockMhz(int mhz) override { Label4 = std::to_string(mhz) + " MHz"; }
  void SetTimerEnabled(bool enabled) override { TimerEnabled = enabled; }
  void SetRunning(bool running) override { Running = running; }
  void ProcessMessages() override {
    ++MessagePumps;
    RunningWhilePumping = Running && !TimerEnabled;
    if (Pump) Pump();
    if (OnPump) OnPump();
  }
  bool CheckDioConfig() const override { return DioConfig; }
  bool CheckSlowDio() const override { return SlowDio; }
  bool CheckFifoSize() const override { return FifoSize; }
  int ClockMhz() const override { return Clock; }
  int TestNumber() const override { return Single; }
  std::vector<std::string> RunListItems() const override { return RunList; }
  std::string SerialNumber() const override { return Serial; }
  std::string DecimalSeparator() const override { return Separator; }

  std::string DetRefLabel = "DetRefLabel", DetTestLabel = "DetTestLabel", Label4 = "MHz";
  bool RunAllEnabled = true, TimerEnabled = true, Running = false;
  int MessagePumps = 0;
  bool RunningWhilePumping = false;  // controls inert, detection off
  // What the window's posted flushes do; set by the station rig.
  std::function<void()> Pump;
  // A test's hand on the bench at a moment of its choosing during a run,
  // for instance releasing a stalled stream after five seconds.
  std::function<void()> OnPump;

  bool DioConfig = false, SlowDio = false, FifoSize = false;
  int Clock = 1;
  int Single = 0;
  std::vector<std::string> RunList;
  std::string Separator = ".";
  std::string Serial;
};

}  // namespace support
