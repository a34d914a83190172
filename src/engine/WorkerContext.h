// What the stream workers share with the window's thread.
//
// The station holds it by shared_ptr and every worker co-owns it, so a worker
// abandoned after a lock-up can still queue its lines after its run, and after
// the window, are gone: nobody flushes them then, and nothing dangles.
#pragma once

#include <atomic>

#include "shell/LogQueue.h"

namespace station {

struct TWorkerContext {
  TLineQueue LogQueue;     // result-log lines, flushed on the window's thread
  TLineQueue DetailQueue;  // detail-log text, flushed on the window's thread
  // Mirrors the VerboseLog check box: workers never touch a widget.
  std::atomic<bool> VerboseLog{false};
};

}  // namespace station
