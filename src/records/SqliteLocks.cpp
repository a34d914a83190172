#include "SqliteLocks.h"

#include <mutex>

#ifdef __linux__
#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#endif

namespace station {

#ifdef __linux__

namespace {

// Each file SQLite has locked gets one open of its own here, on which every
// lock SQLite takes or drops through any of its descriptors of the file is
// taken or dropped. One open for all of them keeps the process-wide locks
// SQLite expects (its connections share a file's locks); an open of its own
// keeps them from going when something else closes the file. The open is
// closed once it holds no lock, or when SQLite closes the file, so a -shm
// deleted and made anew is not kept.
struct TLockedFile {
  int Fd = -1;
  std::map<int64_t, int64_t> Held;  // locked byte ranges, [start, end)
};

struct TFileKey {
  dev_t Device;
  ino_t Inode;
  bool operator<(const TFileKey& other) const {
    return Device != other.Device ? Device < other.Device : Inode < other.Inode;
  }
};

std::mutex Mutex;                        // guards Files
std::map<TFileKey, TLockedFile>* Files;  // never destroyed: SQLite may lock during static destruction

constexpr int64_t kToTheEnd = std::numeric_limits<int64_t>::max();

void Hold(std::map<int64_t, int64_t>& held, int64_t start, int64_t end) {
  auto at = held.upper_bound(start);
  if (at != held.begin() && std::prev(at)->second >= start) --at;
  while (at != held.end() && at->first <= end) {
    start = std::min(start, at->first);
    end = std::max(end, at->second);
    at = held.erase(at);
  }
  held[start] = end;
}

void Release(std::map<int64_t, int64_t>& held, int64_t start, int64_t end) {
  auto at = held.upper_bound(start);
  if (at != held.begin()) --at;
  while (at != held.end() && at->first < end) {
    const int64_t from = at->first, to = at->second;
    if (to <= start) {
      ++at;
      continue;
    }
    at = held.erase(at);
    if (from < start) held[from] = start;
    if (to > end) held[end] = to;
  }
}

// A new open of the file behind `fd`, read or read-write as `fd` is.
int OpenAgain(int fd) {
  const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
  return open(("/proc/self/fd/" + std::to_string(fd)).c_str(), access | O_CLOEXEC);
}

int Lock(int fd, int op, struct flock* lock) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return fcntl(fd, op, lock);
  const int ofdOp = op == F_GETLK ? F_OFD_GETLK : op == F_SETLKW ? F_OFD_SETLKW : F_OFD_SETLK;
  struct flock ofd = *lock;
  ofd.l_pid = 0;
  std::unique_lock guard(Mutex);
  TLockedFile& file = (*Files)[{status.st_dev, status.st_ino}];
  if (file.Fd < 0) file.Fd = OpenAgain(fd);
  if (file.Fd < 0) {
    // No second open to be had: SQLite's own lock, as it asked.
    Files->erase({status.st_dev, status.st_ino});
    guard.unlock();
    return fcntl(fd, op, lock);
  }
  // A wait for another process holds up this process's other files; SQLite
  // as Debian builds it never waits in fcntl.
  const int result = fcntl(file.Fd, ofdOp, &ofd);
  if (op == F_GETLK) {
    *lock = ofd;
  } else if (result == 0) {
    // Lock ranges start at SEEK_SET offsets here: SQLite asks for no other.
    const int64_t start = ofd.l_start, end = ofd.l_len == 0 ? kToTheEnd : ofd.l_start + ofd.l_len;
    if (ofd.l_type == F_UNLCK)
      Release(file.Held, start, end);
    else
      Hold(file.Held, start, end);
  }
  // An open that holds no lock goes, also after a question or a lock refused.
  if (file.Held.empty()) {
    close(file.Fd);
    Files->erase({status.st_dev, status.st_ino});
  }
  return result;
}

extern "C" int RecordsFcntl(int fd, int op, ...) {
  va_list args;
  va_start(args, op);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (op == F_SETLK || op == F_SETLKW || op == F_GETLK) return Lock(fd, op, static_cast<struct flock*>(argument));
  return fcntl(fd, op, argument);
}

// SQLite closes a descriptor of a file only when it may lose the process's
// locks of that file (it keeps a database's open while any connection holds
// a lock), as POSIX locks are lost then: they go with it here too.
extern "C" int RecordsClose(int fd) {
  struct stat status {};
  if (fstat(fd, &status) == 0) {
    std::lock_guard guard(Mutex);
    const auto found = Files->find({status.st_dev, status.st_ino});
    if (found != Files->end()) {
      close(found->second.Fd);
      Files->erase(found);
    }
  }
  return close(fd);
}

// A child made by fork shares this process's opens, and with them its
// locks: it forgets them (its own SQLite starts afresh).
void ForgetInChild() {
  for (auto& [key, file] : *Files) close(file.Fd);
  Files->clear();
}

}  // namespace

void KeepLocksThroughOtherCloses() {
  static std::once_flag once;
  std::call_once(once, [] {
    Files = new std::map<TFileKey, TLockedFile>;
    pthread_atfork(nullptr, nullptr, ForgetInChild);
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall) {
      vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(RecordsFcntl));
      vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(RecordsClose));
    }
  });
}

#else

void KeepLocksThroughOtherCloses() {}

#endif

}  // namespace station
