/*
 * Builds plain-text and HTML answers and decides whether what a request carried can be used:
 * dates, text encoding, the page a form came from, value length, cookies. The checks give a
 * verdict and leave the answer to the handler, except Value, which writes the 400 itself, so a
 * handler that gets false only has to return. Nothing here keeps state between calls.
 */
#include "RouteHelpers.h"

#include <cstdint>

namespace station {

void Plain(THttpResponse& res, int status, const std::string& message) {
  res.Status = status;
  res.ContentType = "text/plain; charset=utf-8";
  res.Body = message + "\n";
}

void Html(THttpResponse& res, const std::string& page, int status) {
  res.Status = status;
  res.ContentType = "text/html; charset=utf-8";
  res.Body = page;
}

namespace {

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool ValidDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Digits are checked first because std::stoi throws on letters and accepts a sign or leading
  // spaces.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
            day = std::stoi(text.substr(8, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1970 || month < 1 || month > 12 || day < 1) return false;
  // 2000-02-29 passes (28 + 1); 2100-02-29 does not, 2100 being divisible by 100 but not by 400.
  return day <= kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
}

bool ReadableText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return false;
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. Zero means a byte
    // that cannot start a character.
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // Keeps the lead byte's payload: 0xC3 & 0x1F is 3, and a following 0xA9 makes (3 << 6) | 0x29
    // = 0xE9.
    uint32_t point = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // No overlong form, no surrogate, nothing past U+10FFFF.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

bool SameOrigin(const THttpRequest& req) {
  if (!req.HasHeader("origin")) return true;
  const std::string origin = req.Header("origin");
  const std::string host = req.Header("host");
  // The Host header carries no scheme, so both are tried; an Origin of "null" matches neither.
  return origin == "http://" + host || origin == "https://" + host;
}

bool WithEngineering(const THttpRequest& req) { return req.Param("engineering") == "1"; }

bool Value(const THttpRequest& req, THttpResponse& res, const char* name, std::string& value) {
  value = req.Param(name);
  if (value.size() <= kLongestValue) return true;
  Plain(res, 400,
        std::string("The value of ") + name + " is longer than " + std::to_string(kLongestValue) + " characters.");
  return false;
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
    const size_t end = header.find(';', at);
    const std::string pair = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The "=" belongs to the match, so a longer cookie name with the same beginning is passed
    // over.
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace station
