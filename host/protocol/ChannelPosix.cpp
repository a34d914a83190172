// The channel over a Unix socket.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "protocol/Channel.h"

namespace host {

TChannel::TChannel(TNativeHandle handle) : Handle_(handle) {}

// The channel owns its descriptor.
TChannel::~TChannel() { close(Handle_); }

size_t TChannel::ReadSome(void* data, size_t size) {
  while (true) {
    const ssize_t got = recv(Handle_, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // An orderly end (0) and an error (-1) both give 0, on which ReadExact fails.
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

size_t TChannel::WriteSome(const void* data, size_t size) {
  while (true) {
    // MSG_NOSIGNAL: a host that died is a failed write, never a SIGPIPE.
    const ssize_t sent = send(Handle_, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent > 0 ? static_cast<size_t>(sent) : 0;
  }
}

void TChannel::Shutdown() {
  Shut_ = true;
  // Wakes a blocked recv but leaves the descriptor open until the destructor, so its number cannot
  // be reused under a running transfer.
  shutdown(Handle_, SHUT_RDWR);
}

std::pair<int, int> MakeSocketPair() {
  int fds[2];
  // Set at creation, so a program started meanwhile by another thread inherits neither end.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw std::system_error(errno, std::generic_category(), "socketpair");
  return {fds[0], fds[1]};
}

}  // namespace host
