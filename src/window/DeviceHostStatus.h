// Whether the device host serves this station. A build on the host links the
// host's version of these functions; every other build links one with
// nothing to say. The window never includes a host header, and the engine
// knows none of this.
#pragma once

#include <functional>
#include <string>

namespace station {

bool HasDeviceHost();
// Why the device host is down ("the device host ended (signal 9, Killed)");
// empty while it is up, and in a build without one.
std::string DeviceHostDown();
// Called, from any thread, when DeviceHostDown() changes; null clears it,
// after which the old callback never runs.
void SetDeviceHostDownChanged(std::function<void()> changed);

}  // namespace station
