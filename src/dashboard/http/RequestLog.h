// One line per request, as an operator greps it: time (UTC), client
// address, method, target, status, bytes of body sent, milliseconds; and
// a line for anything that went wrong while serving one, with the request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace station::http {

class TRequestLog {
 public:
  // To standard output; or to `path`, appended to.
  TRequestLog() = default;
  // Throws std::runtime_error when `path` cannot be opened.
  explicit TRequestLog(const std::string& path);
  ~TRequestLog();
  TRequestLog(const TRequestLog&) = delete;
  TRequestLog& operator=(const TRequestLog&) = delete;

  void Request(const std::string& address, const std::string& method, const std::string& target, int status,
               uint64_t bytes, double milliseconds);
  // Something the dashboard itself has to say: a fault, a change of mode.
  void Note(const std::string& text);

 private:
  void Write(const std::string& line);

  std::mutex Mutex_;  // guards writes to File_, so that lines never interleave
  FILE* File_ = stdout;
  bool Owned_ = false;
};

// A request's target as a log line may hold it: control characters and
// anything past 500 bytes do not reach the log.
std::string LoggableText(const std::string& text);

}  // namespace station::http
