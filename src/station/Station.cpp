#include "Station.h"

#include "devices/TorvelApi.h"
#include "engine/TestRun.h"

namespace station {

TStation::TStation(TStationView& view, TClock& clock) : View(view), Clock(clock) {}

void TStation::FormCreate() {
  PerfFrequency = Clock.Frequency();
  TrackBar1Change();
}

void TStation::CheckTimeTimer() {
  if (!Status.TimerEnabled) return;
  const TDetectionPass pass = DetectBoards(Detection);
  View.ShowDetection(pass.DetRefLabel, pass.DetTestLabel);
  View.SetRunAllEnabled(pass.RunAllEnabled);
  if (pass.StateChanged) Banner.SetStatus(tsIdle);
  if (!Plan.DescriptionsShown) ShowTestDescriptions(Plan, Detection, ResultLog);
}

void TStation::TrackBar1Change() {
  const int position = View.ClockPosition();
  View.ShowClock(std::to_string(position) + " MHz");
  SetTestClocks(Plan, position);
  ResultLog.Clear();
  Plan.DescriptionsShown = false;
}

void TStation::ClearFifoClick(TFifoButton button) {
  const bool reference = button == TFifoButton::fbClearRefFifo || button == TFifoButton::fbClrRefHard;
  const bool hard = button == TFifoButton::fbClrRefHard || button == TFifoButton::fbClrUutHard;
  const int32_t index = reference ? Detection.RefIndex : Detection.UutIndex;
  if (index < 0 || index >= torvel::kMaxDevices) return;
  DetailLog.Add(std::string(reference ? "Clearing Reference Board (" : "Clearing Board Under Test (") +
                std::to_string(index) + (hard ? ") FIFO HARD" : ") FIFO"));
  TORVEL_ClearFIFO(index, hard ? torvel::kClearFifoHard : torvel::kClearFifoPlain);
}

void TStation::TestButtonClick(bool single) { RunTests(Engine, single); }

void TStation::FlushLogQueue() {
  Workers->LogQueue.Flush([this](const std::string& line) { ResultLog.AddResultLine(line); });
}

void TStation::FlushDetailQueue() {
  Workers->DetailQueue.Flush([this](const std::string& text) { DetailLog.Add(text); });
}

}  // namespace station
