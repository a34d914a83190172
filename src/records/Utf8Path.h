// The records keep paths as UTF-8 text. Windows reads a narrow path in the
// PC's code page, so a path goes to the file system through these, which
// keep every character wherever the station runs.
#pragma once

#include <filesystem>
#include <string>

namespace station {

inline std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace station
