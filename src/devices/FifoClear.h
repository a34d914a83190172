// Emptying a board's stream FIFO, as the four Clear buttons do, and as a run
// does after the run before it left a stream disturbed.
#pragma once

namespace station {

class TDetailLog;
struct TDetection;

enum class TFifoButton { fbClearRefFifo, fbClearUutFifo, fbClrRefHard, fbClrUutHard };

// The button's board, as detection last found it; a board that was not
// found is left alone and nothing is written.
void ClearFifo(TDetailLog& log, const TDetection& detection, TFifoButton button);

// Both boards' FIFOs, plainly. While the clocks still run, a FIFO that
// holds words to send refills its partner's as soon as that one is empty,
// and either board may have sent last: the board under test is cleared
// before and after the reference board.
void ClearBothFifos(TDetailLog& log, const TDetection& detection);

}  // namespace station
