// One end of the private channel between the station and its device host:
// a connected Unix socket (one of a socketpair, never a name another user
// could open). Whole messages go in and come out.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Protocol.h"

namespace host {

class TChannel {
 public:
  explicit TChannel(int fd);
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
  const int Fd_;
  std::mutex WriteMutex_;  // guards writes: one message at a time on the stream
};

// Two connected ends, closed on exec.
std::pair<int, int> MakeSocketPair();

}  // namespace host
