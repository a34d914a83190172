#include "RecordingRig.h"

#include <gtest/gtest.h>

namespace support {

TRecordingRig::TRecordingRig(const std::string& recordsPath, const std::string& stationId,
                             std::chrono::milliseconds busyWait)
    : Recorder(recordsPath, busyWait) {
  Rig.Station->Identity = {stationId, "1.0.0.1", "Ann", &Sink};
}

void TRecordingRig::Run(bool single, const std::function<void()>& fault) {
  Rig.Run(single, fault);
  EXPECT_TRUE(Recorder.WaitIdle(std::chrono::seconds(30)));
}

std::vector<station::TRecordOutcome> TRecordingRig::Outcomes() {
  EXPECT_TRUE(Recorder.WaitIdle(std::chrono::seconds(30)));
  return Recorder.TakeOutcomes();
}

}  // namespace support
