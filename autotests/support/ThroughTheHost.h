// Whether this test program sends its device calls through the device host
// (autotests/host/ThroughTheHost.cpp says so when it is linked in).
#pragma once

#include <cstdlib>

namespace support {

inline bool CallsCrossTheDeviceHost() { return std::getenv("STATION_TESTS_THROUGH_THE_HOST") != nullptr; }

}  // namespace support
