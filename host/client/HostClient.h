// The station's side of the device host: the twelve device functions, each
// forwarded to the host and its reply waited for. A call takes a free lane
// of the host, when there is one: it writes its request there and reads the
// reply itself, with no other thread between. Otherwise it goes on the
// shared channel, where calls from several threads are in flight at once,
// matched to their replies by id.
//
// No call waits for ever. Each has a limit (station::TCallLimits); a call
// still in flight past it is frozen in the driver, and so is one still in
// flight FrozenAfter after its board was closed. Either way the client ends
// the host, which frees every call in flight for certain. A host that
// answers a call wrongly (another id or call, a reply too short or too long)
// can no longer be trusted and is ended too.
//
// When the host dies, every pending call and every later one returns 1617
// (the board has gone) at once; the next GetDevices (the detection tick)
// starts a new host, with a back-off while hosts keep dying.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/CallLimits.h"
#include "devices/DeviceHostStatus.h"
#include "protocol/Channel.h"

namespace host {

// A started host: the station's end of its channel, and how to end it.
struct THostLink {
  std::shared_ptr<TChannel> Channel;
  std::function<void()> End;  // ends the host for certain; the channel then ends
  // Once the channel has ended: how the host ended ("exit code 3", "signal 9").
  std::function<std::string()> HowItEnded;
  // The host's lanes: channels that carry one call at a time.
  std::vector<std::shared_ptr<TChannel>> Lanes;
};

struct THostClientOptions {
  std::chrono::milliseconds FrozenAfter{1000};
  std::chrono::milliseconds FirstBackOff{100};
  std::chrono::milliseconds MaxBackOff{5000};
  station::TCallLimits Limits;
};

class THostClient {
 public:
  // Starts a host; none, with `why`, when it could not.
  using TStart = std::function<std::optional<THostLink>(std::string& why)>;

  explicit THostClient(TStart start, THostClientOptions options = {});
  ~THostClient();
  THostClient(const THostClient&) = delete;
  THostClient& operator=(const THostClient&) = delete;

  uint32_t GetDevices();
  int32_t GetDeviceByEEPROMData(uint32_t offset, uint32_t size, uint8_t* data);
  uint32_t QueryDeviceInfo(int32_t index, uint32_t* pid, uint32_t* nameSize, char* name, uint32_t* dioBytes,
                           uint32_t* counters);
  uint32_t CloseDevice(int32_t index);
  uint32_t ClearFIFO(int32_t index, uint32_t mode);
  uint32_t ConfigureEx(int32_t index, uint8_t* outMask, uint32_t* data, uint8_t* triMask);
  uint32_t WriteAll(int32_t index, uint32_t* data);
  uint32_t ReadAll(int32_t index, uint32_t* data);
  uint32_t StreamOpen(int32_t index, int32_t isRead);
  uint32_t StreamClose(int32_t index);
  uint32_t StreamSetClocks(int32_t index, double* receiveHz, double* sendHz);
  uint32_t StreamFrame(int32_t index, uint32_t words, uint16_t* buffer, uint32_t* bytes);

  // Why the host is down, for the window's status line; dwUp while it is up
  // (or not started yet).
  station::TDeviceDown Down() const;
  // Hosts that have ended so far.
  uint64_t Ends() const;
  // Called, from any thread, when Down() changes. Cleared under the lock
  // that fires it: once SetDownChanged returns, an old callback never runs.
  void SetDownChanged(std::function<void()> changed);
  // Ends the host now, as a frozen call would: for tests and benchmarks.
  void EndHost();
  // Hosts started so far.
  int Starts() const;

  // Whether the host's thread that serves `threadId`'s call sleeps in the
  // library now; false for a thread in no call. A host that does not answer
  // within FrozenAfter counts as waiting. The station's owner of the client
  // makes this its call-waiting probe.
  bool CallWaiting(int threadId);

 private:
  struct TConnection;
  // How a call through the host ended.
  enum class TOutcome { oAnswered, oRefused, oGone };
  // Reads an answer's fields; false when they make no sense for the call.
  using TParse = std::function<bool(TReader& in)>;

  std::shared_ptr<TConnection> Connection(bool mayStart);
  std::shared_ptr<TConnection> Start();
  void ReadReplies(const std::shared_ptr<TConnection>& connection);
  void SetDown(const station::TDeviceDown& down);
  void FireDownChanged();
  // Ends a host that can no longer be trusted, saying why; its calls in
  // flight then return 1617 as for any death.
  void EndFor(const std::shared_ptr<TConnection>& connection, station::TDeviceDown why);
  void BrokeProtocol(const std::shared_ptr<TConnection>& connection, TOp op, int32_t index, const std::string& how);

  // A call through the host: `parse` reads its answer, which must hold
  // nothing more; a refusal gives its code. `words`: a frame call's, for
  // its limit.
  TOutcome Call(TOp op, int32_t index, uint32_t words, std::vector<uint8_t> payload, const TParse& parse,
                uint32_t& refusedCode, bool mayStart = false);
  // A call whose answer is its code alone.
  uint32_t CodeCall(TOp op, int32_t index, std::vector<uint8_t> payload);
  // The reply to `request` on the shared channel, none when the host went
  // or, with a limit, when none came within it.
  std::optional<TMessage> Exchange(const std::shared_ptr<TConnection>& connection, TMessage request,
                                   std::optional<std::chrono::milliseconds> limit);
  // The reply to `request` on `lane`, none when the host went; the lane is
  // free again after a reply.
  std::optional<TMessage> OnLane(const std::shared_ptr<TConnection>& connection, std::shared_ptr<TChannel> lane,
                                 const TMessage& request);
  // Ends the host of any call in flight past its limit, or still in flight
  // FrozenAfter after its board was closed under it.
  void WatchForFrozenCalls();

  const TStart Start_;
  const THostClientOptions Options_;

  mutable std::mutex Mutex_;  // guards Current_, Readers_, Started_, Ends_, NextStartAt_, BackOff_, Down_
  std::shared_ptr<TConnection> Current_;
  std::vector<std::thread> Readers_;  // of every host started; each ends with its channel
  int Started_ = 0;
  uint64_t Ends_ = 0;
  std::chrono::steady_clock::time_point NextStartAt_{};
  std::chrono::milliseconds BackOff_{0};
  station::TDeviceDown Down_;
  std::mutex DownChangedMutex_;  // guards DownChanged_, and is held while it runs
  std::function<void()> DownChanged_;

  // When each board was last closed (steady clock, ns; 0 never), and how
  // its stream was last opened (0 unknown, 1 send, 2 receive).
  std::array<std::atomic<int64_t>, torvel::kMaxDevices> ClosedAt_{};
  std::array<std::atomic<int8_t>, torvel::kMaxDevices> StreamMode_{};

  struct TCallInFlight {
    std::weak_ptr<TConnection> Connection;
    uint32_t Id = 0;
    TOp Op = TOp::opHello;
    int32_t Index = -1;
    int64_t CalledAt = 0;  // steady clock, ns
    std::chrono::milliseconds Limit{0};
  };
  std::mutex InFlightMutex_;  // guards InFlight_ and StopWatching_
  std::condition_variable StopWatchingChanged_;
  std::map<int, TCallInFlight> InFlight_;  // by the calling thread's id
  bool StopWatching_ = false;
  std::thread Watchdog_;  // last: it starts once everything it reads exists
};

}  // namespace host
