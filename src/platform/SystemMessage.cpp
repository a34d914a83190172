/*
 * Fetches Windows' text for an error code as UTF-16, converts it to UTF-8 and trims its end.
 */
#include "SystemMessage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace station {

#ifdef _WIN32

std::string SystemMessage(unsigned long code) {
  wchar_t* wide = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in `wide`, hence the cast and
  // the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
  // passed.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string text;
  if (wide && length > 0) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), n, nullptr, nullptr);
  }
  LocalFree(wide);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

#else

std::string SystemMessage(unsigned long) { return {}; }

#endif

}  // namespace station
