/*
 * Decodes the text of a URL and edits an answer's headers. ParseQuery cuts a query into parts and
 * passes each name and value through DecodeUrlPart; a bad escape found there makes both return
 * false.
 */
#include "HttpMessage.h"

namespace station::http {

std::string THttpRequest::Header(const std::string& lowerCaseName) const {
  const auto found = Headers.find(lowerCaseName);
  return found == Headers.end() ? std::string() : found->second;
}

std::string THttpRequest::Param(const std::string& name) const {
  const auto found = Params.find(name);
  return found == Params.end() ? std::string() : found->second;
}

// Replaces the value where the name already stands, so a second Redirect leaves one Location.
// Names must match exactly, case included.
void THttpResponse::SetHeader(const std::string& name, const std::string& value) {
  for (auto& [existing, old] : Headers)
    if (existing == name) {
      old = value;
      return;
    }
  Headers.emplace_back(name, value);
}

void THttpResponse::Redirect(const std::string& location, int status) {
  Status = status;
  Body.clear();
  SetHeader("Location", location);
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool DecodeUrlPart(const std::string& text, bool plusIsSpace, std::string& decoded) {
  decoded.clear();
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      decoded += ' ';
    } else if (c == '%') {
      // The second digit sits at i + 2: "%2F" has size 3 and passes, giving 2 * 16 + 15 = 47, a
      // slash, while "%2" fails.
      if (i + 2 >= text.size()) return false;
      const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += c;
    }
  }
  return true;
}

// Splits before decoding, so an encoded & or = stays inside its name or value. "a=1&b" gives a
// with 1, and b with an empty value; empty parts are skipped. On false, the pairs read earlier
// stay in `params`.
bool ParseQuery(const std::string& text, std::multimap<std::string, std::string>& params) {
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('&', at), text.size());
    const std::string part = text.substr(at, end - at);
    if (!part.empty()) {
      const size_t equals = part.find('=');
      std::string name, value;
      if (!DecodeUrlPart(part.substr(0, equals), true, name)) return false;
      if (equals != std::string::npos && !DecodeUrlPart(part.substr(equals + 1), true, value)) return false;
      params.emplace(std::move(name), std::move(value));
    }
    at = end + 1;
  }
  return true;
}

}  // namespace station::http
