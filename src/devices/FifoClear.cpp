/*
 * Maps a button to a board index and a clear mode, logs the step and calls the library;
 * ClearBothFifos repeats this for three plain clears.
 */
#include "FifoClear.h"

#include <string>

#include "Detection.h"
#include "TorvelApi.h"
#include "WatchedCalls.h"
#include "shell/Logs.h"

namespace station {

void ClearFifo(TDetailLog& log, const TDetection& detection, TFifoButton button) {
  // Two independent flags cover the four buttons: fbClrUutHard gives `reference` false and `hard`
  // true.
  const bool reference = button == TFifoButton::fbClearRefFifo || button == TFifoButton::fbClrRefHard;
  const bool hard = button == TFifoButton::fbClrRefHard || button == TFifoButton::fbClrUutHard;
  const int32_t index = reference ? detection.RefIndex : detection.UutIndex;
  if (index < 0 || index >= torvel::kMaxDevices) return;
  // Logged before the call, so the step is on record even if the call does not return.
  log.Add(std::string(reference ? "Clearing Reference Board (" : "Clearing Board Under Test (") +
          std::to_string(index) + (hard ? ") FIFO HARD" : ") FIFO"));
  watched::TORVEL_ClearFIFO(index, hard ? torvel::kClearFifoHard : torvel::kClearFifoPlain);
}

void ClearBothFifos(TDetailLog& log, const TDetection& detection) {
  for (const TFifoButton button :
       {TFifoButton::fbClearUutFifo, TFifoButton::fbClearRefFifo, TFifoButton::fbClearUutFifo})
    ClearFifo(log, detection, button);
}

}  // namespace station
