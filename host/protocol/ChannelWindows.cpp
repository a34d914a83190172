// The channel over a named pipe. Both ends are opened for overlapped I/O:
// Windows runs the synchronous transfers of one handle one at a time, so a
// read blocked on the pipe would otherwise hold up every write.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "protocol/Channel.h"

namespace host {

namespace {

HANDLE Handle(TNativeHandle handle) { return static_cast<HANDLE>(handle); }

// The events overlapped transfers wait on, made once each and reused (each
// call to the system costs, under Wine most of all): a transfer takes one
// and gives it back. Never destroyed, so a thread still in a transfer at
// exit finds its pool.
//
// They were thread_local events, closed as each thread ended. MinGW runs a
// thread's thread_local destructors after it has freed their storage: a
// destructor read a stale handle from freed memory and closed whatever held
// that number, once the station's standard output, and the scripted run's
// verdict went nowhere.
class TEventPool {
 public:
  HANDLE Take() {
    {
      std::lock_guard lock(Mutex_);
      if (!Free_.empty()) {
        const HANDLE event = Free_.back();
        Free_.pop_back();
        return event;
      }
    }
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void Give(HANDLE event) {
    std::lock_guard lock(Mutex_);
    Free_.push_back(event);
  }

 private:
  std::mutex Mutex_;  // guards Free_
  std::vector<HANDLE> Free_;
};

TEventPool& Events() {
  static auto* pool = new TEventPool;
  return *pool;
}

// One transfer, waited for; what it moved, 0 when the pipe ended.
size_t Transfer(HANDLE pipe, bool write, void* data, size_t size) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = Events().Take();
  if (!overlapped.hEvent) return 0;
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
  BOOL ok =
      write ? WriteFile(pipe, data, asked, nullptr, &overlapped) : ReadFile(pipe, data, asked, nullptr, &overlapped);
  DWORD moved = 0;
  if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
  Events().Give(overlapped.hEvent);
  return ok ? moved : 0;
}

}  // namespace

TChannel::TChannel(TNativeHandle handle) : Handle_(handle) {}

TChannel::~TChannel() { CloseHandle(Handle(Handle_)); }

size_t TChannel::ReadSome(void* data, size_t size) { return Shut_ ? 0 : Transfer(Handle(Handle_), false, data, size); }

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
