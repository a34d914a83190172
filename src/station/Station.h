// The station: its run-wide state and the handlers the window forwards its
// events to. Plain C++, so that tests build a fresh station per case.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Clock.h"
#include "StationView.h"
#include "devices/CheckedOps.h"
#include "devices/Detection.h"
#include "shell/Banner.h"
#include "shell/LogQueue.h"
#include "shell/Logs.h"
#include "tests/RunContext.h"
#include "tests/TestPlan.h"

namespace station {

enum class TFifoButton { fbClearRefFifo, fbClearUutFifo, fbClrRefHard, fbClrUutHard };

class TStation {
 public:
  TStation(TStationView& view, TClock& clock);

  // Start-up: reads the counter frequency and sets the clock (which clears
  // the result log).
  void FormCreate();
  // One detection pass, every 100 ms while no run is going on.
  void CheckTimeTimer();
  void TrackBar1Change();
  // Both FIFO-clear handlers; the button says which board and how hard.
  void ClearFifoClick(TFifoButton button);
  // Both run buttons.
  void TestButtonClick(bool single);

  // Window thread: appends what workers queued.
  void FlushLogQueue();
  void FlushDetailQueue();
  // Any thread.
  void QueueLogLine(std::string text) { LogQueue.Queue(std::move(text)); }
  void QueueDetailText(std::string text) { DetailQueue.Queue(std::move(text)); }

  TStationView& View;
  TClock& Clock;
  int64_t PerfFrequency = 0;

  TResultLog ResultLog;
  TDetailLog DetailLog;
  TLineQueue LogQueue;
  TLineQueue DetailQueue;
  TBanner Banner;
  TDetection Detection;
  TCheckedOps Checks{ResultLog, Detection};
  TTestPlan Plan;
  std::shared_ptr<TStreamBuffers> Buffers;  // during a run only
  // Starts and stops detection.
  void EnableTimer(bool enabled);

  bool TimerEnabled = true;
  bool Running = false;
  // Mirrors the VerboseLog check box for the stream workers, which never
  // touch a widget.
  std::atomic<bool> VerboseLog{false};
};

}  // namespace station
