/*
 * Packs a log's text into one tag byte followed by a zlib stream, and unpacks it either whole or
 * in pieces. DecompressLog and TLogReader both check the tag, then feed zlib everything after it.
 * A stream that breaks off or does not decode raises dfCorrupt.
 */
#include "LogCompression.h"

#include <zlib.h>

namespace station {

namespace {

constexpr uint8_t kDeflated = 'Z';

}  // namespace

TBlob CompressLog(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  TBlob bytes(1 + size);
  bytes[0] = kDeflated;
  // Level 6, zlib's default: most of the gain for little of the time.
  if (compress2(bytes.data() + 1, &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw TDbError(TDbFault::dfOther, "a log could not be compressed");
  // compressBound gave the worst case; compress2 has since set size to the bytes really used, so
  // the rest is cut off.
  bytes.resize(1 + size);
  return bytes;
}

std::string DecompressLog(const TBlob& bytes) {
  if (bytes.empty() || bytes[0] != kDeflated) throw TDbError(TDbFault::dfCorrupt, "a stored log is in no known form");
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw TDbError(TDbFault::dfOther, "zlib could not start");
  stream.next_in = const_cast<Bytef*>(bytes.data() + 1);
  stream.avail_in = static_cast<uInt>(bytes.size() - 1);
  std::string text;
  char chunk[64 * 1024];
  int code = Z_OK;
  // Cut-off input makes inflate answer Z_BUF_ERROR when it can get no further, which ends the loop
  // and fails the check below.
  while (code == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    code = inflate(&stream, Z_NO_FLUSH);
    text.append(chunk, sizeof chunk - stream.avail_out);
  }
  inflateEnd(&stream);
  if (code != Z_STREAM_END) throw TDbError(TDbFault::dfCorrupt, "a stored log is damaged");
  return text;
}

TLogReader::TLogReader(const TBlob& bytes) {
  if (bytes.empty() || bytes[0] != kDeflated) throw TDbError(TDbFault::dfCorrupt, "a stored log is in no known form");
  auto stream = std::make_unique<z_stream>();
  stream->next_in = const_cast<Bytef*>(bytes.data() + 1);
  stream->avail_in = static_cast<uInt>(bytes.size() - 1);
  if (inflateInit(stream.get()) != Z_OK) throw TDbError(TDbFault::dfOther, "zlib could not start");
  Stream_ = std::move(stream);
}

TLogReader::~TLogReader() { inflateEnd(Stream_.get()); }

bool TLogReader::Next(std::string& piece) {
  piece.resize(64 * 1024);
  if (Ended_) {
    piece.clear();
    return false;
  }
  Stream_->next_out = reinterpret_cast<Bytef*>(piece.data());
  Stream_->avail_out = static_cast<uInt>(piece.size());
  const int code = inflate(Stream_.get(), Z_NO_FLUSH);
  if (code != Z_OK && code != Z_STREAM_END) throw TDbError(TDbFault::dfCorrupt, "a stored log is damaged");
  piece.resize(piece.size() - Stream_->avail_out);
  if (code == Z_STREAM_END)
    Ended_ = true;
  else if (piece.empty())
    throw TDbError(TDbFault::dfCorrupt, "a stored log ends short");
  // The last piece that holds text still returns true, and the call after it false. A log of
  // 100,000 bytes comes as 65,536, then 34,464, then false; an empty log gives false at once.
  return !piece.empty() || !Ended_;
}

}  // namespace station
