// The channel over a named pipe. Both ends are opened for overlapped I/O:
// Windows runs the synchronous transfers of one handle one at a time, so a
// read blocked on the pipe would otherwise hold up every write.
#include <windows.h>

#include <algorithm>

#include "protocol/Channel.h"

namespace host {

namespace {

HANDLE Handle(TNativeHandle handle) { return static_cast<HANDLE>(handle); }

// One transfer, waited for; what it moved, 0 when the pipe ended.
size_t Transfer(HANDLE pipe, bool write, void* data, size_t size) {
  // A thread makes one transfer at a time: one event each, made once (each
  // call to the system costs, under Wine most of all). It lives as long as
  // the thread.
  struct TEvent {
    HANDLE Handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~TEvent() {
      if (Handle) CloseHandle(Handle);
    }
  };
  thread_local TEvent event;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.Handle;
  if (!overlapped.hEvent) return 0;
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
  BOOL ok = write ? WriteFile(pipe, data, asked, nullptr, &overlapped)
                  : ReadFile(pipe, data, asked, nullptr, &overlapped);
  DWORD moved = 0;
  if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
  return ok ? moved : 0;
}

}  // namespace

TChannel::TChannel(TNativeHandle handle) : Handle_(handle) {}

TChannel::~TChannel() { CloseHandle(Handle(Handle_)); }

size_t TChannel::ReadSome(void* data, size_t size) {
  return Shut_ ? 0 : Transfer(Handle(Handle_), false, data, size);
}

size_t TChannel::WriteSome(const void* data, size_t size) {
  return Shut_ ? 0 : Transfer(Handle(Handle_), true, const_cast<void*>(data), size);
}

void TChannel::Shutdown() {
  Shut_ = true;
  // The station's end is the pipe's server end: disconnecting it breaks the
  // pipe for both sides, so no later transfer blocks. Transfers in progress
  // on this end are cancelled either way.
  DisconnectNamedPipe(Handle(Handle_));
  CancelIoEx(Handle(Handle_), nullptr);
}

}  // namespace host
