/*
 * Writes time-stamped lines to standard output or to the end of a file. Request and Note build the
 * whole line first, passing the method, target or note through LoggableText, and only Write takes
 * the lock, so threads wait for each other just for the output. Lines written at the same moment
 * may therefore land slightly out of time order.
 */
#include "RequestLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace station::http {

namespace {

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  // Fills our own `utc` rather than a shared buffer, as callers get here without holding the log's
  // lock.
  gmtime_r(&seconds, &utc);
  char text[80];  // room for any year the compiler can imagine
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
  return text;
}

}  // namespace

std::string LoggableText(const std::string& text) {
  constexpr size_t kLongest = 500;
  std::string shown;
  for (size_t i = 0; i < text.size() && i < kLongest; ++i) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8, pass unchanged instead of comparing as
    // negative. A newline becomes the four characters \x0A and cannot start a new log line.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (text.size() > kLongest) shown += "...";
  return shown;
}

TRequestLog::TRequestLog(const std::string& path) : File_(std::fopen(path.c_str(), "a")), Owned_(true) {
  // Throwing from the constructor skips the destructor, so fclose is not called on null.
  if (!File_) throw std::runtime_error("the request log " + path + " cannot be written");
}

TRequestLog::~TRequestLog() {
  if (Owned_) std::fclose(File_);
}

void TRequestLog::Request(const std::string& address, const std::string& method, const std::string& target, int status,
                          uint64_t bytes, double milliseconds) {
  char figures[64];
  std::snprintf(figures, sizeof figures, " %d %llu %.1f", status, static_cast<unsigned long long>(bytes), milliseconds);
  Write(UtcNow() + " " + address + " " + LoggableText(method) + " " + LoggableText(target) + figures);
}

void TRequestLog::Note(const std::string& text) { Write(UtcNow() + " " + LoggableText(text)); }

void TRequestLog::Write(const std::string& line) {
  std::lock_guard lock(Mutex_);
  // The line goes through "%s" because a target may hold percent signs, which would be read as
  // formats.
  std::fprintf(File_, "%s\n", line.c_str());
  std::fflush(File_);
}

}  // namespace station::http
