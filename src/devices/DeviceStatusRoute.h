// For tests whose device calls cross a device host of their own (a build on
// the simulated bench, calls routed through a host's client): what the
// station asks of its host is routed to that client too. Not in a build on
// the host, whose client answers by itself.
#pragma once

#include <cstdint>
#include <functional>

#include "DeviceHostStatus.h"

namespace station {

struct TDeviceStatusRoute {
  std::function<TDeviceDown()> Down;
  std::function<uint64_t()> Ends;
};

// Null: back to the watch of calls in this process. The route must outlive
// its use.
void RouteDeviceStatus(const TDeviceStatusRoute* route);

}  // namespace station
