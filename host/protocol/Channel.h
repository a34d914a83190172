// One end of the private channel between the station and its device host,
// never a name another user could open: on Linux a connected Unix socket
// (one of a socketpair), on Windows a named pipe that the station creates
// with one instance and opens itself, handing the host its end. Whole
// messages go in and come out.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/Protocol.h"

namespace host {

#ifdef _WIN32
using TNativeHandle = void*;  // a pipe's HANDLE, opened for overlapped I/O
#else
using TNativeHandle = int;  // a socket's descriptor
#endif

// The lanes a host is handed besides its channel: one for each thread of
// the station that may be in a call at once (the window's, two stream
// workers'), and one more.
constexpr int kLanes = 4;

class TChannel {
 public:
  explicit TChannel(TNativeHandle handle);
  ~TChannel();
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  // The next message; none at the end of the stream, or when what came is
  // not a message (`why` says which, and the stream is then of no more use).
  std::optional<TMessage> Read(std::string& why);
  // Sends the whole message; false once the other end is gone.
  bool Write(const TMessage& message);
  // Ends the channel both ways: a Read blocked on it returns.
  void Shutdown();

 private:
  bool ReadExact(void* data, size_t size);
  // What one transfer moved: at least a byte, or 0 at the end of the stream
  // (or on an error, which ends it too).
  size_t ReadSome(void* data, size_t size);
  size_t WriteSome(const void* data, size_t size);

  const TNativeHandle Handle_;
  std::mutex WriteMutex_;  // guards writes: one message at a time on the stream
  // What one transfer brought beyond what was asked for: a message's header
  // and its body mostly come in one. Used by the channel's one reader at a
  // time, unguarded.
  std::vector<uint8_t> ReadBuffer_;
  size_t ReadAt_ = 0, ReadEnd_ = 0;  // what is left of it
  std::atomic<bool> Shut_{false};
};

#ifndef _WIN32
// Two connected ends, closed on exec.
std::pair<int, int> MakeSocketPair();
#endif

}  // namespace host
