// The output of a scripted run, which a caller reads for its verdict. Every
// line goes to standard output at once, written by the system (nothing waits
// in a buffer of the C library), and every write is checked: a caller gets
// each line it is told of, or learns from the exit code that it did not.
#pragma once

#include <string>

namespace station {

// Writes `text` and a line break; false once any write has failed or fallen
// short.
bool WriteOut(const std::string& text);
// Some write failed or fell short.
bool OutputFailed();

// The exit code of a scripted run whose output did not all reach its reader,
// or that ended before it gave its verdict.
constexpr int kExitOutputLost = 3;

// From here on, an end of the process before VerdictGiven() (a stray exit(0)
// deep in a library, say) is never taken for success: it exits with
// kExitOutputLost instead.
void ExpectVerdict();
void VerdictGiven();
// The code to exit with: `verdictCode` when every line was written, else
// kExitOutputLost.
int ExitCodeAfterOutput(int verdictCode);

}  // namespace station
