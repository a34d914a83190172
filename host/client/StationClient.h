// The one client of a station built on the device host: what its device
// functions call, and what its window asks whether the host is up.
#pragma once

#include "client/HostClient.h"

namespace host {

THostClient& StationClient();

}  // namespace host
