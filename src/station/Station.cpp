/*
 * Passes the window's events on to detection, the streams, the logs and the engine, all working on
 * the state held here. FormCreate comes first: it sets the counter frequency and the test clocks.
 */
#include "Station.h"

#include "engine/TestRun.h"

namespace station {

TStation::TStation(TStationView& view, TClock& clock) : View(view), Clock(clock) {
  Checks.ErrorLogged = [this](const std::string& line) { Record.NoteFailure(line); };
}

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
  if (!Streams.DescriptionsShown) ShowTestDescriptions(Streams, Detection, ResultLog);
}

void TStation::TrackBar1Change() {
  const int mhz = View.ClockMhz();
  View.ShowClockMhz(mhz);
  SetTestClocks(Streams, mhz);
  ResultLog.Clear();
  // The log was just cleared, so the next CheckTimeTimer pass calls ShowTestDescriptions again.
  Streams.DescriptionsShown = false;
}

void TStation::ClearFifoClick(TFifoButton button) { ClearFifo(DetailLog, Detection, button); }

void TStation::TestButtonClick(bool single) { RunTests(Engine, single); }

// Qualified, because the member's name hides the free function.
void TStation::FlushLogQueue() { station::FlushLogQueue(Engine); }

void TStation::FlushDetailQueue() { station::FlushDetailQueue(Engine); }

}  // namespace station
