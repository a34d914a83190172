// The device host's side: serves the twelve device functions, called through
// a table (the maker's library, or the simulator's), to the station at the
// other end of a channel. Each request runs on a thread of its own, so that
// a frame call that blocks for seconds holds up nothing else.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Channel.h"
#include "devices/DeviceTable.h"

namespace host {

class TDeviceHost {
 public:
  using TLog = std::function<void(const std::string&)>;
  // `version`: the protocol it says it speaks (tests give another).
  TDeviceHost(std::shared_ptr<TChannel> channel, torvel::TDeviceTable devices, TLog log,
              uint32_t version = kProtocolVersion);
  ~TDeviceHost();

  // Greets the station, then serves it until the channel ends; returns why
  // it ended. Waits for the requests in hand, except for any that never
  // return (a call frozen in the driver): the process ends around those.
  std::string Serve();

  // The reply to one request, as served: for tests of what a request may
  // and may not make the host do.
  TMessage Answer(const TMessage& request);

 private:
  void Work();
  void Refuse(const TMessage& request, const std::string& why);

  const std::shared_ptr<TChannel> Channel_;
  const torvel::TDeviceTable Devices_;
  const TLog Log_;
  const uint32_t Version_;

  // Whether the thread serving request `id` sleeps in the library now.
  bool CallWaits(uint32_t id);

  std::mutex Mutex_;  // guards Queue_, Idle_, Stopping_, Workers_ and Serving_
  std::condition_variable Ready_;
  std::deque<TMessage> Queue_;
  size_t Idle_ = 0;
  bool Stopping_ = false;
  std::vector<std::thread> Workers_;
  std::map<uint32_t, int> Serving_;  // request id -> the thread serving it, until its reply is written
};

}  // namespace host
