// A station that records its runs into a records file of the test's own, as
// the window does, and keeps the last record it handed over.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "StationFixture.h"
#include "TempDir.h"
#include "records/Recorder.h"

namespace support {

// Passes records on to the recorder and keeps a copy of the last one.
class TKeepingSink final : public station::TRunRecordSink {
 public:
  explicit TKeepingSink(station::TRunRecordSink& next) : Next_(next) {}
  void RunStarted(const station::TRunRecord& record) override { Next_.RunStarted(record); }
  void RunEnded(station::TRunRecord record) override {
    Last = record;
    Next_.RunEnded(std::move(record));
  }
  std::optional<station::TRunRecord> Last;

 private:
  station::TRunRecordSink& Next_;
};

struct TRecordingRig {
  explicit TRecordingRig(const std::string& recordsPath, const std::string& stationId = "station-1",
                         std::chrono::milliseconds busyWait = std::chrono::milliseconds(200));
  // A run as TStationRig::Run makes it, then waits until it is on record.
  void Run(bool single, const std::function<void()>& fault = {});
  // Every outcome so far; waits for what is pending first.
  std::vector<station::TRecordOutcome> Outcomes();

  station::TRecorder Recorder;
  TKeepingSink Sink{Recorder};
  TStationRig Rig;
};

}  // namespace support
