// The station: its run-wide state and the handlers the window forwards its
// events to. Plain C++, so that tests build a fresh station per case.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/FifoClear.h"
#include "engine/Engine.h"

namespace station {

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

  TStationView& View;
  TClock& Clock;
  int64_t PerfFrequency = 0;

  TResultLog ResultLog;
  TDetailLog DetailLog;
  TBanner Banner;
  TDetection Detection;
  TCheckedOps Checks{ResultLog, Detection};
  TStreamTests Streams;
  TRunStatus Status;
  // Co-owned by every stream worker, which may outlive this station.
  const std::shared_ptr<TWorkerContext> Workers = std::make_shared<TWorkerContext>();
  TRunIdentity Identity;
  TRecordBuilder Record;
  // Lives as long as the station: a streak spans runs.
  TFixtureWatch Fixture;
  TEngine Engine{View,   Clock,   PerfFrequency, ResultLog, DetailLog, Banner, Detection,
                 Checks, Streams, Status,        Workers,   Identity,  Record, Fixture};
};

}  // namespace station
