/*
 * Stands in for both streaming steps: it logs that they did not run and reports failure without
 * touching a board.
 */
#include "StreamingSteps.h"

#include "station/Station.h"

namespace station {

TSectionEnd RunFastTest(TStation& s, TRunContext& run, int n) {
  s.DetailLog.Add("\r\n-------- Test " + std::to_string(n) + " --------");
  const int line = s.ResultLog.AddResultLine("\r\nTest " + std::to_string(n) +
                                             ": streaming tests are not available in this build; not run: ");
  // The text begins with a line break, so `line` is the empty line and the message is one below.
  s.ResultLog.AppendVerdict(line + 1, true);
  run.SectionFailed = true;
  return TSectionEnd::seContinue;
}

bool CheckFifoSizes(TStation& s, int32_t, int32_t) {
  s.ResultLog.AddResultLine("FIFO size check is not available in this build; not run.");
  return false;
}

}  // namespace station
