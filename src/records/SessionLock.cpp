#include "SessionLock.h"

#include <cctype>

#include "SessionLockFile.h"
#include "model/RunRecord.h"
#include "platform/Uuid.h"

namespace station {

namespace {

std::string Folder(const std::string& recordsPath) { return recordsPath + "-sessions"; }

std::string FileOf(const std::string& recordsPath, const std::string& id) {
  return Folder(recordsPath) + "/" + id + ".lock";
}

// Session ids are ours, but a records file is outside input: nothing read
// from it may name a path outside the sessions folder.
bool IsSessionId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-')) return false;
  return true;
}

}  // namespace

TSessionLock::TSessionLock(const std::string& recordsPath) : Id_(NewUuid()), File_(FileOf(recordsPath, Id_)) {
  MakeSessionFolder(Folder(recordsPath));
  Handle_ = CreateLocked(File_);
}

TSessionLock::~TSessionLock() { RemoveLocked(Handle_, File_); }

bool TSessionLock::IsAlive(const std::string& recordsPath, const std::string& sessionId) {
  if (!IsSessionId(sessionId)) return false;
  return HeldElsewhere(FileOf(recordsPath, sessionId));
}

}  // namespace station
