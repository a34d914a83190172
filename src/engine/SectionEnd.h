#pragma once

namespace station {

// Whether the sequence goes on after a section or test, or ends there
// (a removed board, a stream lock-up).
enum class TSectionEnd { seContinue, seSequenceEnds };

}  // namespace station
