#include "ProgramVersion.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace station {

#ifdef _WIN32
std::string ProgramFileVersion() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "0.0.0.0";
    // A path that does not fit is cut and reported with the buffer's full size, so only a smaller
    // length means it is whole; otherwise the buffer doubles and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return "0.0.0.0";
  std::vector<char> block(size);
  // Will point into the block, so it is not freed and is valid only while the block lives.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoSize = 0;
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
      !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || !info ||
      infoSize < sizeof(VS_FIXEDFILEINFO))
    return "0.0.0.0";
  // Each 32-bit half packs two numbers, the high word first: 0x00010002 reads as "1.2".
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}
#else
std::string ProgramFileVersion() { return "0.0.0.0"; }
#endif

}  // namespace station
