// An append-only list of text lines, cheap to grow to millions of lines.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace station {

class TLogLines {
 public:
  // Appends `text`, split at CR LF (a lone LF splits too); returns the index
  // of the first line added. An empty text adds one empty line.
  int Add(std::string_view text);
  void Replace(int index, std::string text);
  void Clear();

  int Count() const { return static_cast<int>(Lines_.size()); }
  const std::string& Line(int index) const { return Lines_[static_cast<size_t>(index)]; }
  // Bumped on every change, so that a view can tell whether to repaint.
  unsigned long long Revision() const { return Revision_; }

 private:
  // A deque never moves its lines as it grows: appending stays O(1) with no
  // reallocation stall, however long the log.
  std::deque<std::string> Lines_;
  unsigned long long Revision_ = 0;
};

}  // namespace station
