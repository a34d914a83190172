// The system's part of a session lock: a file held under an exclusive lock
// that the system drops when its holder ends, however it ends. Paths are
// UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace station {

// An open file, the system's way (a descriptor, or a Windows handle).
using TLockHandle = std::intptr_t;

// Makes `folder` if missing. Throws TDbError.
void MakeSessionFolder(const std::string& folder);
// Creates `file` and locks it. Throws TDbError.
TLockHandle CreateLocked(const std::string& file);
// Drops the lock and the file.
void RemoveLocked(TLockHandle handle, const std::string& file);
// True while some open file holds the lock on `file`, even one of this
// process; a file found unlocked is removed.
bool HeldElsewhere(const std::string& file);

}  // namespace station
