// What a station built on the device host says of it.
#include "StationClient.h"
#include "devices/DeviceHostStatus.h"

namespace station {

bool HasDeviceHost() { return true; }
std::string DeviceHostDown() { return host::StationClient().Down(); }
void SetDeviceHostDownChanged(std::function<void()> changed) {
  host::StationClient().SetDownChanged(std::move(changed));
}

}  // namespace station
