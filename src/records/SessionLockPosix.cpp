/*
 * Holds a session's lock with flock: the descriptor CreateLocked returns carries it until
 * RemoveLocked closes it or the process ends, and HeldElsewhere probes by trying to take the same
 * lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Database.h"
#include "SessionLockFile.h"

namespace station {

namespace {

TDbError CannotMake(const std::string& path, int error) {
  const TDbFault fault = error == ENOSPC                     ? TDbFault::dfFull
                         : error == EROFS || error == EACCES ? TDbFault::dfReadOnly
                                                             : TDbFault::dfCannotOpen;
  return TDbError(fault, path + " cannot be made (" + std::strerror(error) + ")");
}

}  // namespace

void MakeSessionFolder(const std::string& folder) {
  // EEXIST is success: an earlier session may have made the folder.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) throw CannotMake(folder, errno);
}

TLockHandle CreateLocked(const std::string& file) {
  // Without O_CLOEXEC, a program started by the station would inherit the descriptor and keep the
  // lock after the station ended.
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    if (fd >= 0) close(fd);
    throw CannotMake(file, error);
  }
  return fd;
}

void RemoveLocked(TLockHandle handle, const std::string& file) {
  // Unlinked while still locked, so HeldElsewhere never finds the name with its lock already
  // dropped.
  unlink(file.c_str());
  close(static_cast<int>(handle));
}

bool HeldElsewhere(const std::string& file) {
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // Locks belong to open files, not processes: a second open of the file
  // cannot take the lock even in the process that holds it.
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) unlink(file.c_str());
  close(fd);
  return held;
}

}  // namespace station
