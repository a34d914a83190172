// A client of the dashboard at the level of its socket, as a hostile one
// is: from any of loopback's addresses, sending what it likes, reading
// what comes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace support {

// What a test waits at most for an answer: a hang guard, never a measure.
inline constexpr auto kGuard = std::chrono::seconds(60);

// A connection to the dashboard from `source`: any 127.x.y.z is this
// machine, and the dashboard counts each as a client address of its own.
inline int Connect(int port, const std::string& source = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// The i-th of many client addresses, none of them 127.0.0.1.
inline std::string Source(int i) { return "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200); }

inline bool Send(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// What arrives until `until` is seen, the connection closes, or the guard.
inline std::string ReadUntil(int fd, const std::string& until) {
  std::string got;
  const auto giveUp = std::chrono::steady_clock::now() + kGuard;
  char buffer[65536];
  while (std::chrono::steady_clock::now() < giveUp && (until.empty() || got.find(until) == std::string::npos)) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace support
