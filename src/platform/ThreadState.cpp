#include "ThreadState.h"

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace station {

#ifdef __linux__

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

bool ThreadIsWaiting(int threadId) {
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

#else

int CurrentThreadId() { return 0; }
bool ThreadIsWaiting(int) { return true; }

#endif

}  // namespace station
