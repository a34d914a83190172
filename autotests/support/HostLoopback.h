// The device host in the station's own process, for tests and benchmarks on
// the simulated bench: client and host over a socketpair, the host's threads
// calling the bench, and the device library's exported names routed through
// the client. What the station calls then crosses the protocol both ways,
// while a test still sets up the bench with its control API.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/HostClient.h"

namespace support {

// Sends the device library's exported names through `client` (null: back
// to the bench), and with them what the station asks of its host: whether
// it is down, how many have ended, whether a call waits in the library. The
// client must outlive its use.
void RouteBenchThrough(host::THostClient* client);

class THostLoopback {
 public:
  explicit THostLoopback(host::THostClientOptions options = {});
  // Routes the names back to the bench and ends the host.
  ~THostLoopback();
  THostLoopback(const THostLoopback&) = delete;
  THostLoopback& operator=(const THostLoopback&) = delete;

  host::THostClient& Client() { return *Client_; }
  // What the hosts refused, in order.
  std::vector<std::string> Refusals() const;

 private:
  std::optional<host::THostLink> StartHost(std::string& why);

  mutable std::mutex Mutex_;  // guards Servers_ and Refusals_
  std::vector<std::thread> Servers_;
  std::vector<std::string> Refusals_;
  std::unique_ptr<host::THostClient> Client_;
};

}  // namespace support
