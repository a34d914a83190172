#include "ThreadState.h"

#include <mutex>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace station {

#ifdef __linux__

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

bool ThreadIsAsleep(int threadId) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", threadId);
  std::FILE* file = std::fopen(path, "r");
  if (!file) return false;  // gone
  char stat[512];
  const size_t length = std::fread(stat, 1, sizeof stat - 1, file);
  std::fclose(file);
  stat[length] = '\0';
  // "tid (name) S ...": the name may hold spaces and parentheses itself.
  const char* nameEnd = std::strrchr(stat, ')');
  if (!nameEnd || nameEnd[1] != ' ') return false;
  const char state = nameEnd[2];
  return state == 'S' || state == 'D';  // sleeping, or in uninterruptible I/O
}

#elif defined(_WIN32)

// Windows tells a thread's state only through the whole system's process
// list (NtQuerySystemInformation), too costly for a sample every
// millisecond: the FIFO fill rule does without it there.
int CurrentThreadId() { return static_cast<int>(GetCurrentThreadId()); }
bool ThreadIsAsleep(int) { return true; }

#else

int CurrentThreadId() { return 0; }
bool ThreadIsAsleep(int) { return true; }

#endif

namespace {

std::mutex ProbeMutex;  // guards Probe, and is held while it runs
TCallWaitingProbe Probe;

}  // namespace

void SetCallWaitingProbe(TCallWaitingProbe probe) {
  std::lock_guard lock(ProbeMutex);
  Probe = std::move(probe);
}

bool ThreadIsWaiting(int threadId) {
  {
    std::lock_guard lock(ProbeMutex);
    if (Probe) return Probe(threadId);
  }
  return ThreadIsAsleep(threadId);
}

}  // namespace station
