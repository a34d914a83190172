// The files the dashboard's pages load (its style, its scripts, the
// charting library), built into the program: a plant's network often has
// no internet, and nothing is read from a path a request names.
#pragma once

#include <cstddef>
#include <string>

namespace station {

struct TAsset {
  const char* Name;
  const char* ContentType;
  const unsigned char* Data;
  size_t Size;
};

extern const TAsset kAssets[];
extern const size_t kAssetCount;

// The asset of that exact name, or null.
inline const TAsset* FindAsset(const std::string& name) {
  for (size_t i = 0; i < kAssetCount; ++i)
    if (name == kAssets[i].Name) return &kAssets[i];
  return nullptr;
}

}  // namespace station
