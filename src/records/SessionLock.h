// Whether the station process that started a run is still running: each
// writer holds an exclusive lock on a file of its own beside the records
// file for as long as it lives. The system drops the lock when the process
// ends, however it ends (a crash, a kill); after a power cut nothing holds
// it. A run still "running" whose writer holds no lock was interrupted.
#pragma once

#include <string>

#include "SessionLockFile.h"

namespace station {

class TSessionLock {
 public:
  // A new session, locked, in the folder beside `recordsPath`. Throws
  // TDbError when the folder or the file cannot be made.
  explicit TSessionLock(const std::string& recordsPath);
  ~TSessionLock();
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

  const std::string& Id() const { return Id_; }

  // True while the session's process holds its lock. A session found gone
  // has its file removed.
  static bool IsAlive(const std::string& recordsPath, const std::string& sessionId);

 private:
  std::string Id_;
  std::string File_;
  TLockHandle Handle_;
};

}  // namespace station
