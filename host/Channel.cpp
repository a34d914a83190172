/*
 * Carries whole messages over a connected stream socket. Read takes a 32-bit size in the machine's
 * own byte order, then that many bytes, and passes them to Decode; Write sends what Encode
 * returns. Writes exclude each other by a mutex, but reads do not, so one thread at a time may
 * read a channel.
 */
#include "Channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace host {

TChannel::TChannel(int fd) : Fd_(fd) {}

TChannel::~TChannel() { close(Fd_); }

// Loops because recv may return only part of what was asked. On false, some bytes may already be
// gone from the stream, so the read cannot be retried.
bool TChannel::ReadExact(void* data, size_t size) {
  auto* at = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = recv(Fd_, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<TMessage> TChannel::Read(std::string& why) {
  uint32_t size = 0;
  if (!ReadExact(&size, sizeof size)) {
    why = "the channel ended";
    return std::nullopt;
  }
  // Checked before the body is allocated.
  if (size > kMaxMessageBytes) {
    why = "a message of " + std::to_string(size) + " bytes is longer than any call needs";
    return std::nullopt;
  }
  std::vector<uint8_t> body(size);
  if (!ReadExact(body.data(), size)) {
    why = "a message was cut short: the channel ended inside it";
    return std::nullopt;
  }
  return Decode(body.data(), size, why);
}

bool TChannel::Write(const TMessage& message) {
  const std::vector<uint8_t> bytes = Encode(message);
  // Held over every partial send, so two messages never interleave.
  std::lock_guard lock(WriteMutex_);
  const uint8_t* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // MSG_NOSIGNAL: a host that died is a failed write, never a SIGPIPE.
    const ssize_t sent = send(Fd_, at, left, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

// The descriptor stays open until the destructor.
void TChannel::Shutdown() { shutdown(Fd_, SHUT_RDWR); }

std::pair<int, int> MakeSocketPair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw std::system_error(errno, std::generic_category(), "socketpair");
  return {fds[0], fds[1]};
}

}  // namespace host
