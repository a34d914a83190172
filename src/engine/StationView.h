// What the station's logic needs of its window: the controls it writes and
// the operator's choices it reads. The Qt window implements it; tests use a
// plain fake.
#pragma once

#include <string>
#include <vector>

namespace station {

class TStationView {
 public:
  virtual ~TStationView() = default;

  virtual void ShowDetection(const std::string& refLabel, const std::string& testLabel) = 0;
  virtual void SetRunAllEnabled(bool enabled) = 0;
  virtual void ShowClockMhz(int mhz) = 0;  // under the track bar, as "12 MHz"
  // The detection timer runs only while enabled.
  virtual void SetTimerEnabled(bool enabled) = 0;
  // While a run pumps messages, every control that could act is inert.
  virtual void SetRunning(bool running) = 0;
  // Handles pending window events and returns.
  virtual void ProcessMessages() = 0;

  virtual bool CheckDioConfig() const = 0;
  virtual bool CheckSlowDio() const = 0;
  virtual bool CheckFifoSize() const = 0;
  virtual int ClockMhz() const = 0;    // the streams' clock: 1..40, as TrackBar1 stands
  virtual int TestNumber() const = 0;  // the single test, 0..3
  virtual std::vector<std::string> RunListItems() const = 0;
  // The board's serial number as the operator typed or scanned it; may be
  // empty.
  virtual std::string SerialNumber() const = 0;
  // The system locale's decimal separator, for numbers with a fraction.
  virtual std::string DecimalSeparator() const = 0;
};

}  // namespace station
