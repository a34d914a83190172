// The device host as a process of its own: started from beside the
// station's executable (or where STATION_DEVICE_HOST says), handed its end of
// a socketpair, ended with SIGKILL when a call freezes, and reaped to learn
// how it ended.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/HostClient.h"

namespace host {

// The host program this station starts: $STATION_DEVICE_HOST, else
// station_device_host beside the running executable.
std::string HostProgram();

// The station's link to a host process it started: `ours` are its ends of
// the channel and of the lanes, in that order; `process` ends the host and
// says how it ended.
template <typename TProcess>
THostLink LinkTo(const std::vector<TNativeHandle>& ours, std::shared_ptr<TProcess> process) {
  THostLink link;
  link.Channel = std::make_shared<TChannel>(ours[0]);
  for (size_t i = 1; i < ours.size(); ++i) link.Lanes.push_back(std::make_shared<TChannel>(ours[i]));
  link.End = [process] { process->End(); };
  link.HowItEnded = [process] { return process->HowItEnded(); };
  return link;
}

// Starts `program` with `arguments` after its channel's descriptor.
std::optional<THostLink> StartHostProcess(const std::string& program, const std::vector<std::string>& arguments,
                                          std::string& why);

}  // namespace host
