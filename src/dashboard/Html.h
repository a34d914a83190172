// Pieces of the dashboard's pages. Everything from the records is outside
// input (a serial is whatever a scanner typed) and goes through Escape: it
// shows as the characters it holds, and nothing in it ever runs.
#pragma once

#include <string>

namespace station {

// Text for HTML, in an element or in a quoted attribute.
std::string Escape(const std::string& text);
// Text for a URL's path segment or query value.
std::string UrlPart(const std::string& text);

// A whole page: its title, the bar with the pages and the serial search,
// its body, and its own scripts (files under /assets/, never inline).
std::string Page(const std::string& title, const std::string& body, const std::string& scripts = {});

// "91.7 %", or "-" of nothing.
std::string Percent(int64_t part, int64_t whole);

}  // namespace station
