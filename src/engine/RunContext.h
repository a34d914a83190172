// What one run carries from section to section.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/Banner.h"

namespace station {

constexpr int kNoLine = -1;

struct TRunContext {
  TTestState RunResult = tsTesting;  // tsFailed once a section failed
  int SectionLine = kNoLine;         // the current section's heading line
  bool SectionFailed = false;
};

// The stream pattern sent and the stream received. They exist for one run;
// a stream worker abandoned after a lock-up co-owns the buffers of its run.
struct TStreamBuffers {
  std::vector<uint16_t> WriteBuffer;
  std::vector<uint16_t> ReadBuffer;
};

}  // namespace station
