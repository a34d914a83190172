// Whether this test program sends its device calls through the device host
// (autotests/host/ThroughTheHost.cpp says so when it is linked in).
#pragma once

#include <cstdlib>

namespace support {

// Set, to anything, while a test program's device calls cross the host.
inline constexpr const char* kThroughTheHostVariable = "STATION_TESTS_THROUGH_THE_HOST";

inline bool CallsCrossTheDeviceHost() { return std::getenv(kThroughTheHostVariable) != nullptr; }

}  // namespace support
