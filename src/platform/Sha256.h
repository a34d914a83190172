// SHA-256, from the system's own cryptography: a plan's digest, which every
// run on it records.
#pragma once

#include <string>
#include <string_view>

namespace station {

// The digest of `bytes` in lower-case hex (64 characters).
std::string Sha256Hex(std::string_view bytes);

}  // namespace station
