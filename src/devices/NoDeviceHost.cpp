// A station that links its device library in its own process: no host, and
// a watch over the calls in progress, which names one that passes its limit.
#include <atomic>

#include "CallWatch.h"
#include "DeviceHostStatus.h"
#include "DeviceStatusRoute.h"

namespace station {

namespace {

// Never destroyed: a worker abandoned in a frozen call may end it while the
// program exits.
TCallWatch& Watch() {
  static auto* watch = new TCallWatch();
  return *watch;
}

std::atomic<const TDeviceStatusRoute*> Routed{nullptr};

}  // namespace

void RouteDeviceStatus(const TDeviceStatusRoute* route) { Routed = route; }

bool HasDeviceHost() { return false; }
TDeviceDown DeviceHostDown() {
  const TDeviceStatusRoute* route = Routed;
  return route ? route->Down() : Watch().Stuck();
}
uint64_t DeviceHostEnds() {
  const TDeviceStatusRoute* route = Routed;
  return route ? route->Ends() : 0;
}
void SetDeviceHostDownChanged(std::function<void()> changed) { Watch().SetChanged(std::move(changed)); }
uint64_t DeviceCallBegins(const char* call, int32_t index, uint32_t words) { return Watch().Begin(call, index, words); }
void DeviceCallEnds(uint64_t ticket) { Watch().End(ticket); }

}  // namespace station
