// The device host's side: serves the twelve device functions, called through
// a table (the maker's library, or the simulator's), to the station at the
// other end of a channel. Each request runs on a thread of its own, so that
// a frame call that blocks for seconds holds up nothing else.
//
// Besides the channel, the host may be handed lanes: channels on which one
// calling thread of the station at a time sends a request and waits for its
// reply. Each lane is served by a thread of its own, which reads, calls and
// answers with no hand-off to another thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/Channel.h"
#include "devices/DeviceTable.h"

namespace host {

class TDeviceHost {
 public:
  using TLog = std::function<void(const std::string&)>;
  // `version`: the protocol it says it speaks (tests give another).
  TDeviceHost(std::shared_ptr<TChannel> channel, torvel::TDeviceTable devices, TLog log,
              uint32_t version = kProtocolVersion);
  ~TDeviceHost();

  // The lanes to serve once the station has greeted; before Serve.
  void SetLanes(std::vector<std::shared_ptr<TChannel>> lanes) { Lanes_ = std::move(lanes); }

  // Greets the station, then serves it until the channel ends (and its
  // lanes with it); returns why it ended. Waits for the requests in hand, except for any that never
  // return (a call frozen in the driver): the process ends around those.
  std::string Serve();

  // The reply to one request, as served: for tests of what a request may
  // and may not make the host do.
  TMessage Answer(const TMessage& request);

 private:
  void Work();
  void ServeLane(TChannel& lane);
  // The reply to `request`, with the serving thread known meanwhile.
  TMessage Handle(const TMessage& request);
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
  std::vector<std::shared_ptr<TChannel>> Lanes_;
  std::vector<std::thread> LaneServers_;  // started by the thread that calls Serve, joined by the destructor
  struct TServing {
    int Thread = 0;
    std::chrono::steady_clock::time_point Since;  // when it entered the library
  };
  std::map<uint32_t, TServing> Serving_;  // request id -> the thread serving it, while in the library
};

}  // namespace host
