// A folder of a test's own, removed with everything in it at the end. No test
// writes into the user's real data folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace support {

class TTempDir {
 public:
  TTempDir() {
    // A name nobody holds, made at once (as mkdtemp does, which Windows lacks).
    std::random_device random;
    const auto temp = std::filesystem::temp_directory_path();
    for (;;) {
      const auto path = temp / ("station-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path)) {
        Path_ = path.generic_string();
        return;
      }
    }
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::permissions(Path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(Path_, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return Path_; }
  std::string File(const std::string& name) const { return Path_ + "/" + name; }

 private:
  std::string Path_;
};

}  // namespace support
