// The device host as a process of its own: started from beside the
// station's executable (or where STATION_DEVICE_HOST says), handed its end of
// a socketpair, ended with SIGKILL when a call freezes, and reaped to learn
// how it ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "HostClient.h"

namespace host {

// The host program this station starts: $STATION_DEVICE_HOST, else
// station_device_host beside the running executable.
std::string HostProgram();

// Starts `program` with `arguments` after its channel's descriptor.
std::optional<THostLink> StartHostProcess(const std::string& program, const std::vector<std::string>& arguments,
                                          std::string& why);

}  // namespace host
