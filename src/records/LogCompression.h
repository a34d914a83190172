// Logs are stored compressed: a verbose run's detail log of a quarter of a
// million lines, as it compresses, keeps a year of runs in a practical file.
#pragma once

#include <memory>
#include <string>

#include "Database.h"

struct z_stream_s;  // zlib's

namespace station {

// zlib's deflate behind a one-byte tag, so that another form can follow.
TBlob CompressLog(const std::string& text);
// Throws dfCorrupt for bytes it cannot read.
std::string DecompressLog(const TBlob& bytes);

// A stored log read a piece at a time, so that a long one is never held
// whole: what a page of it needs, or a download, costs its compressed size
// and a piece.
class TLogReader {
 public:
  // `bytes` are the caller's, kept until the reader goes. Throws dfCorrupt
  // for bytes in no known form.
  explicit TLogReader(const TBlob& bytes);
  ~TLogReader();
  TLogReader(const TLogReader&) = delete;
  TLogReader& operator=(const TLogReader&) = delete;

  // The next piece (at most 64 kB); false at the end. Throws dfCorrupt for
  // damaged bytes.
  bool Next(std::string& piece);

 private:
  std::unique_ptr<::z_stream_s> Stream_;
  bool Ended_ = false;
};

}  // namespace station
