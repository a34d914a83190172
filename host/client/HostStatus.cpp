// What a station built on the device host says of it. The client watches
// its own calls, so the station's in-process watch does nothing here.
#include "client/StationClient.h"
#include "devices/DeviceHostStatus.h"

namespace station {

bool HasDeviceHost() { return true; }
TDeviceDown DeviceHostDown() { return host::StationClient().Down(); }
uint64_t DeviceHostEnds() { return host::StationClient().Ends(); }
void SetDeviceHostDownChanged(std::function<void()> changed) {
  host::StationClient().SetDownChanged(std::move(changed));
}
uint64_t DeviceCallBegins(const char*, int32_t, uint32_t) { return 0; }
void DeviceCallEnds(uint64_t) {}

}  // namespace station
