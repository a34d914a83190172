/*
 * Names the station's run identity and points its sink at the recorder, so that runs made on the
 * rig reach the records file.
 */
#include "RecordingRig.h"

#include <gtest/gtest.h>

namespace support {

TRecordingRig::TRecordingRig(const std::string& recordsPath, const std::string& stationId,
                             std::chrono::milliseconds busyWait)
    : Recorder(recordsPath, busyWait) {
  station::TRunIdentity& identity = Rig.Station->Identity;
  identity.StationId = stationId;
  identity.Version = "1.0.0.1";
  identity.Operator = "Ann";
  identity.Sink = &Sink;
}

void TRecordingRig::Run(bool single, const std::function<void()>& fault) {
  Rig.Run(single, fault);
  // Waiting here lets the caller read the file straight after; still being busy after 30 seconds
  // fails the test.
  EXPECT_TRUE(Recorder.WaitIdle(std::chrono::seconds(30)));
}

std::vector<station::TRecordOutcome> TRecordingRig::Outcomes() {
  EXPECT_TRUE(Recorder.WaitIdle(std::chrono::seconds(30)));
  return Recorder.TakeOutcomes();
}

}  // namespace support
