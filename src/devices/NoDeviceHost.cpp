// A station that links its device library in its own process: no host.
#include "DeviceHostStatus.h"

namespace station {

bool HasDeviceHost() { return false; }
std::string DeviceHostDown() { return {}; }
void SetDeviceHostDownChanged(std::function<void()>) {}

}  // namespace station
