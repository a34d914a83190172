// The host as a process on Windows: a named pipe of one instance, with a
// random name and a DACL for this user alone, created and opened by the
// station itself; the host inherits the opened end and is told its handle,
// as the Linux host is told its descriptor. TerminateProcess ends it.
#include <windows.h>

#include <bcrypt.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "client/HostProcess.h"
#include "platform/SystemMessage.h"

namespace host {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

std::string ErrorText(DWORD code) {
  const std::string said = station::SystemMessage(code);
  return "error " + std::to_string(code) + (said.empty() ? "" : ": " + said);
}

// One argument as Windows' command-line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// "D:P(A;;GA;;;<this user's SID>)": full access for this user, nobody else.
struct TUserOnly {
  PSECURITY_DESCRIPTOR Descriptor = nullptr;
  SECURITY_ATTRIBUTES Attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  ~TUserOnly() { LocalFree(Descriptor); }
  bool Make() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> user(new BYTE[size]);
    wchar_t* sid = nullptr;
    const bool got = GetTokenInformation(token, TokenUser, user.get(), size, &size) &&
                     ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid);
    CloseHandle(token);
    if (!got) return false;
    const std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sid + L")";
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &Descriptor, nullptr))
      return false;
    Attributes.lpSecurityDescriptor = Descriptor;
    return true;
  }
};

std::wstring PipeName() {
  unsigned char random[16];
  BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  wchar_t name[96];
  int at = std::swprintf(name, 96, L"\\\\.\\pipe\\station-device-host-%lu-", GetCurrentProcessId());
  for (unsigned char byte : random) at += std::swprintf(name + at, 96 - static_cast<size_t>(at), L"%02x", byte);
  return name;
}

// A pipe of one instance, for this user alone: `ours` is its server end,
// `theirs` its other end, opened here at once (so nobody else can connect)
// and inheritable.
bool MakePipe(TUserOnly& userOnly, HANDLE& ours, HANDLE& theirs, std::string& why) {
  const std::wstring name = PipeName();
  ours = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16,
                          1 << 16, 0, &userOnly.Attributes);
  if (ours == INVALID_HANDLE_VALUE) {
    why = "the pipe to the device host could not be made (" + ErrorText(GetLastError()) + ")";
    return false;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  theirs = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
  if (theirs == INVALID_HANDLE_VALUE) {
    why = "the pipe to the device host could not be opened (" + ErrorText(GetLastError()) + ")";
    CloseHandle(ours);
    return false;
  }
  return true;
}

// The process and what became of it; End and HowItEnded may come from
// several threads.
struct TProcess {
  std::mutex Mutex;  // guards Ended and EndedHere; Handle is set before any thread shares this
  HANDLE Handle = nullptr;
  std::string Ended;
  bool EndedHere = false;

  ~TProcess() { CloseHandle(Handle); }
  void End() {
    std::lock_guard lock(Mutex);
    if (WaitForSingleObject(Handle, 0) == WAIT_TIMEOUT && TerminateProcess(Handle, 1)) EndedHere = true;
  }
  static constexpr DWORD kDllNotFound = 0xC0000135, kEntryPointNotFound = 0xC0000139, kBadImage = 0xC000007B;
  std::string HowItEnded() {
    std::lock_guard lock(Mutex);
    if (!Ended.empty()) return Ended;
    if (WaitForSingleObject(Handle, 10000) != WAIT_OBJECT_0) return "still running";
    DWORD code = 0;
    GetExitCodeProcess(Handle, &code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    // An exception's status reads best in hex, as Windows prints it.
    Ended = EndedHere ? "ended by the station"
                      : "exit code " + (code >= 0xC0000000u ? std::string(hex) : std::to_string(code));
    // The loader's own refusals, before the host ran a line of its own.
    if (!EndedHere && code == kDllNotFound) Ended += ": a DLL it needs is missing (the maker's DLL goes beside it)";
    if (!EndedHere && code == kEntryPointNotFound) Ended += ": a DLL beside it lacks a function it needs";
    if (!EndedHere && code == kBadImage) Ended += ": a DLL beside it is for the other bitness";
    return Ended;
  }
};

}  // namespace

std::string HostProgram() {
  wchar_t named[32768];
  const DWORD n = GetEnvironmentVariableW(L"STATION_DEVICE_HOST", named, 32768);
  if (n > 0 && n < 32768) return Utf8(named);
  wchar_t self[32768];
  const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
  std::wstring folder(self, length);
  folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
  return Utf8(folder + L"station_device_host.exe");
}

std::optional<THostLink> StartHostProcess(const std::string& program, const std::vector<std::string>& arguments,
                                          std::string& why) {
  const std::wstring path = Wide(program);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    why = program + " cannot be run (" +
          ErrorText(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY) + ")";
    return std::nullopt;
  }
  TUserOnly userOnly;
  if (!userOnly.Make()) {
    why = "no pipe for this user alone could be described (" + ErrorText(GetLastError()) + ")";
    return std::nullopt;
  }
  // The channel first, then the lanes: ours[i] and theirs[i] are the two
  // ends of one.
  std::vector<HANDLE> ours, theirs;
  auto closeAll = [&] {
    for (HANDLE h : ours) CloseHandle(h);
    for (HANDLE h : theirs) CloseHandle(h);
  };
  for (int i = 0; i <= kLanes; ++i) {
    HANDLE mine = nullptr, its = nullptr;
    if (!MakePipe(userOnly, mine, its, why)) {
      closeAll();
      return std::nullopt;
    }
    ours.push_back(mine);
    theirs.push_back(its);
  }

  auto number = [](HANDLE h) {
    return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  };
  std::wstring command = Quoted(path) + L" --handle " + number(theirs[0]);
  for (int i = 1; i <= kLanes; ++i) command += L" --lane " + number(theirs[i]);
  for (const std::string& argument : arguments) command += L" " + Quoted(Wide(argument));
  // The host writes what it refuses to the station's own error stream, when
  // it has one; it never opens a window.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE errors = nullptr;
  const HANDLE stationErrors = GetStdHandle(STD_ERROR_HANDLE);
  if (stationErrors && stationErrors != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), stationErrors, GetCurrentProcess(), &errors, 0, TRUE,
                      DUPLICATE_SAME_ACCESS)) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errors;
  }
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &started);
  const DWORD error = GetLastError();
  for (HANDLE h : theirs) CloseHandle(h);
  theirs.clear();
  if (errors) CloseHandle(errors);
  if (!ok) {
    why = program + " could not be started (" + ErrorText(error) + ")";
    closeAll();
    return std::nullopt;
  }
  CloseHandle(started.hThread);
  auto process = std::make_shared<TProcess>();
  process->Handle = started.hProcess;
  return LinkTo(ours, process);
}

}  // namespace host
