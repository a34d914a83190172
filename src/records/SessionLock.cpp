#include "SessionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "Database.h"
#include "engine/RunRecord.h"

namespace station {

namespace {

std::string Folder(const std::string& recordsPath) { return recordsPath + "-sessions"; }

std::string FileOf(const std::string& recordsPath, const std::string& id) {
  return Folder(recordsPath) + "/" + id + ".lock";
}

// Session ids are ours, but a records file is outside input: nothing read
// from it may name a path outside the sessions folder.
TDbError CannotMake(const std::string& path, int error) {
  const TDbFault fault = error == ENOSPC                      ? TDbFault::dfFull
                         : error == EROFS || error == EACCES ? TDbFault::dfReadOnly
                                                             : TDbFault::dfCannotOpen;
  return TDbError(fault, path + " cannot be made (" + std::strerror(error) + ")");
}

bool IsSessionId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-')) return false;
  return true;
}

}  // namespace

TSessionLock::TSessionLock(const std::string& recordsPath) : Id_(NewRunId()), File_(FileOf(recordsPath, Id_)) {
  if (mkdir(Folder(recordsPath).c_str(), 0777) != 0 && errno != EEXIST)
    throw CannotMake(Folder(recordsPath), errno);
  Fd_ = open(File_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (Fd_ < 0 || flock(Fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (Fd_ >= 0) close(Fd_);
    throw CannotMake(File_, error);
  }
}

TSessionLock::~TSessionLock() {
  unlink(File_.c_str());
  close(Fd_);
}

bool TSessionLock::IsAlive(const std::string& recordsPath, const std::string& sessionId) {
  if (!IsSessionId(sessionId)) return false;
  const std::string file = FileOf(recordsPath, sessionId);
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
