#include <windows.h>
//
#include <sddl.h>

#include "Database.h"
#include "SessionLockFile.h"
#include "Utf8Path.h"
#include "platform/SystemMessage.h"

namespace station {

namespace {

// "Access is denied", in the parentheses of a sentence of the records'.
std::string Reason(DWORD error) {
  std::string message = SystemMessage(error);
  while (!message.empty() && message.back() == '.') message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : message;
}

TDbError CannotMake(const std::string& path, DWORD error) {
  const TDbFault fault = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL    ? TDbFault::dfFull
                         : error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? TDbFault::dfReadOnly
                                                                                        : TDbFault::dfCannotOpen;
  return TDbError(fault, path + " cannot be made (" + Reason(error) + ")");
}

// Every sharing mode: the lock, not the sharing, tells a live session, and
// a stale file must be removable while another station looks at it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenFile(const std::string& file, DWORD disposition) {
  return CreateFileW(Utf8Path(file).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool LockAll(HANDLE handle) {
  OVERLAPPED from{};
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from);
}

}  // namespace

void MakeSessionFolder(const std::string& folder) {
  // Beside the rights the records' folder hands down, whoever makes a
  // session's file may remove it: in a folder the PC's users share, where
  // none may delete, a station still clears away its own lock.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICIIO;SD;;;CO)", SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    throw CannotMake(folder, GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const BOOL made = CreateDirectoryW(Utf8Path(folder).c_str(), &attributes);
  const DWORD error = made ? ERROR_SUCCESS : GetLastError();
  LocalFree(descriptor);
  if (!made && error != ERROR_ALREADY_EXISTS) throw CannotMake(folder, error);
}

TLockHandle CreateLocked(const std::string& file) {
  const HANDLE handle = OpenFile(file, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) throw CannotMake(file, GetLastError());
  if (!LockAll(handle)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    throw CannotMake(file, error);
  }
  return reinterpret_cast<TLockHandle>(handle);
}

void RemoveLocked(TLockHandle handle, const std::string& file) {
  // Removed while still open (every handle shares deletion), so that no
  // other station finds it unlocked in between and takes it for stale.
  DeleteFileW(Utf8Path(file).c_str());
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool HeldElsewhere(const std::string& file) {
  const HANDLE handle = OpenFile(file, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Windows locks byte ranges of a handle: a second handle cannot take the
  // lock even in the process that holds it, and the system drops it when
  // its holder ends.
  const bool held = !LockAll(handle) && GetLastError() == ERROR_LOCK_VIOLATION;
  if (!held) DeleteFileW(Utf8Path(file).c_str());
  CloseHandle(handle);
  return held;
}

}  // namespace station
