// Whether the device host serves this station, for the window's status line
// and the console's last lines. A build on the host links the host's
// version of these functions; every other build links one with nothing to
// say. Nothing includes a host header for it, and the engine never asks.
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
