#include "DetailPages.h"

#include <algorithm>

#include "records/LogCompression.h"

namespace station {

namespace {

// Counts every line, keeping those of `page`. A log's lines are its text
// split at each line break: "a\nb\n" is three lines, the last empty.
TDetailPage ReadOnce(const TBlob& compressed, int page) {
  TDetailPage result;
  result.Page = page;
  result.First = static_cast<size_t>(page - 1) * kDetailLinesPerPage;
  const size_t last = result.First + kDetailLinesPerPage;
  TLogReader reader(compressed);
  std::string piece, current;
  size_t line = 0;
  bool any = false;
  while (reader.Next(piece)) {
    any = any || !piece.empty();
    for (size_t at = 0; at < piece.size();) {
      const size_t end = std::min(piece.find('\n', at), piece.size());
      const bool kept = line >= result.First && line < last;
      if (kept) current.append(piece, at, end - at);
      if (end == piece.size()) break;
      if (kept) result.Lines.push_back(std::move(current));
      current.clear();
      ++line;
      at = end + 1;
    }
  }
  if (any && line >= result.First && line < last) result.Lines.push_back(std::move(current));
  result.TotalLines = any ? line + 1 : 0;
  result.Pages =
      std::max<int>(1, static_cast<int>((result.TotalLines + kDetailLinesPerPage - 1) / kDetailLinesPerPage));
  return result;
}

}  // namespace

TDetailPage ReadDetailPage(const TBlob& compressed, int page) {
  TDetailPage result = ReadOnce(compressed, std::max(1, page));
  return result.Page <= result.Pages ? result : ReadOnce(compressed, result.Pages);
}

}  // namespace station
