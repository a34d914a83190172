// Logs are stored compressed: a verbose run's detail log of a quarter of a
// million lines, as it compresses, keeps a year of runs in a practical file.
#pragma once

#include <string>

#include "Database.h"

namespace station {

// zlib's deflate behind a one-byte tag, so that another form can follow.
TBlob CompressLog(const std::string& text);
// Throws dfCorrupt for bytes it cannot read.
std::string DecompressLog(const TBlob& bytes);

}  // namespace station
