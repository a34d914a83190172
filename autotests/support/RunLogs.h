// Building the result logs that runs should produce, for whole-log
// comparison.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace support {

using Lines = std::vector<std::string>;

inline Lines Cat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The read worker's line at the start of each frame.
inline Lines Loop(int frame) { return {"  for iReadFrame := 0 to 3 do begin: loop= " + std::to_string(frame)}; }

// A frame received whole in one call.
inline Lines WholeFrame(const std::string& board) {
  return {"    StreamFrame read 32768 from " + board, "    All expected data read, breaking out of repeat."};
}

// The write worker's lines race the read worker's: tests compare them apart.
inline bool IsWriterLine(const std::string& line) {
  return line.find("Successfully wrote") != std::string::npos || line.find(" writing frame to ") != std::string::npos;
}

struct TSplitLog {
  Lines Rest;
  Lines Writer;
};

inline TSplitLog SplitWriterLines(const Lines& lines) {
  TSplitLog split;
  for (const auto& line : lines) (IsWriterLine(line) ? split.Writer : split.Rest).push_back(line);
  return split;
}

}  // namespace support
