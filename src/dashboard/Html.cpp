/*
 * Turns text into HTML, URL and percentage strings and wraps a finished body in the frame the
 * pages share. Page escapes its title itself but inserts the body and the scripts as they are, so
 * a caller must already have escaped whatever it put in them. No function here keeps state between
 * calls.
 */
#include "Html.h"

#include <cstdio>

namespace station {

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Works byte by byte, so a UTF-8 character becomes one escape for each of its bytes: "a b/é" gives
// "a%20b%2F%C3%A9".
std::string UrlPart(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 shifts to a table index of 8 to 15 and not to a negative
  // one.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Page(const std::string& title, const std::string& body, const std::string& scripts) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         Escape(title) +
         " - the line</title>"
         "<link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/assets/dashboard.css\"></head><body>"
         "<header><nav><a href=\"/\">The line</a> <a href=\"/yield\">Yield</a></nav>"
         "<form class=\"search\" action=\"/search\" method=\"get\"><input type=\"search\" name=\"serial\" "
         "placeholder=\"Serial, or its start\" aria-label=\"Serial\" maxlength=\"200\" required>"
         "<button type=\"submit\">Find</button></form></header>"
         "<main>" +
         body + "</main>" + scripts + "</body></html>\n";
}

std::string Percent(int64_t part, int64_t whole) {
  if (whole <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

}  // namespace station
