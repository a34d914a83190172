// The window's view of the device host, in a station built on it.
#include "StationClient.h"
#include "window/DeviceHostStatus.h"

namespace station {

bool HasDeviceHost() { return true; }
std::string DeviceHostDown() { return host::StationClient().Down(); }
void SetDeviceHostDownChanged(std::function<void()> changed) {
  host::StationClient().SetDownChanged(std::move(changed));
}

}  // namespace station
