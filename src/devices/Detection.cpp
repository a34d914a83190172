/*
 * Makes one pass over the device indices and condenses it into two indices, two labels and a state
 * number. The reference is looked up first, because the search for the board under test must leave
 * it out. LastDetectState carries over between passes, so that a change can be told from a repeat.
 */
#include "Detection.h"

#include "TorvelApi.h"
#include "WatchedCalls.h"

namespace station {

namespace {

std::string FoundAt(int32_t index) { return "FOUND @ " + std::to_string(index); }

}  // namespace

TDetectionPass DetectBoards(TDetection& d) {
  for (int32_t i = 0; i < torvel::kMaxDevices; ++i) watched::TORVEL_CloseDevice(i);
  const uint32_t mask = watched::GetDevices();
  // A copy, because the library takes a non-const pointer and RefMarker is constant.
  auto marker = RefMarker;
  d.RefIndex = watched::GetDeviceByEEPROMData(0, static_cast<uint32_t>(marker.size()), marker.data());

  d.UutIndex = torvel::kNoDevice;
  for (int32_t j = 0; j < torvel::kMaxDevices; ++j) {
    if (j == d.RefIndex || !(mask >> j & 1)) continue;
    uint32_t pid = 0;
    if (watched::QueryDeviceInfo(j, &pid, nullptr, nullptr, nullptr, nullptr) != torvel::kSuccess) continue;
    if (pid < torvel::kFirstTestPid || pid > torvel::kLastTestPid) continue;
    if (d.UutIndex == torvel::kNoDevice) {
      d.UutCanRead = pid != torvel::kPid800E;
      d.UutCanWrite = pid != torvel::kPid800D;
      d.UutPid = pid;
      d.UutIndex = j;
    } else {
      // A third match lands here too, since -3 is not kNoDevice.
      d.UutIndex = kTooManyBoards;
    }
  }

  TDetectionPass pass;
  pass.DetRefLabel = d.RefIndex == torvel::kNoDevice ? "(not found)" : FoundAt(d.RefIndex);
  pass.DetTestLabel = d.UutIndex == torvel::kNoDevice ? "(none found)"
                      : d.UutIndex == kTooManyBoards  ? "(too many found)"
                                                      : FoundAt(d.UutIndex);
  // -3 served the label alone; after the pass, too many boards reads as none.
  if (d.UutIndex == kTooManyBoards) d.UutIndex = torvel::kNoDevice;
  pass.RunAllEnabled = d.RefIndex != torvel::kNoDevice && d.UutIndex != torvel::kNoDevice;

  // Reference 1, board under test 2: both found gives 3, neither 0.
  const uint8_t state = (d.RefIndex != torvel::kNoDevice ? 1 : 0) + (d.UutIndex != torvel::kNoDevice ? 2 : 0);
  pass.StateChanged = state != d.LastDetectState;
  if (pass.StateChanged) d.LastDetectState = state;
  return pass;
}

}  // namespace station
