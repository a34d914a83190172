/*
 * Creates a folder and, on Windows, puts its own access list on it; also builds paths below the
 * system's program data folder. Names come in and go out as UTF-8 and are filesystem paths in
 * between. MakeSharedFolder reports failure as text, so its empty string means success, while an
 * empty string from ProgramDataFolder means there is no such folder.
 */
#include "SharedFolder.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
//
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include "SystemMessage.h"
#endif

namespace station {

namespace {

std::filesystem::path PathOf(const std::string& utf8) {
  // The char8_t string makes the path read the bytes as UTF-8; from a plain std::string, Windows
  // would read them in its own code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32
// Not inherited from %ProgramData%, whose creator-owner entry would let the
// user who first made the records file delete it. Users: read, write,
// append, attributes, execute (0x1201bf), but neither DELETE nor
// FILE_DELETE_CHILD.
constexpr wchar_t kSharedRights[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1201bf;;;BU)";

std::string ShareIt(const std::filesystem::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSharedRights, SDDL_REVISION_1, &descriptor, nullptr))
    return SystemMessage(GetLastError());
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // `dacl` points into `descriptor`, which must therefore live until the rights are set.
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring name = folder.wstring();
  const DWORD error = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, dacl, nullptr);
  LocalFree(descriptor);
  return error == ERROR_SUCCESS ? std::string() : SystemMessage(error);
}
#endif

}  // namespace

std::string MakeSharedFolder(const std::string& folder) {
  const std::filesystem::path path = PathOf(folder);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return {};
  std::filesystem::create_directories(path, error);
  if (error) return error.message();
#ifdef _WIN32
  // Only the last folder is given these rights; parents created on the way keep what they
  // inherited.
  const std::string refused = ShareIt(path);
  if (!refused.empty()) return "its rights for the PC's users could not be set: " + refused;
#endif
  return {};
}

std::string ProgramDataFolder(const std::string& below) {
#ifdef _WIN32
  PWSTR known = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known) != S_OK) {
    // The buffer is to be freed even when the call fails; freeing null does nothing.
    CoTaskMemFree(known);
    return {};
  }
  std::filesystem::path path(known);
  CoTaskMemFree(known);
  const std::u8string text = (path / PathOf(below)).u8string();
  return std::string(text.begin(), text.end());
#else
  (void)below;
  return {};
#endif
}

}  // namespace station
