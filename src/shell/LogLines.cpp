/*
 * Stores log text as separate lines and counts changes in Revision_.
 */
#include "LogLines.h"

namespace station {

int TLogLines::Add(std::string_view text) {
  const int first = Count();
  size_t start = 0;
  while (true) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      Lines_.emplace_back(text.substr(start));
      break;
    }
    // For "a\r\nb", lf is 2 and end is 1: "a" is added, then "b" from 3. A final line feed adds an
    // empty line.
    const size_t end = (lf > start && text[lf - 1] == '\r') ? lf - 1 : lf;
    Lines_.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
  ++Revision_;
  return first;
}

void TLogLines::Replace(int index, std::string text) {
  Lines_[static_cast<size_t>(index)] = std::move(text);
  ++Revision_;
}

void TLogLines::Clear() {
  Lines_.clear();
  Lines_.shrink_to_fit();
  ++Revision_;
}

}  // namespace station
