// A page of a run's detail log, read from the log as stored: a verbose
// run's log holds some 262,000 lines, a test's up to millions, and a page
// costs the compressed log and its own lines, never the whole text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/Database.h"

namespace station {

constexpr int kDetailLinesPerPage = 2000;

struct TDetailPage {
  size_t TotalLines = 0;
  int Page = 1, Pages = 1;  // from 1
  size_t First = 0;         // the page's first line, from 0
  std::vector<std::string> Lines;
};

// Page `page` of the compressed detail log, or its last page when it has
// fewer. Throws TDbError (dfCorrupt) for a damaged log.
TDetailPage ReadDetailPage(const TBlob& compressed, int page);

}  // namespace station
