#include "ScriptOutput.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace station {

namespace {

std::mutex OutputMutex;  // guards the order of whole lines on standard output
std::atomic<bool> Failed{false};
std::atomic<bool> Expecting{false};

// Some of `size` bytes written; 0 when nothing could be.
size_t WriteSome(const char* data, size_t size) {
#ifdef _WIN32
  // A program of the window subsystem has no console: its standard output is
  // whatever handle its starter gave it, or none.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return 0;
  if (!WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr)) return 0;
  return written;
#else
  while (true) {
    const ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    return written > 0 ? static_cast<size_t>(written) : 0;
  }
#endif
}

void OnExit() {
  if (Expecting) std::_Exit(kExitOutputLost);
}

}  // namespace

bool WriteOut(const std::string& text) {
  const std::string line = text + "\n";
  std::lock_guard lock(OutputMutex);
  const char* at = line.data();
  size_t left = line.size();
  while (left > 0) {
    const size_t written = WriteSome(at, left);
    if (written == 0) {
      Failed = true;
      break;
    }
    at += written;
    left -= written;
  }
  return !Failed;
}

bool OutputFailed() { return Failed; }

void ExpectVerdict() {
  static const bool registered = std::atexit(OnExit) == 0;
  (void)registered;
  Expecting = true;
}

void VerdictGiven() { Expecting = false; }

int ExitCodeAfterOutput(int verdictCode) { return Failed ? kExitOutputLost : verdictCode; }

}  // namespace station
